#pragma once
// The one way back to the user-interface thread, as the code that produces results sees it,
// on every platform. A producer (a worker thread, a completion routine, a socket's handler)
// leaves its result where the owner collects it and wakes the user-interface thread; the
// owner's collect then runs from the event loop, inside the one guard. The Win32 way is
// win32/UiDelivery.h (a message-only window, and a timer while anything is owed, for a post
// that fails; a wake-up from inside the message loop's own wait is a mark collected as the
// wait returns); the Linux edition's is base/linux/UiDelivery.h (a queued call on Qt's event
// loop). Both ledgers, of echoes (probe/EchoLedger.h) and of lookups (probe/LookupFlights.h),
// use it alike: Owe when a result becomes owed, the waker when it has arrived.

#include <functional>

namespace tessik {

class WayBack {
 public:
  // Runs on the user-interface thread: hands what has arrived to its completions, and says
  // whether more is still owed. It may destroy the way back's owner, and the way back.
  using Collect = std::function<bool()>;
  // Asks for a collect; callable from any thread, and harmless once the way back is gone.
  // False when the wake-up could not be asked for.
  using Wake = std::function<bool()>;

  virtual ~WayBack() = default;

  // On the user-interface thread, whenever a result becomes owed. False when no result could
  // come back at all.
  virtual bool Owe() = 0;
  // For a producer; taken on the user-interface thread.
  virtual Wake Waker() const = 0;
};

}  // namespace tessik

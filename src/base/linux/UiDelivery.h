#pragma once
// The one way back to the user-interface thread on Linux. Results are left by their
// producers (a lookup's worker thread, or a socket's handler on the event loop itself) where
// their owner can take them; a wake-up, from any thread, then makes the owner's collect run
// as one queued call on the Qt event loop of the thread that made the delivery, inside the
// one guard: nothing a collect throws reaches the event loop. It goes to the reporter the
// program's entry installs (the application's error box, as a window procedure's does on
// Windows), and what the collect left waits for a further collect, asked at once. Wake-ups coalesce: one queued
// call runs for however many came before it. A queued call cannot fail on Qt, so no fallback
// timer is needed, as Windows' win32/UiDelivery.h has.

#include <exception>
#include <functional>
#include <memory>

#include "base/WayBack.h"

namespace tessik::posix {

// Receives an exception that escaped a collect; `error` is null for one that is not a
// std::exception. Runs inside the guard, so it must not throw.
using EscapeReporter = void (*)(const std::exception* error) noexcept;
// Installs `reporter` (null: a Qt warning) and returns the one installed before.
EscapeReporter SetEscapeReporter(EscapeReporter reporter) noexcept;

// Asks for a collect from any thread; a copy outlives its delivery safely (it then finds
// nothing to ask).
class UiWake {
 public:
  struct State;
  UiWake() = default;
  explicit UiWake(std::shared_ptr<State> state) : state_(std::move(state)) {}
  // False when the delivery is gone.
  bool operator()() const noexcept;

 private:
  std::shared_ptr<State> state_;
};

// The way back on the Linux edition (base/WayBack.h).
class UiDelivery final : public WayBack {
 public:

  // Must be made on the thread whose event loop runs the collects.
  explicit UiDelivery(Collect collect);
  // A wake-up still on its way finds nothing.
  ~UiDelivery() override;
  UiDelivery(const UiDelivery&) = delete;
  UiDelivery& operator=(const UiDelivery&) = delete;

  // For the producers.
  UiWake Wake() const { return UiWake(state_); }
  WayBack::Wake Waker() const override {
    return [wake = Wake()] { return wake(); };
  }
  // Nothing to arm: a queued call cannot fail, so every result that arrives is collected.
  bool Owe() override { return true; }
  // Runs `work` and then the collect, now, inside the guard, as a queued wake-up does: for
  // the handlers on the event loop that found results themselves. Touches nothing of the
  // delivery after the collect.
  void Run(const std::function<void()>& work = {}) noexcept;
  // A collect now, outside the guard (a caller that needs what has arrived before it
  // decides); what the completions throw goes to the caller.
  void CollectNow();

 private:
  Collect collect_;
  std::shared_ptr<UiWake::State> state_;
};

}  // namespace tessik::posix

#pragma once
// The one way back to the user-interface thread. Results are left by their producers (a
// worker thread, or a completion routine the platform runs in an alertable wait) where
// their owner can take them; a wake-up posted to the one message-only window of all
// deliveries, naming the delivery, then makes the owner's collect run from the message
// loop, inside the window guard. A wake-up asked for inside the message loop's own wait
// (WaitForNextMessage: a completion routine run there, between two messages) is not posted:
// the delivery is marked, and its collect runs, inside the guard, as soon as the wait
// returns, where the posted message would have been dispatched; that saves the post and its
// retrieval, two calls into the system per result. A post can fail (a full queue, no
// window): while anything is owed, a timer of the thread collects every 100 ms as well. The
// modal loops of message boxes, menus and window moves dispatch that timer too, and their
// waits are not alertable, so it also runs the completion routines the platform has queued
// meanwhile.

#include "win32/WinApi.h"

#include <functional>
#include <memory>

#include "base/Liveness.h"
#include "base/WayBack.h"
#include "win32/Handles.h"
#include "win32/Window.h"

namespace tessik::win32 {

// The message window that every delivery's wake-ups go to.
class UiDeliverySink;

// The message loop's wait for its next message (MsgWaitForMultipleObjectsEx on all input,
// alertable): the completion routines queued to this thread run in it, and the collects
// they asked for run right after it. Only a loop that dispatches every message it takes
// calls it, between two messages. False when the wait failed.
bool WaitForNextMessage();
// Makes it as a message-only window of the class `className`.
UniqueHwnd CreateDeliverySink(HINSTANCE instance, const wchar_t* className, UiDeliverySink& sink);

// The calls that bring results back; replaceable so that a test can make them fail.
struct UiDeliveryCalls {
  // Made by the first delivery that opens, gone with the last that closes.
  UniqueHwnd (*CreateSink)(HINSTANCE, const wchar_t*, UiDeliverySink&) = &CreateDeliverySink;
  decltype(&::PostMessageW) Post = &::PostMessageW;
};

// Asks for a collect from any thread; a copy outlives its delivery safely (its post then
// finds no window, or a window that knows no delivery of that number).
class UiWake {
 public:
  UiWake() = default;
  UiWake(HWND window, WPARAM delivery, decltype(&::PostMessageW) post)
      : window_(window), delivery_(delivery), post_(post) {}
  // False when the wake-up could not be posted; the fallback timer collects later then.
  bool operator()() const noexcept;

 private:
  HWND window_ = nullptr;
  WPARAM delivery_ = 0;
  decltype(&::PostMessageW) post_ = nullptr;
};

// The way back on Win32 (base/WayBack.h).
class UiDelivery final : public WayBack {
 public:

  explicit UiDelivery(Collect collect, UiDeliveryCalls calls = {});
  ~UiDelivery() override;
  UiDelivery(const UiDelivery&) = delete;
  UiDelivery& operator=(const UiDelivery&) = delete;

  // On the user-interface thread: joins the window, made first if need be. False when it
  // could not be made; the timer alone then brings results back.
  bool Open();
  // Leaves the window and stops the timer; a wake-up still on its way finds nothing.
  void Close();

  // For the producers: posts to the window, naming this delivery.
  UiWake Wake() const;
  WayBack::Wake Waker() const override;
  // On the user-interface thread, whenever a result becomes owed: arms the timer, which stops
  // at its first tick that finds nothing owed and nothing become owed since the tick before.
  // False when no result could come back at all (no window and no timer).
  bool Owe() override;
  // A collect now, outside the message loop (a caller that needs what has arrived before it
  // decides); what the completions throw goes to the caller.
  void CollectNow();

 private:
  friend class UiDeliverySink;

  static void CALLBACK TimerProc(HWND, UINT, UINT_PTR timer, DWORD);
  void Run();
  void Disarm();

  Collect collect_;
  UiDeliveryCalls calls_;
  WPARAM number_ = 0;  // in the window's list while open; unique over the process's life
  UINT_PTR timer_ = 0;
  bool owedSinceTick_ = false;
  bool due_ = false;  // woken inside the message loop's wait: collected when it returns
  Liveness alive_;
};

}  // namespace tessik::win32

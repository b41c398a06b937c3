#include "win32/UiDelivery.h"

#include <algorithm>
#include <map>
#include <utility>

#include "win32/WindowGuard.h"

namespace tessik::win32 {

namespace {

constexpr UINT kWakeMessage = WM_APP + 1;
constexpr UINT kFallbackMs = 100;
constexpr wchar_t kSinkClass[] = L"TessikDeliverySink";

// Thread timers carry no pointer of their own: the delivery that set each one. Only the
// user-interface thread comes here.
std::map<UINT_PTR, UiDelivery*>& Timers() {
  static std::map<UINT_PTR, UiDelivery*> timers;
  return timers;
}

// True on a thread while it is inside the message loop's wait (WaitForNextMessage): a
// wake-up asked for then comes from a completion routine run between two of its messages.
thread_local bool tInLoopWait = false;

}  // namespace

// The window, and the deliveries open on it by number. Only the user-interface thread
// comes here.
class UiDeliverySink {
 public:
  static UiDeliverySink& Instance() {
    static UiDeliverySink sink;
    return sink;
  }

  UniqueHwnd Window;
  std::map<WPARAM, UiDelivery*> Open;
  WPARAM LastNumber = 0;
  bool AnyDue = false;

  // Inside the message loop's wait: the delivery's collect runs when the wait returns. A
  // number no longer open finds nothing, as its posted wake-up would.
  void MarkDue(WPARAM number) noexcept {
    if (const auto found = Open.find(number); found != Open.end()) {
      found->second->due_ = true;
      AnyDue = true;
    }
  }

  // Right after the loop's wait, in the guard, one delivery at a time: a collect may close
  // deliveries, this one included, or run a loop of its own.
  void CollectDue() noexcept {
    if (!AnyDue) return;
    AnyDue = false;
    for (;;) {
      const auto due = std::find_if(Open.begin(), Open.end(), [](const auto& open) { return open.second->due_; });
      if (due == Open.end()) return;
      UiDelivery* const delivery = due->second;
      delivery->due_ = false;
      Guarded([delivery] {
        delivery->CollectNow();
        return LRESULT{0};
      });
    }
  }

  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kWakeMessage) return ::DefWindowProcW(window, message, wParam, lParam);
    // Already inside the window procedure's guard.
    if (const auto found = Open.find(wParam); found != Open.end()) found->second->CollectNow();
    return 0;
  }
};

UniqueHwnd CreateDeliverySink(HINSTANCE instance, const wchar_t* className, UiDeliverySink& sink) {
  return CreateMessageWindow(instance, className, sink);
}

bool UiWake::operator()() const noexcept {
  if (window_ == nullptr) return false;
  if (tInLoopWait) {
    UiDeliverySink::Instance().MarkDue(delivery_);
    return true;
  }
  return post_ != nullptr && post_(window_, kWakeMessage, delivery_, 0) != FALSE;
}

bool WaitForNextMessage() {
  tInLoopWait = true;
  const DWORD waited =
      ::MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_ALERTABLE | MWMO_INPUTAVAILABLE);
  tInLoopWait = false;
  UiDeliverySink::Instance().CollectDue();
  return waited != WAIT_FAILED;
}

UiDelivery::UiDelivery(Collect collect, UiDeliveryCalls calls) : collect_(std::move(collect)), calls_(calls) {}

UiDelivery::~UiDelivery() { Close(); }

bool UiDelivery::Open() {
  if (number_ != 0) return true;
  UiDeliverySink& sink = UiDeliverySink::Instance();
  if (!sink.Window) sink.Window = calls_.CreateSink(::GetModuleHandleW(nullptr), kSinkClass, sink);
  if (!sink.Window) return false;
  number_ = ++sink.LastNumber;
  sink.Open[number_] = this;
  return true;
}

void UiDelivery::Close() {
  Disarm();
  if (number_ == 0) return;
  UiDeliverySink& sink = UiDeliverySink::Instance();
  sink.Open.erase(number_);
  number_ = 0;
  due_ = false;
  if (sink.Open.empty()) sink.Window.reset();
}

UiWake UiDelivery::Wake() const {
  return {number_ != 0 ? UiDeliverySink::Instance().Window.get() : nullptr, number_, calls_.Post};
}

WayBack::Wake UiDelivery::Waker() const {
  return [wake = Wake()] { return wake(); };
}

bool UiDelivery::Owe() {
  owedSinceTick_ = true;
  if (timer_ == 0) {
    timer_ = ::SetTimer(nullptr, 0, kFallbackMs, &TimerProc);
    if (timer_ != 0) Timers()[timer_] = this;
  }
  return timer_ != 0 || number_ != 0;
}

void UiDelivery::CollectNow() {
  // A copy: the collect may destroy this delivery, and the function with it.
  const Collect collect = collect_;
  collect();
}

void UiDelivery::Run() {
  // The modal loops' waits are not alertable: the completion routines queued meanwhile run
  // here, and what they leave is collected below. A wake-up's collect needs no such wait:
  // the routine that posted it has run.
  ::SleepEx(0, TRUE);
  Guarded([this] {
    const Liveness::Witness alive = alive_.Watch();
    const Collect collect = collect_;
    const bool owedSinceTick = std::exchange(owedSinceTick_, false);
    // Only the timer stops itself, at a tick that finds nothing owed and nothing become owed
    // since the tick before: while probes follow one another it stays armed, rather than
    // being set again for each one, or killed between two of them.
    if (!collect() && !alive.Gone() && !owedSinceTick) Disarm();
    return LRESULT{0};
  });
}

void UiDelivery::Disarm() {
  if (timer_ == 0) return;
  ::KillTimer(nullptr, timer_);
  Timers().erase(timer_);
  timer_ = 0;
}

void CALLBACK UiDelivery::TimerProc(HWND, UINT, UINT_PTR timer, DWORD) {
  const auto found = Timers().find(timer);
  if (found == Timers().end()) {
    ::KillTimer(nullptr, timer);
    return;
  }
  found->second->Run();
}

}  // namespace tessik::win32

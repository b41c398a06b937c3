#include "base/linux/UiDelivery.h"

#include <QObject>
#include <QtGlobal>

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace tessik::posix {

// Shared by the delivery and every wake made from it; the delivery's end empties it.
struct UiWake::State {
  std::mutex Lock;
  QObject* Context = nullptr;  // the delivery's, on the user-interface thread; none once gone
  bool Asked = false;          // a queued call is on its way
  UiDelivery* Owner = nullptr;
};

namespace {

std::atomic<EscapeReporter> installed{nullptr};

void Report(const std::exception* error) noexcept {
  if (const EscapeReporter reporter = installed.load()) {
    reporter(error);
    return;
  }
  qWarning("Tessik: delivering results failed: %s", error != nullptr ? error->what() : "unknown exception");
}

}  // namespace

EscapeReporter SetEscapeReporter(EscapeReporter reporter) noexcept { return installed.exchange(reporter); }

bool UiWake::operator()() const noexcept {
  if (!state_) return false;
  try {
    const std::lock_guard<std::mutex> lock(state_->Lock);
    if (state_->Context == nullptr) return false;
    if (state_->Asked) return true;
    state_->Asked = true;
    // Dropped with the context if the delivery goes before it runs.
    QMetaObject::invokeMethod(
        state_->Context,
        [state = state_] {
          UiDelivery* owner = nullptr;
          {
            const std::lock_guard<std::mutex> taken(state->Lock);
            state->Asked = false;
            owner = state->Owner;
          }
          if (owner != nullptr) owner->Run();
        },
        Qt::QueuedConnection);
    return true;
  } catch (...) {
    return false;
  }
}

UiDelivery::UiDelivery(Collect collect) : collect_(std::move(collect)), state_(std::make_shared<UiWake::State>()) {
  state_->Context = new QObject();
  state_->Owner = this;
}

UiDelivery::~UiDelivery() {
  QObject* context = nullptr;
  {
    const std::lock_guard<std::mutex> lock(state_->Lock);
    context = std::exchange(state_->Context, nullptr);
    state_->Owner = nullptr;
  }
  // Calls already queued go with it.
  delete context;
}

void UiDelivery::Run(const std::function<void()>& work) noexcept {
  // The collect may destroy this delivery: what is needed after it is held here.
  const std::shared_ptr<UiWake::State> state = state_;
  try {
    if (work) work();
    const Collect collect = collect_;
    collect();
  } catch (const std::exception& error) {
    Report(&error);
    UiWake{state}();  // what the collect left waits for the next one
  } catch (...) {
    Report(nullptr);
    UiWake{state}();
  }
}

void UiDelivery::CollectNow() {
  const Collect collect = collect_;
  collect();
}

}  // namespace tessik::posix

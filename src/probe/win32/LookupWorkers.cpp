#include "probe/win32/LookupWorkers.h"

#include <atomic>
#include <utility>

#include "win32/Firewall.h"
#include "win32/Window.h"

namespace tessik::win32 {

namespace lookup_win32 {

// Where a worker leaves its answer for the user-interface thread.
struct Answer {
  void Finish(HostRecordAddresses addresses) noexcept {
    Addresses = std::move(addresses);
    Done.store(true, std::memory_order_release);
  }

  HostRecordAddresses Addresses;
  std::atomic<bool> Done{false};
};

}  // namespace lookup_win32

namespace {

using lookup_win32::Answer;

constexpr UINT kLookupDoneMessage = WM_APP + 1;
constexpr wchar_t kSinkClass[] = L"TessikLookupSink";

// Unique in the process, so that a late post can never match another flight, even on a
// window that took a destroyed one's handle.
WPARAM NextFlight() {
  static std::atomic<WPARAM> next{0};
  return ++next;
}

// Everything one worker uses; it owns it, and it outlives the service if it must.
struct Job {
  LookupWorkers::BlockingLookup LookUp;
  std::string Name;
  HWND Sink;
  WPARAM Flight;
  std::shared_ptr<Answer> Result;
};

DWORD WINAPI LookupWorker(LPVOID parameter) {
  std::unique_ptr<Job> job(static_cast<Job*>(parameter));
  job->Result->Finish(job->LookUp(job->Name));
  // Fails once the service and its window are gone; nobody waits for the answer then.
  ::PostMessageW(job->Sink, kLookupDoneMessage, job->Flight, 0);
  return 0;
}

}  // namespace

LookupWorkers::~LookupWorkers() {
  // Late posts find no window; the answers they announce are let go of with their workers.
  sink_.reset();
  waiting_.clear();
  flights_.clear();
}

std::optional<LookupTicket> LookupWorkers::Start(const std::string& name, Resolver::LookupDone done) {
  if (!EnsureSink()) return std::nullopt;

  WPARAM flight = 0;
  for (const auto& [number, candidate] : flights_) {
    if (candidate.Name == name) {
      flight = number;
      break;
    }
  }
  if (flight == 0) {
    auto result = std::make_shared<Answer>();
    const auto started = StartWorker(name, result);
    if (!started) return std::nullopt;
    flight = *started;
    flights_.emplace(flight, Flight{name, std::move(result), {}});
  }

  const LookupTicket ticket = ++lastTicket_;
  flights_.at(flight).Waiting.push_back(ticket);
  waiting_.emplace(ticket, std::move(done));
  return ticket;
}

void LookupWorkers::Cancel(LookupTicket ticket) {
  // Its flight goes on: the worker cannot be stopped, and a later lookup of the same name
  // may still wait for it.
  waiting_.erase(ticket);
}

bool LookupWorkers::EnsureSink() {
  if (!sink_) sink_ = CreateMessageWindow(::GetModuleHandleW(nullptr), kSinkClass, *this);
  return static_cast<bool>(sink_);
}

std::optional<WPARAM> LookupWorkers::StartWorker(const std::string& name, const std::shared_ptr<Answer>& result) {
  const WPARAM flight = NextFlight();
  auto job = std::make_unique<Job>(Job{lookUp_, name, sink_.get(), flight, result});
  UniqueKernelHandle thread(::CreateThread(nullptr, 0, &LookupWorker, job.get(), 0, nullptr));
  if (!thread) return std::nullopt;
  // From here the worker owns its job; the thread's handle is not needed, nobody waits for it.
  job.release();
  return flight;
}

LRESULT LookupWorkers::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kLookupDoneMessage) return ::DefWindowProcW(window, message, wParam, lParam);
  Deliver(wParam);
  return 0;
}

void LookupWorkers::Deliver(WPARAM flight) {
  const auto found = flights_.find(flight);
  if (found == flights_.end() || !found->second.Result->Done.load(std::memory_order_acquire)) return;
  // Everything this delivery needs is taken out first: a completion may start or cancel
  // lookups, or end the service.
  const Flight done = std::move(found->second);
  flights_.erase(found);
  std::vector<Resolver::LookupDone> completions;
  for (const LookupTicket ticket : done.Waiting) {
    if (const auto waiting = waiting_.find(ticket); waiting != waiting_.end()) {
      completions.push_back(std::move(waiting->second));
      waiting_.erase(waiting);
    }
  }
  // One completion that throws keeps none of the others from running.
  for (const auto& completion : completions)
    Guarded([&] {
      completion(done.Result->Addresses);
      return LRESULT{0};
    });
}

}  // namespace tessik::win32

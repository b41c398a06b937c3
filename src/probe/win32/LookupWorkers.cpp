#include "probe/win32/LookupWorkers.h"

#include <memory>
#include <utility>

#include "win32/Handles.h"

namespace tessik::win32 {

namespace {

DWORD WINAPI RunWorker(LPVOID parameter) {
  const std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(parameter));
  (*job)();
  return 0;
}

}  // namespace

LookupWorkers::LookupWorkers(LookupFlights::BlockingLookup lookUp, UiDeliveryCalls calls)
    : delivery_([this] { return flights_.Collect(); }, calls), flights_(lookUp, &LookupWorkers::StartWorker, delivery_) {}

std::optional<LookupTicket> LookupWorkers::Start(const std::string& name, Resolver::LookupDone done) {
  // The window is made at the first lookup; without it the timer alone brings answers back.
  delivery_.Open();
  return flights_.Start(name, std::move(done));
}

void LookupWorkers::Cancel(LookupTicket ticket) { flights_.Cancel(ticket); }

bool LookupWorkers::StartWorker(std::function<void()> work) {
  auto job = std::make_unique<std::function<void()>>(std::move(work));
  const UniqueKernelHandle thread(::CreateThread(nullptr, 0, &RunWorker, job.get(), 0, nullptr));
  if (!thread) return false;
  // From here the worker owns its job; the thread's handle is not needed, nobody waits for it.
  job.release();
  return true;
}

}  // namespace tessik::win32

#include "probe/win32/IcmpEchoService.h"

#include <iphlpapi.h>
#include <icmpapi.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

#include "win32/Firewall.h"
#include "win32/ProcAddress.h"
#include "win32/Window.h"

namespace tessik {

// The portable reply record must lay out exactly like the one icmp.dll writes.
static_assert(sizeof(EchoReplyRecord) == sizeof(ICMP_ECHO_REPLY));
static_assert(offsetof(EchoReplyRecord, Address) == offsetof(ICMP_ECHO_REPLY, Address));
static_assert(offsetof(EchoReplyRecord, Status) == offsetof(ICMP_ECHO_REPLY, Status));
static_assert(offsetof(EchoReplyRecord, RoundTripTime) ==
              offsetof(ICMP_ECHO_REPLY, RoundTripTime));
static_assert(offsetof(EchoReplyRecord, DataSize) == offsetof(ICMP_ECHO_REPLY, DataSize));
static_assert(offsetof(EchoReplyRecord, Reserved) == offsetof(ICMP_ECHO_REPLY, Reserved));
static_assert(offsetof(EchoReplyRecord, Data) == offsetof(ICMP_ECHO_REPLY, Data));
static_assert(offsetof(EchoReplyRecord, Options) == offsetof(ICMP_ECHO_REPLY, Options));
static_assert(sizeof(EchoOptionRecord) == sizeof(IP_OPTION_INFORMATION));
static_assert(offsetof(EchoOptionRecord, Ttl) == offsetof(IP_OPTION_INFORMATION, Ttl));
static_assert(offsetof(EchoOptionRecord, Tos) == offsetof(IP_OPTION_INFORMATION, Tos));
static_assert(offsetof(EchoOptionRecord, Flags) == offsetof(IP_OPTION_INFORMATION, Flags));
static_assert(offsetof(EchoOptionRecord, OptionsSize) ==
              offsetof(IP_OPTION_INFORMATION, OptionsSize));
static_assert(offsetof(EchoOptionRecord, OptionsData) ==
              offsetof(IP_OPTION_INFORMATION, OptionsData));
// IcmpSendEcho differs from ours only in naming its options record by the Windows type.
static_assert(std::is_same_v<IcmpCreateFileFn, decltype(&::IcmpCreateFile)>);
static_assert(std::is_same_v<IcmpCloseHandleFn, decltype(&::IcmpCloseHandle)>);
static_assert(std::is_same_v<EchoDword, DWORD> && std::is_same_v<EchoDword, IPAddr>);

namespace echo_win32 {

// One echo handle, closed when the last of the service and the exchanges using it lets go.
struct HandleOwner {
  HandleOwner(HANDLE handle, IcmpCloseHandleFn close) : Handle(handle), CloseFn(close) {}
  ~HandleOwner() { CloseFn(Handle); }
  HandleOwner(const HandleOwner&) = delete;
  HandleOwner& operator=(const HandleOwner&) = delete;

  HANDLE Handle;
  IcmpCloseHandleFn CloseFn;
};

// Where a worker leaves its outcome for the user-interface thread.
struct Slot {
  void Finish(const EchoOutcome& outcome) {
    Outcome = outcome;
    Done.store(true, std::memory_order_release);
  }

  EchoOutcome Outcome;
  std::atomic<bool> Done{false};
};

}  // namespace echo_win32

namespace {

using echo_win32::HandleOwner;
using echo_win32::Slot;
using win32::UniqueKernelHandle;
using win32::UniqueModule;

constexpr UINT kEchoDoneMessage = WM_APP + 1;
constexpr wchar_t kSinkClass[] = L"TessikEchoSink";
constexpr char kIcmpLibrary[] = "icmp.dll";

// Tickets are unique in the process, so a late post can never match another exchange,
// even on a window that reuses a destroyed one's handle.
WPARAM NextTicket() {
  static std::atomic<WPARAM> next{0};
  return ++next;
}

template <typename Fn>
Fn Bind(HMODULE module, const char* name, EchoStartReport& report) {
  const Fn entry = win32::ProcAddress<Fn>(module, name);
  if (entry == nullptr) report.Missing.emplace_back(name);
  return entry;
}

// Everything one worker owns; it outlives the service if it must.
struct Job {
  IcmpEntryPoints Entry;
  std::shared_ptr<HandleOwner> HandleRef;  // null for a handle the service does not own
  EchoHandle Handle;
  std::uint32_t Address;
  std::uint16_t PacketSize;
  std::uint32_t Timeout;
  HWND Sink;
  WPARAM Ticket;
  std::shared_ptr<Slot> Result;
  HMODULE LibraryRef;  // keeps icmp.dll mapped until the thread has left it
};

void RunJob(Job& job) noexcept {
  EchoOutcome outcome;
  try {
    outcome = EchoExchange(job.Entry, job.Handle, job.Address, job.PacketSize, job.Timeout);
  } catch (...) {
    // Out of memory for the buffers: the exchange simply was not answered.
  }
  // A Close that came first is carried out here, while icmp.dll is still ours.
  job.HandleRef.reset();
  job.Result->Finish(outcome);
  // Fails once the service has stopped and its window is gone; nothing is lost then.
  ::PostMessageW(job.Sink, kEchoDoneMessage, job.Ticket, 0);
}

DWORD WINAPI EchoWorker(LPVOID parameter) {
  HMODULE library = nullptr;
  {
    std::unique_ptr<Job> job(static_cast<Job*>(parameter));
    library = job->LibraryRef;
    RunJob(*job);
  }
  ::FreeLibraryAndExitThread(library, 0);
}

void WriteToDebugger(std::exception_ptr error) {
  std::string text = "Tessik: echo completion failed: ";
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    text += e.what();
  } catch (...) {
    text += "unknown exception";
  }
  win32::WriteDebugOutput(text);
}

}  // namespace

IcmpEchoService::IcmpEchoService(EchoStartCalls calls)
    : calls_(calls), onException_(&WriteToDebugger) {}

IcmpEchoService::~IcmpEchoService() { Stop(); }

EchoStartReport IcmpEchoService::Start() {
  Stop();
  EchoStartReport report;

  WSADATA data{};
  if (calls_.Startup(0x0002, &data) == 0) {
    winsockStarted_ = true;
  } else {
    report.WinSockFailed = true;
  }

  icmp_.reset(calls_.Load(L"icmp.dll"));
  if (icmp_) {
    entry_.IcmpCreateFile = Bind<IcmpCreateFileFn>(icmp_.get(), "IcmpCreateFile", report);
    entry_.IcmpCloseHandle = Bind<IcmpCloseHandleFn>(icmp_.get(), "IcmpCloseHandle", report);
    entry_.IcmpSendEcho = Bind<IcmpSendEchoFn>(icmp_.get(), "IcmpSendEcho", report);
  } else {
    report.Missing.emplace_back(kIcmpLibrary);
  }

  // The sink exists even when nothing could be bound: Send still owes a completion.
  sink_ = win32::CreateMessageWindow(::GetModuleHandleW(nullptr), kSinkClass, *this);
  return report;
}

void IcmpEchoService::Stop() {
  // Completions of exchanges still out are dropped, and their late posts find no window.
  pending_.clear();
  sink_.reset();
  // Handles no worker uses close now, the others when their worker ends.
  handles_.clear();
  if (winsockStarted_) {
    calls_.Cleanup();
    winsockStarted_ = false;
  }
  entry_ = {};
  icmp_.reset();
}

bool IcmpEchoService::Ready() const {
  return icmp_ && entry_.IcmpSendEcho != nullptr && entry_.IcmpCreateFile != nullptr &&
         entry_.IcmpCloseHandle != nullptr;
}

EchoHandle IcmpEchoService::Open() {
  if (!Ready()) return nullptr;
  HANDLE handle = entry_.IcmpCreateFile();
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return handle;
  handles_[handle] = std::make_shared<HandleOwner>(handle, entry_.IcmpCloseHandle);
  return handle;
}

void IcmpEchoService::Close(EchoHandle handle) { handles_.erase(handle); }

void IcmpEchoService::Send(EchoHandle handle, std::uint32_t address, std::uint16_t packetSize,
                           std::uint32_t timeout, Completion done) {
  // Not started or already stopped: there is nobody to deliver to.
  if (!sink_) return;

  const WPARAM ticket = NextTicket();
  auto slot = std::make_shared<Slot>();
  pending_.emplace(ticket, Pending{std::move(done), slot});

  if (Ready() && StartWorker(handle, address, packetSize, timeout, ticket, slot)) return;

  // Nothing to send with: still answer from the message loop, never from here.
  slot->Finish(EchoOutcome{});
  if (!::PostMessageW(sink_.get(), kEchoDoneMessage, ticket, 0)) pending_.erase(ticket);
}

bool IcmpEchoService::StartWorker(EchoHandle handle, std::uint32_t address,
                                  std::uint16_t packetSize, std::uint32_t timeout,
                                  WPARAM ticket, const std::shared_ptr<Slot>& slot) {
  // The worker's own reference on icmp.dll is taken here, before the thread exists, so
  // that a Stop right after Send cannot unload the code it is about to run.
  HMODULE library = nullptr;
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(icmp_.get()), &library)) {
    return false;
  }
  UniqueModule libraryRef(library);

  std::shared_ptr<HandleOwner> handleRef;
  if (const auto found = handles_.find(handle); found != handles_.end()) {
    handleRef = found->second;
  }
  auto job = std::make_unique<Job>(Job{entry_, std::move(handleRef), handle, address, packetSize,
                                       timeout, sink_.get(), ticket, slot, library});

  UniqueKernelHandle thread(::CreateThread(nullptr, 0, &EchoWorker, job.get(), 0, nullptr));
  if (!thread) return false;
  // From here the worker owns the job and the library reference; nobody waits for it.
  job.release();
  libraryRef.release();
  return true;
}

void IcmpEchoService::SetExceptionHandler(ExceptionHandler handler) {
  onException_ = std::move(handler);
}

LRESULT IcmpEchoService::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kEchoDoneMessage) return ::DefWindowProcW(window, message, wParam, lParam);
  try {
    Deliver(wParam);
  } catch (...) {
    // Only the bookkeeping around the completion can get here; the service may be gone.
    Report(&WriteToDebugger, std::current_exception());
  }
  return 0;
}

void IcmpEchoService::Deliver(WPARAM ticket) {
  const auto found = pending_.find(ticket);
  if (found == pending_.end()) return;
  if (!found->second.Result->Done.load(std::memory_order_acquire)) return;
  // Taken out first, with the handler: the completion may send again, stop the service
  // or destroy it.
  Pending pending = std::move(found->second);
  pending_.erase(found);
  const ExceptionHandler handler = onException_;
  try {
    pending.Done(pending.Result->Outcome);
  } catch (...) {
    Report(handler, std::current_exception());
  }
}

void IcmpEchoService::Report(const ExceptionHandler& handler, std::exception_ptr error) noexcept {
  try {
    if (handler) handler(std::move(error));
  } catch (...) {
    win32::WriteDebugOutput("Tessik: the echo exception handler failed");
  }
}

}  // namespace tessik

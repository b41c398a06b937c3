#include "probe/win32/IcmpEchoService.h"

#include <ws2tcpip.h>
#include <winternl.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "win32/ProcAddress.h"

namespace tessik::win32 {

// The portable records must lay out exactly like the ones icmp.dll reads and writes.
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
static_assert(sizeof(EchoIoStatus) == sizeof(IO_STATUS_BLOCK));
static_assert(offsetof(EchoIoStatus, Status) == offsetof(IO_STATUS_BLOCK, Status));
static_assert(offsetof(EchoIoStatus, Information) == offsetof(IO_STATUS_BLOCK, Information));
static_assert(sizeof(NTSTATUS) == sizeof(std::int32_t));
// IcmpSendEcho2 and its completion routine differ from ours only in naming the records by
// their Windows types (checked above).
static_assert(std::is_same_v<IcmpCreateFileFn, decltype(&::IcmpCreateFile)>);
static_assert(std::is_same_v<IcmpCloseHandleFn, decltype(&::IcmpCloseHandle)>);
static_assert(std::is_same_v<IcmpParseRepliesFn, decltype(&::IcmpParseReplies)>);
static_assert(std::is_same_v<EchoLastErrorFn, decltype(&::GetLastError)>);
static_assert(std::is_same_v<EchoDword, DWORD> && std::is_same_v<EchoDword, IPAddr>);
static_assert(kEchoIoPending == ERROR_IO_PENDING);
static_assert(kEchoCallNotImplemented == ERROR_CALL_NOT_IMPLEMENTED);
static_assert(std::is_same_v<Icmp6CreateFileFn, decltype(&::Icmp6CreateFile)>);
static_assert(std::is_same_v<Icmp6ParseRepliesFn, decltype(&::Icmp6ParseReplies)>);
// Icmp6SendEcho2 names the addresses by WinSock's type, which ours mirrors.
static_assert(sizeof(EchoSocketAddress6) == sizeof(sockaddr_in6));
static_assert(offsetof(EchoSocketAddress6, Family) == offsetof(sockaddr_in6, sin6_family));
static_assert(offsetof(EchoSocketAddress6, Port) == offsetof(sockaddr_in6, sin6_port));
static_assert(offsetof(EchoSocketAddress6, FlowInfo) == offsetof(sockaddr_in6, sin6_flowinfo));
static_assert(offsetof(EchoSocketAddress6, Address) == offsetof(sockaddr_in6, sin6_addr));
static_assert(offsetof(EchoSocketAddress6, ScopeId) == offsetof(sockaddr_in6, sin6_scope_id));
static_assert(kWinSockInet6 == AF_INET6);

namespace {

constexpr char kIcmpLibrary[] = "icmp.dll";

template <typename Fn>
Fn Bind(HMODULE module, const char* name, EchoStartReport& report) {
  const Fn entry = ProcAddress<Fn>(module, name);
  if (entry == nullptr) report.Missing.emplace_back(name);
  return entry;
}

}  // namespace

IcmpEchoService::IcmpEchoService(EchoStartCalls calls)
    : calls_(calls), delivery_([this] { return Collect(); }, calls.Delivery) {}

IcmpEchoService::~IcmpEchoService() { Stop(); }

EchoStartReport IcmpEchoService::Start() {
  Stop();
  EchoStartReport report;

  WSADATA data{};
  if (calls_.Startup(0x0002, &data) == 0) {
    winsockStarted_ = true;
  } else {
    report.NetworkStartFailed = true;
  }

  icmp_.reset(calls_.Load(L"icmp.dll"));
  if (icmp_) {
    entry_.IcmpCreateFile = Bind<IcmpCreateFileFn>(icmp_.get(), "IcmpCreateFile", report);
    entry_.IcmpCloseHandle = Bind<IcmpCloseHandleFn>(icmp_.get(), "IcmpCloseHandle", report);
    entry_.IcmpSendEcho2 = Bind<IcmpSendEcho2Fn>(icmp_.get(), "IcmpSendEcho2", report);
    entry_.IcmpParseReplies = Bind<IcmpParseRepliesFn>(icmp_.get(), "IcmpParseReplies", report);
  } else {
    report.Missing.emplace_back(kIcmpLibrary);
  }
  entry_.LastError = &::GetLastError;
  BindIpv6();

  // The way back exists even when nothing could be bound: Send still owes a completion.
  const bool sink = delivery_.Open();
  ledger_ = std::make_shared<EchoLedger>(delivery_);
  // Without the window nothing is sent: each exchange completes as not answered, through
  // the way back's timer.
  IcmpEntryPoints sending = entry_;
  if (!sink) sending.IcmpSendEcho2 = nullptr;
  Icmp6EntryPoints sending6 = entry6_;
  if (!sink) sending6.Icmp6SendEcho2 = nullptr;
  engine_ = std::make_unique<EchoEngine>(sending, ledger_, sending6);
  report.CompletionUnavailable = !sink;
  return report;
}

void IcmpEchoService::BindIpv6() {
  // IPv6 is no part of what every run needs: what is missing here is not reported, and an IPv6
  // run says that the system has no IPv6 echo.
  ipv6_ = false;
  iphlpapi_.reset(calls_.Load(L"iphlpapi.dll"));
  if (!iphlpapi_) return;
  entry6_.Icmp6CreateFile = ProcAddress<Icmp6CreateFileFn>(iphlpapi_.get(), "Icmp6CreateFile");
  entry6_.Icmp6SendEcho2 = ProcAddress<Icmp6SendEcho2Fn>(iphlpapi_.get(), "Icmp6SendEcho2");
  entry6_.Icmp6ParseReplies = ProcAddress<Icmp6ParseRepliesFn>(iphlpapi_.get(), "Icmp6ParseReplies");
  entry6_.LastError = &::GetLastError;
  if (entry6_.Icmp6CreateFile == nullptr || entry6_.Icmp6SendEcho2 == nullptr ||
      entry6_.Icmp6ParseReplies == nullptr || entry_.IcmpCloseHandle == nullptr)
    return;
  // A system whose IPv6 echo is a stub (Wine's) fails the open with ERROR_CALL_NOT_IMPLEMENTED;
  // one open tells. Any other failure is the run's, as an IPv4 open's is.
  const HANDLE probe = entry6_.Icmp6CreateFile();
  if (probe == INVALID_HANDLE_VALUE || probe == nullptr) {
    ipv6_ = ::GetLastError() != ERROR_CALL_NOT_IMPLEMENTED;
    return;
  }
  entry_.IcmpCloseHandle(probe);
  ipv6_ = true;
}

namespace {

// icmp.dll stays loaded while an exchange sent through it is pending: its completion
// routine may pass through the library's code. Released at a later start, once the
// platform has completed them all.
std::vector<UniqueModule>& ParkedLibraries() {
  static std::vector<UniqueModule> parked;
  return parked;
}

}  // namespace

void IcmpEchoService::Stop() {
  delivery_.Close();
  // Completions still owed are dropped and handles left open are closed; the exchanges
  // stay with the platform until it is done with them, and no wake-up follows.
  engine_.reset();
  // Exchanges the platform still holds, of this service or of one before it.
  const bool pending = EchoExchange::InFlight() > 0 || Echo6Exchange::InFlight() > 0;
  ledger_.reset();
  if (winsockStarted_) {
    calls_.Cleanup();
    winsockStarted_ = false;
  }
  entry_ = {};
  entry6_ = {};
  ipv6_ = false;
  if (pending) {
    if (icmp_) ParkedLibraries().push_back(std::move(icmp_));
    if (iphlpapi_) ParkedLibraries().push_back(std::move(iphlpapi_));
  } else {
    ParkedLibraries().clear();
  }
  icmp_.reset();
  iphlpapi_.reset();
}

bool IcmpEchoService::Ready() const {
  return icmp_ && entry_.IcmpCreateFile != nullptr && entry_.IcmpCloseHandle != nullptr &&
         entry_.IcmpSendEcho2 != nullptr && entry_.IcmpParseReplies != nullptr;
}

EchoHandle IcmpEchoService::Open() {
  if (!Ready() || !engine_) return nullptr;
  return engine_->Open();
}

bool IcmpEchoService::ProvidesIpv6() const { return Ready() && ipv6_; }

EchoHandle IcmpEchoService::OpenIpv6() {
  if (!ProvidesIpv6() || !engine_) return nullptr;
  return engine_->OpenIpv6();
}

void IcmpEchoService::Close(EchoHandle handle) {
  if (engine_) engine_->Close(handle);
}

void IcmpEchoService::Send(EchoHandle handle, const IpAddress& address, std::uint16_t packetSize,
                           std::uint32_t timeout, Completion done) {
  // Not started or already stopped: there is nobody to deliver to.
  if (!engine_) return;
  if (address.IsIpv6()) {
    engine_->SendIpv6(Echo6Request{handle, address, packetSize, timeout}, std::move(done));
  } else {
    engine_->Send(EchoRequest{handle, address.Ipv4NetworkOrder(), packetSize, timeout}, std::move(done));
  }
}

void IcmpEchoService::DeliverArrived() {
  // Inside a modal loop, or before the message loop's next wait, the completion routines
  // are still queued: they run here, first.
  ::SleepEx(0, TRUE);
  delivery_.CollectNow();
}

bool IcmpEchoService::Collect() {
  // A wake-up was asked for by a completion routine that has run already; the fallback timer
  // runs those still queued before it collects (win32/UiDelivery.h).
  if (!engine_) return false;
  const Liveness::Witness alive = alive_.Watch();
  engine_->DeliverFinished();
  // A completion may have stopped or destroyed the service.
  return !alive.Gone() && engine_ && engine_->Owes();
}

}  // namespace tessik::win32

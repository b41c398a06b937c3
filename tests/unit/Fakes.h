#pragma once
// Fakes of the platform for the unit tests, and a fixture that starts the program on
// the headless backend.

#include <arpa/inet.h>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Program.h"
#include "forms/Application.h"
#include "forms/headless/HeadlessBackend.h"
#include "forms/headless/RecordingShell.h"
#include "main/MainDesign.h"
#include "main/MainForm.h"
#include "option/OptionForm.h"
#include "probe/EchoService.h"
#include "probe/Ipv6Text.h"
#include "probe/LookupFlights.h"
#include "probe/Resolver.h"
#include "util/Util.h"

namespace tessik::testing {

// Echo exchanges with scripted outcomes, each completing after its delay on the test clock;
// with DropCompletions set, exchanges are sent but never complete.
class FakeEchoService : public EchoService {
 public:
  struct Scripted {
    EchoOutcome Outcome;
    std::uint64_t Delay = 0;
  };
  struct Request {
    EchoHandle Handle;
    IpAddress Address;
    std::uint16_t PacketSize;
    std::uint32_t Timeout;
    std::uint64_t At;
  };

  explicit FakeEchoService(forms::headless::TestClock& clock) : clock_(clock) {}

  EchoStartReport Start() override {
    ++Starts;
    started_ = true;
    return StartReport;
  }
  void Stop() override {
    ++Stops;
    started_ = false;
  }
  bool Ready() const override { return StartReport.Missing.empty(); }
  EchoHandle Open() override {
    auto handle = reinterpret_cast<EchoHandle>(nextHandle_++);
    Opened.push_back(handle);
    return handle;
  }
  bool ProvidesIpv6() const override { return Ipv6; }
  EchoHandle OpenIpv6() override {
    EchoHandle handle = Open();
    OpenedIpv6.push_back(handle);
    return handle;
  }
  void Close(EchoHandle handle) override { Closed.push_back(handle); }
  void Send(EchoHandle handle, const IpAddress& address, std::uint16_t packetSize, std::uint32_t timeout,
            Completion done) override {
    Requests.push_back({handle, address, packetSize, timeout, clock_.Now()});
    if (handle == nullptr || std::find(Closed.begin(), Closed.end(), handle) != Closed.end()) ++SentOnClosed;
    const bool ipv6Handle = std::find(OpenedIpv6.begin(), OpenedIpv6.end(), handle) != OpenedIpv6.end();
    if (ipv6Handle != address.IsIpv6()) ++SentOnOtherFamily;
    if (DuringSend) DuringSend();
    if (DropCompletions) return;
    Scripted next = Script.empty() ? Scripted{Answer(packetSize), 0} : Script.front();
    if (!Script.empty()) Script.pop_front();
    auto exchange = std::make_shared<Arriving>(Arriving{clock_.Now() + next.Delay, next.Outcome, std::move(done)});
    arriving_.push_back(exchange);
    clock_.Schedule(next.Delay + LoopLag, [this, exchange] { Complete(exchange); });
  }
  // The outcomes that have arrived and still wait for the message loop.
  void DeliverArrived() override {
    ++DeliverArrivedCalls;
    for (const auto& exchange : std::vector(arriving_))
      if (exchange->ArrivesAt <= clock_.Now()) Complete(exchange);
  }

  static EchoOutcome Answer(std::uint16_t size, std::uint32_t rtt = 1, std::optional<std::uint8_t> ttl = 128) {
    return {true, size, rtt, ttl};
  }
  static EchoOutcome NoAnswer() { return {}; }
  // Queues outcomes for the next exchanges, each after `delay` ms.
  void Queue(const std::vector<bool>& answered, std::uint64_t delay = 0) {
    for (bool a : answered) Script.push_back({a ? Answer(30) : NoAnswer(), delay});
  }

  EchoStartReport StartReport;
  bool DropCompletions = false;
  // Ms an outcome that has arrived waits before the message loop runs its completion (a
  // modal loop, a slow redraw); DeliverArrived runs it sooner.
  std::uint64_t LoopLag = 0;
  int DeliverArrivedCalls = 0;
  // Runs inside every Send, after the request is recorded: what a handler nested in the
  // platform's call would do.
  std::function<void()> DuringSend;
  int SentOnClosed = 0;  // exchanges sent on no handle or on one already closed
  int SentOnOtherFamily = 0;  // exchanges sent on a handle opened for the other family
  bool Ipv6 = true;           // what ProvidesIpv6 says
  std::vector<EchoHandle> OpenedIpv6;  // the handles of Opened that OpenIpv6 gave
  std::deque<Scripted> Script;
  std::vector<Request> Requests;
  std::vector<EchoHandle> Opened;
  std::vector<EchoHandle> Closed;
  int Starts = 0;
  int Stops = 0;

 private:
  struct Arriving {
    std::uint64_t ArrivesAt;
    EchoOutcome Outcome;
    Completion Done;  // empty once run
  };
  void Complete(const std::shared_ptr<Arriving>& exchange) {
    if (!exchange->Done) return;
    const Completion done = std::move(exchange->Done);
    exchange->Done = nullptr;
    std::erase(arriving_, exchange);
    if (started_) done(exchange->Outcome);
  }

  forms::headless::TestClock& clock_;
  bool started_ = false;
  std::uintptr_t nextHandle_ = 0x100;
  std::vector<std::shared_ptr<Arriving>> arriving_;
};

// The addresses of one host record as texts (dotted IPv4, or IPv6): one address, or a braced
// list.
struct HostRecord {
  HostRecord(const char* address) : Addresses{address} {}
  HostRecord(std::initializer_list<std::string> addresses) : Addresses(addresses) {}
  std::vector<std::string> Addresses;
};

// inet_addr and inet_ntoa of the C library (they accept the same forms as WinSock's; the
// all-ones address is none, as inet_addr cannot tell it from a failure), IPv6 texts as both
// platforms take them, with the interface "lo" as index 1,
// host records looked up in a table, and a local host name that resolves by default.
// A started lookup answers on the test clock, after the delay set for its name (none by
// default: at the next turn of the message loop), from the table as it is then.
class FakeResolver : public Resolver {
 public:
  static constexpr const char* kLocalName = "tessik-pc";

  explicit FakeResolver(forms::headless::TestClock& clock) : clock_(clock) {}

  std::optional<IpAddress> ParseAddress(const std::string& text) override {
    const std::uint32_t parsed = inet_addr(text.c_str());
    if (parsed == INADDR_NONE) return std::nullopt;
    return IpAddress::Ipv4(parsed);
  }
  std::optional<IpAddress> ParseIpv6Address(const std::string& text) override {
    const auto literal = ParseIpv6Literal(text);
    if (literal && literal->Zone == "lo") return IpAddress::Ipv6(literal->Bytes, 1);
    return Resolver::ParseIpv6Address(text);
  }
  HostRecordAddresses HostAddresses(const std::string& name) override {
    LookedUp.push_back(name);
    auto it = Hosts.find(name);
    if (it == Hosts.end()) return std::nullopt;
    std::vector<IpAddress> addresses;
    for (const auto& text : it->second.Addresses) {
      const auto ipv6 = ParseIpv6Literal(text);
      addresses.push_back(ipv6 ? IpAddress::Ipv6(ipv6->Bytes) : IpAddress::Ipv4(inet_addr(text.c_str())));
    }
    return addresses;
  }
  std::string AddressText(const IpAddress& address) override {
    if (address.IsIpv6())
      return Ipv6AddressText(address.Ipv6Octets()) +
             (address.Ipv6Zone() != 0 ? "%" + std::to_string(address.Ipv6Zone()) : std::string());
    in_addr in{};
    in.s_addr = address.Ipv4NetworkOrder();
    return inet_ntoa(in);
  }
  // As gethostname: no name fails (the socket library not running), and so does one that
  // needs more than `bufferSize` bytes with its terminating zero.
  std::optional<std::string> GetHostName(std::size_t bufferSize) override {
    NameQueries.push_back(bufferSize);
    if (!LocalName || LocalName->size() + 1 > bufferSize) return std::nullopt;
    return LocalName;
  }
  std::optional<LookupTicket> StartLookup(const std::string& name, LookupDone done) override {
    LookupsStarted.push_back(name);
    if (RefuseLookups) return std::nullopt;
    const LookupTicket ticket = nextTicket_++;
    const auto delay = LookupDelays.find(name);
    waiting_[ticket] = clock_.Schedule(delay == LookupDelays.end() ? 0 : delay->second,
                                       [this, ticket, name, done = std::move(done)] {
                                         waiting_.erase(ticket);
                                         done(HostAddresses(name));
                                       });
    return ticket;
  }
  void CancelLookup(LookupTicket ticket) override {
    const auto found = waiting_.find(ticket);
    if (found == waiting_.end()) return;
    clock_.Cancel(found->second);  // lets go of its completion
    waiting_.erase(found);
  }
  // Lookups started and neither answered nor cancelled yet.
  std::size_t LookupsWaiting() const { return waiting_.size(); }

  std::map<std::string, HostRecord> Hosts{{kLocalName, "127.0.1.1"}};  // name -> record
  std::vector<std::string> LookedUp;         // names read from the table, when they are read
  std::vector<std::string> LookupsStarted;   // names given to StartLookup
  std::map<std::string, std::uint64_t> LookupDelays;  // name -> ms until its lookup answers
  bool RefuseLookups = false;                // StartLookup starts nothing
  std::optional<std::string> LocalName = kLocalName;
  std::vector<std::size_t> NameQueries;  // the buffer size of each host-name query

 private:
  forms::headless::TestClock& clock_;
  LookupTicket nextTicket_ = 1;
  std::map<LookupTicket, forms::headless::TestClock::TaskId> waiting_;
};

// The platform's part of the lookups, played by the test: its worker threads and its way
// back, shaped as the Win32 one. A started worker runs when the test finishes it, then posts
// its wake-up; the message loop's turn collects once per wake-up that got through. A post can
// be refused (a full queue), and there may be no window or no timer: once an answer is owed
// and the timer could be armed, each timer tick collects, until one finds nothing owed.
class FakeLookupPlatform final : public WayBack {
 public:
  StartWorkerThread Workers() {
    return [this](std::function<void()> work) {
      if (!ThreadsStart) return false;
      workers_.push_back(std::move(work));
      return true;
    };
  }
  bool Owe() override {
    if (TimerWorks) TimerArmed = true;
    return TimerArmed || WindowWorks;
  }
  Wake Waker() const override {
    auto* self = const_cast<FakeLookupPlatform*>(this);
    return [self] { return self->Post(); };
  }
  // Every worker started so far has its answer, and asks for a collect.
  void FinishWorkers() {
    std::vector<std::function<void()>> finishing;
    finishing.swap(workers_);
    for (const auto& work : finishing) work();
  }
  // The message loop handles the wake-ups that were posted.
  void RunLoop(LookupFlights& flights) {
    for (; posted_ > 0; --posted_) flights.Collect();
  }
  // The timer stops at its first tick that finds nothing owed.
  void TimerTick(LookupFlights& flights) {
    if (TimerArmed && !flights.Collect()) TimerArmed = false;
  }
  std::size_t WorkersRunning() const { return workers_.size(); }

  bool ThreadsStart = true;
  bool WindowWorks = true;
  bool TimerWorks = true;
  int PostsToRefuse = 0;
  bool TimerArmed = false;
  int Posts = 0;

 private:
  bool Post() {
    ++Posts;
    if (!WindowWorks) return false;
    if (PostsToRefuse > 0) {
      --PostsToRefuse;
      return false;
    }
    ++posted_;
    return true;
  }

  std::vector<std::function<void()>> workers_;
  int posted_ = 0;
};

// Host records for lookups on the fake platform's workers (a plain function: a worker
// gets no pointer to the test).
inline std::map<std::string, std::vector<std::uint32_t>>& WorkerHosts() {
  static std::map<std::string, std::vector<std::uint32_t>> hosts;
  return hosts;
}
inline HostRecordAddresses LookUpWorkerHost(const std::string& name) {
  const auto found = WorkerHosts().find(name);
  if (found == WorkerHosts().end()) return std::nullopt;
  std::vector<IpAddress> addresses;
  for (const std::uint32_t address : found->second) addresses.push_back(IpAddress::Ipv4(address));
  return addresses;
}

// Version information with scripted answers; it checks that each step works on the
// block of the step before.
class FakeVersionInfo : public VersionInfo {
 public:
  std::string ExePath() override { return Path; }
  std::uint32_t Size(const std::string& path) override {
    SizedPaths.push_back(path);
    return InfoSize;
  }
  bool Copy(const std::string& path, std::span<std::byte> block) override {
    CopiedPaths.push_back(path);
    CopiedSizes.push_back(block.size());
    if (!block.empty()) block.front() = kMark;
    copied_ = block.data();
    return CopySucceeds;
  }
  std::optional<FixedFileVersion> RootVersion(std::span<const std::byte> block) override {
    ++RootLookups;
    RootOnCopiedBlock = block.data() == copied_ && block.size() == InfoSize && block.front() == kMark;
    return Root;
  }

  std::string Path = "C:\\Program Files\\Tessik\\tessik.exe";
  std::uint32_t InfoSize = 1024;
  bool CopySucceeds = true;
  std::optional<FixedFileVersion> Root = FixedFileVersion{0x00010007, 0x012E04BA};  // 1.7.302.1210

  std::vector<std::string> SizedPaths;
  std::vector<std::string> CopiedPaths;
  std::vector<std::size_t> CopiedSizes;
  int RootLookups = 0;
  bool RootOnCopiedBlock = false;

 private:
  static constexpr std::byte kMark{0x5A};
  const std::byte* copied_ = nullptr;
};

// The program's platform on the headless backend.
struct FakePlatform {
  forms::headless::HeadlessBackend Backend;
  forms::headless::RecordingShell Desktop;
  FakeEchoService Echo{Backend.Clock()};
  FakeResolver Names{Backend.Clock()};
  FakeVersionInfo Versions;
  Platform Services{Echo, Names, Desktop, Versions};
};

// The program started as its entry starts it, with the message loop's first showing of
// the main window, and ended as its entry ends it.
class ProgramTest : public ::testing::Test {
 protected:
  void StartProgram() {
    application_ = std::make_unique<forms::TApplication>(platform_.Backend);
    CreateProgramForms(*application_, platform_.Services);
    application_->BeginRun();  // as the message loop's start: start-up over, the main window shown
  }
  void EndProgram() {
    if (!application_) return;
    tessik::EndProgram(*application_);
    application_.reset();
  }
  void TearDown() override { EndProgram(); }

  void Advance(std::uint64_t ms) { platform_.Backend.Clock().Advance(ms); }
  std::string Log() const { return MainForm->Memo1->Text(); }
  const std::vector<forms::headless::RecordingShell::TrayCall>& TrayCalls() const {
    return platform_.Desktop.TrayCalls;
  }
  const std::vector<forms::headless::MessageBoxRecord>& MessageBoxes() const {
    return platform_.Backend.MessageBoxes;
  }
  forms::headless::MemoryRegistry& Registry() { return platform_.Backend.Registry(); }

  FakePlatform platform_;
  std::unique_ptr<forms::TApplication> application_;
};

}  // namespace tessik::testing

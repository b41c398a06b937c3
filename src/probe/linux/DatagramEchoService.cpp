#include "probe/linux/DatagramEchoService.h"

#include <arpa/inet.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QtGlobal>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "base/UniqueFd.h"
#include "probe/linux/EchoHelperProtocol.h"
#include "probe/linux/IcmpMessage.h"

namespace tessik::posix {

namespace {

using Clock = std::chrono::steady_clock;

int SocketType(EchoSocketKind kind) { return kind == EchoSocketKind::Datagram ? SOCK_DGRAM : SOCK_RAW; }

// Sets every option the exchanges rely on; false when one is refused (errno says why).
bool ConfigureEchoSocket(int fd, EchoSocketKind kind, IpFamily family = IpFamily::V4) {
  const int on = 1;
  if (family == IpFamily::V6) {
    // The reply's hop limit with each datagram, and the ICMPv6 errors on the error queue.
    return ::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on) == 0 &&
           ::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on) == 0;
  }
  // The reply's TTL with each datagram, and the ICMP errors for our requests on the error
  // queue (without it a datagram socket reports them only as a bare errno).
  if (::setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on) != 0 ||
      ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0)
    return false;
  if (kind == EchoSocketKind::Raw) {
    // A raw socket sees every ICMP message the host receives, our own loopback requests
    // among them: let only echo replies through. Errors come on the error queue.
    icmp_filter filter{};
    filter.data = ~(1u << ICMP_ECHOREPLY);
    if (::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter) != 0) return false;
  }
  return true;
}

// A socket of the kind with every option set, or none (errno says why).
UniqueFd OpenEchoSocket(EchoSocketKind kind) {
  UniqueFd fd(::socket(AF_INET, SocketType(kind) | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP));
  if (fd && !ConfigureEchoSocket(fd.get(), kind)) return UniqueFd();
  return fd;
}

// An ICMPv6 datagram socket with every option set, or none (errno says why). The same
// net.ipv4.ping_group_range decides who may open one.
UniqueFd OpenEchoSocketV6() {
  UniqueFd fd(::socket(AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMPV6));
  if (fd && !ConfigureEchoSocket(fd.get(), EchoSocketKind::Datagram, IpFamily::V6)) return UniqueFd();
  return fd;
}

bool Refused(int error) { return error == EACCES || error == EPERM; }

// Identifiers of raw sockets: the kernel gives each datagram socket one of its own, raw
// sockets share the host's replies and tell theirs apart by it.
std::uint16_t NextRawIdentifier() {
  static std::atomic<std::uint16_t> next{static_cast<std::uint16_t>(::getpid())};
  return next.fetch_add(1);
}

// A timer's wait for `left`, rounded up so that it never ends early, within QTimer's range.
int TimerWait(Clock::duration left) {
  if (left <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// The sequence number after `last` that no exchange in `waiting` holds; only a number still
// waiting for its reply is skipped, and 65,536 exchanges never wait at once.
template <class Waiting>
std::uint16_t NextFreeSequence(std::uint16_t& last, const Waiting& waiting) {
  do {
    ++last;
  } while (waiting.count(last) != 0);
  return last;
}

}  // namespace

// One run's socket: its exchanges from their send until a reply, an error or their
// Timeout ends them. It records outcomes with the service, whose delivery runs their
// completions at the end of the handler that found them.
class DatagramEchoService::EchoSocket {
 public:
  EchoSocket(DatagramEchoService& service, UniqueFd fd, EchoSocketKind kind, IpFamily family = IpFamily::V4)
      : service_(service), own_(std::move(fd)), fd_(own_.get()), kind_(kind), family_(family),
        identifier_(kind == EchoSocketKind::Raw ? NextRawIdentifier() : 0) {
    receive_.resize(kIcmpReceiveSize);
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { service_.Deliver([this] { ReadAll(); }); });
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);
    // Each handler ends by running the completions it found, and touches nothing of this
    // socket afterwards: a completion may close it (Qt lets a notifier or timer be deleted
    // from its own signal) or destroy the service.
    QObject::connect(&deadline_, &QTimer::timeout, &deadline_,
                     [this] { service_.Deliver([this] { OnDeadline(); }); });
  }
  EchoSocket(const EchoSocket&) = delete;
  EchoSocket& operator=(const EchoSocket&) = delete;

  // What has arrived so far, recorded with the service; delivers nothing.
  void ReadArrived() { ReadAll(); }

  // Sends one request; a send the platform refuses, or an address of the other family, ends
  // the exchange as not answered.
  void Send(std::uint64_t ticket, const IpAddress& address, std::uint16_t packetSize, std::uint32_t timeout) {
    if (address.Family() != family_) {
      service_.FinishLater(ticket, EchoOutcome{});
      return;
    }
    const std::uint16_t sequence = NextSequence();
    // A datagram socket puts its own identifier in, and the checksum.
    const std::vector<std::uint8_t> packet =
        EchoRequestMessage(Version(), identifier_, sequence, packetSize, kind_ == EchoSocketKind::Raw);

    sockaddr_storage to{};
    socklen_t toSize = 0;
    if (family_ == IpFamily::V6) {
      toSize = EchoDestination(Version(), address.Ipv6Octets().data(), address.Ipv6Zone(), to);
    } else {
      const std::uint32_t ipv4 = address.Ipv4NetworkOrder();
      toSize = EchoDestination(Version(), reinterpret_cast<const std::uint8_t*>(&ipv4), 0, to);
    }
    const Clock::time_point sent = Clock::now();
    const ssize_t written = ::sendto(fd_, packet.data(), packet.size(), MSG_DONTWAIT,
                                     reinterpret_cast<const sockaddr*>(&to), toSize);
    if (written != static_cast<ssize_t>(packet.size())) {
      // Too large (EMSGSIZE), no route, a full send buffer, a filter: nothing will come back.
      service_.FinishLater(ticket, EchoOutcome{});
      return;
    }
    pending_[sequence] = Pending{ticket, sent, sent + std::chrono::milliseconds(timeout)};
    ArmDeadline();
  }

  // One datagram that arrived on this socket.
  void Reply(const std::uint8_t* data, std::size_t size, int ttl, Clock::time_point arrived) {
    // The IP header comes first on a raw socket.
    const auto reply = ReadEchoReply(Version(), data, size, kind_ == EchoSocketKind::Raw, ttl);
    if (!reply || !Ours(reply->Header)) return;
    const auto found = pending_.find(reply->Header.Sequence);
    if (found == pending_.end()) return;  // a late reply, or another exchange's
    EchoOutcome outcome;
    outcome.Answered = true;
    outcome.DataSize = reply->DataSize;
    outcome.RoundTripTime = WholeMilliseconds(arrived - found->second.Sent);
    outcome.Ttl = reply->Ttl;
    const std::uint64_t ticket = found->second.Ticket;
    pending_.erase(found);
    service_.Record(ticket, outcome);
  }

  // The request an ICMP error was about ends as not answered.
  void Error(const std::uint8_t* offending, std::size_t size) {
    const auto request = ReadOffendingRequest(Version(), offending, size);
    if (!request || !Ours(*request)) return;
    const auto found = pending_.find(request->Sequence);
    if (found == pending_.end()) return;
    const std::uint64_t ticket = found->second.Ticket;
    pending_.erase(found);
    service_.Record(ticket, EchoOutcome{});
  }

 private:
  struct Pending {
    std::uint64_t Ticket;
    Clock::time_point Sent;
    Clock::time_point Deadline;
  };

  IcmpVersion Version() const { return family_ == IpFamily::V6 ? IcmpVersion::V6 : IcmpVersion::V4; }

  // A datagram socket receives only its own messages; raw sockets tell theirs apart by the
  // identifier.
  bool Ours(const EchoHeader& header) const {
    return kind_ != EchoSocketKind::Raw || header.Identifier == identifier_;
  }

  std::uint16_t NextSequence() { return NextFreeSequence(lastSequence_, pending_); }

  void ReadAll() {
    // The notifier fires as long as anything is queued: errors that came with replies are
    // read at its next turn, so the common case costs no call on an empty error queue.
    const auto reply = [this](const std::uint8_t* data, std::size_t size, int ttl, Clock::time_point arrived) {
      Reply(data, size, ttl, arrived);
    };
    if (ReadEchoReplies(fd_, receive_, reply) == 0)
      ReadEchoErrors(fd_, [this](const std::uint8_t* data, std::size_t size) { Error(data, size); });
  }

  void OnDeadline() {
    // A reply may have arrived and not been read yet: it counts.
    ReadAll();
    const Clock::time_point now = Clock::now();
    std::vector<std::uint64_t> expired;
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->second.Deadline <= now) {
        expired.push_back(it->second.Ticket);
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
    ArmDeadline();
    for (const std::uint64_t ticket : expired) service_.Record(ticket, EchoOutcome{});
  }

  // The one timer waits for the earliest deadline; a Timeout beyond QTimer's range is
  // waited for in several turns. An exchange that ends early leaves it running (it finds
  // nothing to end when it fires), which saves a stop and a start per probe.
  void ArmDeadline() {
    if (pending_.empty()) {
      deadline_.stop();
      return;
    }
    Clock::time_point earliest = Clock::time_point::max();
    for (const auto& [sequence, exchange] : pending_)
      if (exchange.Deadline < earliest) earliest = exchange.Deadline;
    if (deadline_.isActive() && armedFor_ <= earliest) return;
    armedFor_ = earliest;
    deadline_.start(TimerWait(earliest - Clock::now()));
  }

  DatagramEchoService& service_;
  UniqueFd own_;
  int fd_;
  EchoSocketKind kind_;
  IpFamily family_ = IpFamily::V4;
  std::uint16_t identifier_;
  std::uint16_t lastSequence_ = 0;
  std::map<std::uint16_t, Pending> pending_;
  std::vector<std::uint8_t> receive_;
  // Declared after the descriptor: they let go of it before it is closed.
  std::unique_ptr<QSocketNotifier> notifier_;
  QTimer deadline_;
  Clock::time_point armedFor_{};  // what the running timer waits for
};

// The echo helper's socket pair: one request per exchange, answered by the helper with the
// exchange's outcome (probe/linux/EchoHelperProtocol.h); the helper keeps the time. The ICMP
// sequence numbers are this pair's, unique among the requests still out; a request whose run
// closed (or whose service stopped) stays out here until its answer comes, so that its number
// is not used again meanwhile, and its answer is dropped.
class DatagramEchoService::HelperChannel {
 public:
  HelperChannel(DatagramEchoService& service, int fd) : service_(service), fd_(fd) {
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    // A stopped service still reads the answers to what it left out, which it drops.
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
      if (service_.Started())
        service_.Deliver([this] { ReadAnswers(); });
      else
        ReadAnswers();
    });
  }
  HelperChannel(const HelperChannel&) = delete;
  HelperChannel& operator=(const HelperChannel&) = delete;

  // A run's handle, for addresses of one family.
  EchoHandle OpenRun(IpFamily family) {
    auto token = std::make_unique<char>();
    const EchoHandle handle = token.get();
    runs_.emplace(handle, Run{std::move(token), family});
    return handle;
  }
  void CloseRun(EchoHandle handle) {
    if (runs_.erase(handle) == 0) return;
    for (auto& [sequence, out] : out_)
      if (out.Run == handle) out.Run = nullptr;
  }
  bool HasRun(EchoHandle handle) const { return runs_.count(handle) != 0; }
  IpFamily RunFamily(EchoHandle handle) const { return runs_.at(handle).Family; }
  // The service stopped: no request still out belongs to anybody.
  void Orphan() {
    runs_.clear();
    for (auto& [sequence, out] : out_) out.Run = nullptr;
  }

  // False when the request could not be handed to the helper (nothing will come back).
  bool Send(EchoHandle run, std::uint64_t ticket, std::uint8_t family, const std::uint8_t (&address)[16],
            std::uint32_t zone, std::uint16_t packetSize, std::uint32_t timeout) {
    if (gone_ || out_.size() >= echohelper::kMaxOutstanding) return false;
    echohelper::Request request;
    request.Family = family;
    request.Size = packetSize;
    request.Timeout = timeout;
    request.Sequence = NextSequence();
    std::memcpy(request.Address, address, sizeof request.Address);
    request.Zone = zone;
    if (::send(fd_, &request, sizeof request, MSG_NOSIGNAL | MSG_DONTWAIT) != static_cast<ssize_t>(sizeof request))
      return false;
    out_[request.Sequence] = Out{run, ticket};
    return true;
  }

  // Records the outcomes of the answers that came; delivers nothing.
  void ReadAnswers() {
    for (;;) {
      echohelper::Answer answer;
      const ssize_t size = ::recv(fd_, &answer, sizeof answer, MSG_DONTWAIT);
      if (size < 0 && errno == EINTR) continue;
      if (size < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (size <= 0) {
        // The helper has ended: nothing more will come back.
        HelperGone();
        return;
      }
      if (size != static_cast<ssize_t>(sizeof answer)) continue;
      const auto found = out_.find(answer.Sequence);
      if (found == out_.end()) continue;
      const Out out = found->second;
      out_.erase(found);
      if (out.Run == nullptr) continue;
      EchoOutcome outcome;
      if (answer.What == echohelper::Status::Answered) {
        outcome.Answered = true;
        outcome.DataSize = answer.DataSize;
        outcome.RoundTripTime = answer.RoundTripTime;
        outcome.Ttl = answer.Ttl;
      }
      service_.Record(out.Ticket, outcome);
    }
  }

 private:
  struct Out {
    EchoHandle Run;  // null once the run closed
    std::uint64_t Ticket;
  };
  struct Run {
    std::unique_ptr<char> Token;  // what makes the handle unique
    IpFamily Family;
  };

  std::uint16_t NextSequence() { return NextFreeSequence(lastSequence_, out_); }

  void HelperGone() {
    gone_ = true;
    notifier_->setEnabled(false);
    for (const auto& [sequence, out] : out_)
      if (out.Run != nullptr) service_.Record(out.Ticket, EchoOutcome{});
    out_.clear();
  }

  DatagramEchoService& service_;
  int fd_;
  bool gone_ = false;
  std::uint16_t lastSequence_ = 0;
  std::map<std::uint16_t, Out> out_;
  std::map<EchoHandle, Run> runs_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

DatagramEchoService::DatagramEchoService(EchoSocketChoice choice, EchoHelperLink echoHelper)
    : choice_(choice), echoHelper_(std::move(echoHelper.Channel)), helperIpv6_(echoHelper.Ipv6) {}

DatagramEchoService::~DatagramEchoService() {
  Stop();
  helper_.reset();
}

EchoStartReport DatagramEchoService::Start() {
  Stop();
  EchoStartReport report;
  // A delivery may stop or destroy the service: nothing of it is touched after the ledger's.
  // Nothing re-arms on Linux, so the collect need not say what is still owed.
  delivery_ = std::make_unique<UiDelivery>([this] {
    ledger_->Deliver();
    return false;
  });
  ledger_ = std::make_unique<EchoLedger>(*delivery_);

  bool refused = true;
  auto tryKind = [&](EchoSocketKind kind) {
    if (kind_) return;
    if (OpenEchoSocket(kind)) {
      kind_ = kind;
    } else if (!Refused(errno)) {
      refused = false;
    }
  };
  if (choice_ != EchoSocketChoice::RawOnly) tryKind(EchoSocketKind::Datagram);
  if (choice_ != EchoSocketChoice::DatagramOnly && echoHelper_ && !kind_) {
    if (!helper_) helper_ = std::make_unique<HelperChannel>(*this, echoHelper_.get());
    kind_ = EchoSocketKind::Helper;
  } else if (choice_ != EchoSocketChoice::DatagramOnly) {
    tryKind(EchoSocketKind::Raw);
  }
  if (!kind_) report.Missing.emplace_back(refused ? kEchoSocketPermissionMissing : kEchoSocketMissing);
  // IPv6 goes by ICMPv6 datagram sockets with the datagram kind (a kernel without IPv6 refuses
  // them, EAFNOSUPPORT), and by the helper's ICMPv6 raw socket with the helper.
  if (kind_ == EchoSocketKind::Datagram)
    ipv6_ = static_cast<bool>(OpenEchoSocketV6());
  else
    ipv6_ = kind_ == EchoSocketKind::Helper && helperIpv6_;
  return report;
}

void DatagramEchoService::Stop() {
  // The sockets go first: nothing reads for them any more. The helper's pair stays open.
  sockets_.clear();
  if (helper_) helper_->Orphan();
  delivery_.reset();  // with it any delivery already asked for
  ledger_.reset();    // and every completion still owed
  kind_.reset();
  ipv6_ = false;
}

bool DatagramEchoService::Ready() const { return Started() && kind_.has_value(); }

bool DatagramEchoService::ProvidesIpv6() const { return Ready() && ipv6_; }

EchoHandle DatagramEchoService::OpenIpv6() {
  if (!ProvidesIpv6()) return nullptr;
  if (*kind_ == EchoSocketKind::Helper) return helper_->OpenRun(IpFamily::V6);
  UniqueFd fd = OpenEchoSocketV6();
  if (!fd) return nullptr;
  auto socket = std::make_unique<EchoSocket>(*this, std::move(fd), EchoSocketKind::Datagram, IpFamily::V6);
  const EchoHandle handle = socket.get();
  sockets_.emplace(handle, std::move(socket));
  return handle;
}

EchoHandle DatagramEchoService::Open() {
  if (!Ready()) return nullptr;
  if (*kind_ == EchoSocketKind::Helper) return helper_->OpenRun(IpFamily::V4);
  UniqueFd fd = OpenEchoSocket(*kind_);
  if (!fd) return nullptr;
  auto socket = std::make_unique<EchoSocket>(*this, std::move(fd), *kind_);
  const EchoHandle handle = socket.get();
  sockets_.emplace(handle, std::move(socket));
  return handle;
}

void DatagramEchoService::Close(EchoHandle handle) {
  if (handle == nullptr) return;
  sockets_.erase(handle);
  if (helper_) helper_->CloseRun(handle);
  if (ledger_) ledger_->Forget(handle);
}

void DatagramEchoService::Send(EchoHandle handle, const IpAddress& address, std::uint16_t packetSize,
                               std::uint32_t timeout, Completion done) {
  // Not started or already stopped: there is nobody to deliver to.
  if (!Started()) return;
  const EchoLedger::Ticket ticket = ledger_->Owe(handle, std::move(done));
  if (helper_ && helper_->HasRun(handle)) {
    // A run takes addresses of the family it was opened for, as a socket of its own does. The
    // helper takes an IPv4 address as its 4 bytes in network order (the rest zero), an IPv6
    // address as its 16 bytes and its zone.
    if (address.Family() != helper_->RunFamily(handle)) {
      FinishLater(ticket, EchoOutcome{});
      return;
    }
    std::uint8_t bytes[16] = {};
    std::uint8_t family = echohelper::kFamilyIpv4;
    std::uint32_t zone = 0;
    if (address.Family() == IpFamily::V6) {
      std::memcpy(bytes, address.Ipv6Octets().data(), sizeof bytes);
      family = echohelper::kFamilyIpv6;
      zone = address.Ipv6Zone();
    } else {
      const std::uint32_t ipv4 = address.Ipv4NetworkOrder();
      std::memcpy(bytes, &ipv4, sizeof ipv4);
    }
    if (!helper_->Send(handle, ticket, family, bytes, zone, packetSize, timeout))
      FinishLater(ticket, EchoOutcome{});  // as a send the platform refused
    return;
  }
  const auto socket = sockets_.find(handle);
  if (socket == sockets_.end()) {
    FinishLater(ticket, EchoOutcome{});  // no socket: as a send the platform refused
    return;
  }
  socket->second->Send(ticket, address, packetSize, timeout);
}

void DatagramEchoService::DeliverArrived() {
  // Reading only records: no socket is closed while the loop runs.
  Deliver([this] {
    if (helper_) helper_->ReadAnswers();
    for (const auto& [handle, socket] : sockets_) socket->ReadArrived();
  });
}

void DatagramEchoService::Record(std::uint64_t ticket, const EchoOutcome& outcome) {
  if (ledger_) ledger_->Put(ticket, outcome);
}

// Recorded as any outcome: the ledger asks the way back for the delivery.
void DatagramEchoService::FinishLater(std::uint64_t ticket, const EchoOutcome& outcome) { Record(ticket, outcome); }

void DatagramEchoService::Deliver(const std::function<void()>& read) noexcept {
  if (delivery_) delivery_->Run(read);
}

}  // namespace tessik::posix

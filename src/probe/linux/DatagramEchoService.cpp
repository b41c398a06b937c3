#include "probe/linux/DatagramEchoService.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <linux/icmpv6.h>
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

namespace tessik::posix {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kIcmpHeaderSize = 8;
constexpr std::uint8_t kEchoReply = ICMP_ECHOREPLY;
constexpr std::uint8_t kEchoRequest = ICMP_ECHO;
constexpr std::uint8_t kEchoReplyV6 = ICMPV6_ECHO_REPLY;
constexpr std::uint8_t kEchoRequestV6 = ICMPV6_ECHO_REQUEST;
constexpr std::uint8_t kPayloadByte = 0x41;
// The largest IP datagram, header included: no reply can be longer.
constexpr std::size_t kReceiveSize = 65535;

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
    filter.data = ~(1u << kEchoReply);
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

// The Internet checksum (RFC 1071) of the ICMP message; the kernel makes it for datagram
// sockets, a raw socket sends what it is given.
std::uint16_t InternetChecksum(const std::uint8_t* data, std::size_t size) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2) sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
  if (size % 2 != 0) sum += static_cast<std::uint32_t>(data[size - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

std::uint16_t ReadBig16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] << 8 | at[1]); }

void WriteBig16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value & 0xFF);
}

// Identifiers of raw sockets: the kernel gives each datagram socket one of its own, raw
// sockets share the host's replies and tell theirs apart by it.
std::uint16_t NextRawIdentifier() {
  static std::atomic<std::uint16_t> next{static_cast<std::uint16_t>(::getpid())};
  return next.fetch_add(1);
}

// Whole milliseconds, rounded down, as the platform's round-trip times are given.
std::uint32_t WholeMilliseconds(Clock::duration elapsed) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  if (ms < 0) return 0;
  return ms > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(ms);
}

// A timer's wait for `left`, rounded up so that it never ends early, within QTimer's range.
int TimerWait(Clock::duration left) {
  if (left <= Clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Reads every datagram queued on `fd`, handing each to `reply(data, size, ttl, arrived)`;
// returns the number read.
template <class OnReply>
int ReadReplies(int fd, std::vector<std::uint8_t>& buffer, OnReply&& reply) {
  int read = 0;
  // A pending socket error is reported once by recvmsg and then cleared: read on past it.
  for (int failures = 0; failures < 4;) {
    alignas(cmsghdr) std::uint8_t control[CMSG_SPACE(sizeof(int)) * 4];
    iovec io{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t size = ::recvmsg(fd, &message, MSG_DONTWAIT);
    const Clock::time_point arrived = Clock::now();
    if (size < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return read;
      if (errno != EINTR) ++failures;
      continue;
    }
    ++read;
    if ((message.msg_flags & MSG_TRUNC) != 0) continue;
    int ttl = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      const bool ipv4Ttl = c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL;
      const bool ipv6HopLimit = c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT;
      if ((ipv4Ttl || ipv6HopLimit) && c->cmsg_len >= CMSG_LEN(sizeof(int))) std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
    }
    reply(buffer.data(), static_cast<std::size_t>(size), ttl, arrived);
  }
  return read;
}

// Reads the error queue of `fd`, handing the start of each request an ICMP error was about
// (its ICMP header on both kinds) to `error(data, size)`.
template <class OnError>
void ReadErrors(int fd, OnError&& error) {
  for (;;) {
    std::uint8_t offending[64];
    alignas(cmsghdr) std::uint8_t control[512];
    iovec io{offending, sizeof offending};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t size = ::recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (size < 0) {
      if (errno == EINTR) continue;
      return;
    }
    error(offending, static_cast<std::size_t>(size));
  }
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
    receive_.resize(kReceiveSize);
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
    std::vector<std::uint8_t> packet(kIcmpHeaderSize + packetSize, kPayloadByte);
    packet[0] = family_ == IpFamily::V6 ? kEchoRequestV6 : kEchoRequest;
    packet[1] = 0;
    WriteBig16(&packet[2], 0);
    WriteBig16(&packet[4], identifier_);  // a datagram socket puts its own here
    WriteBig16(&packet[6], sequence);
    if (kind_ == EchoSocketKind::Raw) WriteBig16(&packet[2], InternetChecksum(packet.data(), packet.size()));

    sockaddr_storage to{};
    socklen_t toSize = 0;
    if (family_ == IpFamily::V6) {
      sockaddr_in6 to6{};
      to6.sin6_family = AF_INET6;
      std::memcpy(&to6.sin6_addr, address.Ipv6Octets().data(), sizeof to6.sin6_addr);
      to6.sin6_scope_id = address.Ipv6Zone();
      std::memcpy(&to, &to6, sizeof to6);
      toSize = sizeof to6;
    } else {
      sockaddr_in to4{};
      to4.sin_family = AF_INET;
      to4.sin_addr.s_addr = address.Ipv4NetworkOrder();
      std::memcpy(&to, &to4, sizeof to4);
      toSize = sizeof to4;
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
    if (kind_ == EchoSocketKind::Raw) {
      // The IP header comes first on a raw socket.
      if (size < 20) return;
      const std::size_t header = static_cast<std::size_t>(data[0] & 0x0F) * 4;
      if (header < 20 || size < header) return;
      if (ttl < 0) ttl = data[8];
      data += header;
      size -= header;
    }
    const std::uint8_t replyType = family_ == IpFamily::V6 ? kEchoReplyV6 : kEchoReply;
    if (size < kIcmpHeaderSize || data[0] != replyType || data[1] != 0) return;
    if (kind_ == EchoSocketKind::Raw && ReadBig16(&data[4]) != identifier_) return;
    const auto found = pending_.find(ReadBig16(&data[6]));
    if (found == pending_.end()) return;  // a late reply, or another exchange's
    EchoOutcome outcome;
    outcome.Answered = true;
    outcome.DataSize = static_cast<std::uint16_t>(size - kIcmpHeaderSize);
    outcome.RoundTripTime = WholeMilliseconds(arrived - found->second.Sent);
    outcome.Ttl = static_cast<std::uint8_t>(ttl < 0 ? 0 : ttl);
    const std::uint64_t ticket = found->second.Ticket;
    pending_.erase(found);
    service_.Record(ticket, outcome);
  }

  // The request an ICMP error was about ends as not answered.
  void Error(const std::uint8_t* offending, std::size_t size) {
    const std::uint8_t requestType = family_ == IpFamily::V6 ? kEchoRequestV6 : kEchoRequest;
    if (size < kIcmpHeaderSize || offending[0] != requestType) return;
    if (kind_ == EchoSocketKind::Raw && ReadBig16(&offending[4]) != identifier_) return;
    const auto found = pending_.find(ReadBig16(&offending[6]));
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

  std::uint16_t NextSequence() {
    // Only a sequence number still waiting for its reply is skipped: 65,536 exchanges
    // never wait at once.
    do {
      ++lastSequence_;
    } while (pending_.count(lastSequence_) != 0);
    return lastSequence_;
  }

  void ReadAll() {
    // The notifier fires as long as anything is queued: errors that came with replies are
    // read at its next turn, so the common case costs no call on an empty error queue.
    const auto reply = [this](const std::uint8_t* data, std::size_t size, int ttl, Clock::time_point arrived) {
      Reply(data, size, ttl, arrived);
    };
    if (ReadReplies(fd_, receive_, reply) == 0)
      ReadErrors(fd_, [this](const std::uint8_t* data, std::size_t size) { Error(data, size); });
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

  std::uint16_t NextSequence() {
    do {
      ++lastSequence_;
    } while (out_.count(lastSequence_) != 0);
    return lastSequence_;
  }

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

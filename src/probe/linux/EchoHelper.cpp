#include "probe/linux/EchoHelper.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/icmp.h>
#include <linux/seccomp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "probe/linux/EchoHelperProtocol.h"
#include "probe/linux/IcmpMessage.h"

namespace tessik::posix {

namespace {

namespace wire = echohelper;
using Clock = std::chrono::steady_clock;

void SetOption(int fd, int level, int name, const void* value, socklen_t size, bool& ok) {
  if (::setsockopt(fd, level, name, value, size) != 0) ok = false;
}

// The IPv4 raw socket lets through only echo replies (every ICMP message of the host comes to
// a raw socket, our own loopback requests among them); errors come on the error queue.
UniqueFd OpenIpv4() {
  UniqueFd fd(::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP));
  if (!fd) return fd;
  const int on = 1;
  icmp_filter filter{};
  filter.data = ~(1u << ICMP_ECHOREPLY);
  bool ok = true;
  SetOption(fd.get(), IPPROTO_IP, IP_RECVTTL, &on, sizeof on, ok);
  SetOption(fd.get(), IPPROTO_IP, IP_RECVERR, &on, sizeof on, ok);
  SetOption(fd.get(), SOL_RAW, ICMP_FILTER, &filter, sizeof filter, ok);
  return ok ? std::move(fd) : UniqueFd();
}

// The same for ICMPv6, whose checksum the kernel always makes; the hop limit comes with each
// reply.
UniqueFd OpenIpv6() {
  UniqueFd fd(::socket(AF_INET6, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMPV6));
  if (!fd) return fd;
  const int on = 1;
  icmp6_filter filter{};
  ICMP6_FILTER_SETBLOCKALL(&filter);
  ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &filter);
  bool ok = true;
  SetOption(fd.get(), IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on, ok);
  SetOption(fd.get(), IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on, ok);
  SetOption(fd.get(), IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter, ok);
  return ok ? std::move(fd) : UniqueFd();
}

IcmpVersion VersionOf(std::uint8_t family) {
  return family == wire::kFamilyIpv4 ? IcmpVersion::V4 : IcmpVersion::V6;
}

// Everything but `keep` closed: the helper holds no descriptor it was not given.
void CloseAllBut(std::vector<int> keep) {
  keep.erase(std::remove(keep.begin(), keep.end(), -1), keep.end());
  std::sort(keep.begin(), keep.end());
  unsigned first = 0;
  bool ranges = true;
  for (std::size_t i = 0; i <= keep.size() && ranges; ++i) {
    const unsigned last = i < keep.size() ? static_cast<unsigned>(keep[i]) : ~0u;
    if (last > first) ranges = ::syscall(SYS_close_range, first, last - 1, 0) == 0;
    first = last + 1;
  }
  if (ranges) return;
  // Kernels before 5.9: one by one, as far as the limit goes.
  rlimit limit{};
  long end = 65535;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    end = std::min<long>(static_cast<long>(limit.rlim_cur), 1 << 20);
  for (int fd = 0; fd <= end; ++fd)
    if (!std::binary_search(keep.begin(), keep.end(), fd)) ::close(fd);
}

// Only the calls serving needs: the sockets' reads and writes, the wait, the clock, memory and
// the end. Anything else (opening a socket or a file, exec, ptrace, changing a socket's
// options) fails with EPERM. Installed where the architecture is known; it never grants.
bool FilterSystemCalls() {
#if defined(__x86_64__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
#if defined(__x86_64__) || defined(__aarch64__)
  static const int allowed[] = {
      SYS_read,        SYS_write,         SYS_recvmsg,   SYS_recvfrom, SYS_sendto,  SYS_sendmsg,
      SYS_ppoll,       SYS_clock_gettime, SYS_brk,       SYS_mmap,     SYS_munmap,  SYS_mremap,
      SYS_madvise,     SYS_futex,         SYS_close,     SYS_exit,     SYS_exit_group,
      SYS_rt_sigreturn, SYS_restart_syscall,
#if defined(__x86_64__)
      SYS_poll,
#endif
  };
  std::vector<sock_filter> program;
  program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0));
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
  program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  for (const int call : allowed) {
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)));
  sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) == 0;
#endif
}

class Server {
 public:
  Server(int channel, int ipv4, int ipv6, std::uint16_t identifier)
      : channel_(channel), ipv4_(ipv4), ipv6_(ipv6), identifier_(identifier) {
    receive_.resize(kIcmpReceiveSize);
  }

  void Run() {
    for (;;) {
      pollfd fds[3] = {{channel_, POLLIN, 0}, {ipv4_, POLLIN, 0}, {ipv6_, POLLIN, 0}};
      const int ready = ::poll(fds, ipv6_ >= 0 ? 3 : 2, Wait());
      if (ready < 0 && errno != EINTR) return;
      if (ready > 0 && (fds[1].revents & (POLLIN | POLLERR)) != 0) ReadSocket(wire::kFamilyIpv4);
      if (ready > 0 && ipv6_ >= 0 && (fds[2].revents & (POLLIN | POLLERR)) != 0) ReadSocket(wire::kFamilyIpv6);
      if (ready > 0 && fds[0].revents != 0 && !ReadRequests()) return;
      Expire();
    }
  }

 private:
  struct Pending {
    std::uint8_t Family;
    Clock::time_point Sent;
    Clock::time_point Deadline;
  };

  int Wait() const {
    if (pending_.empty()) return -1;
    Clock::time_point earliest = Clock::time_point::max();
    for (const auto& [sequence, echo] : pending_) earliest = std::min(earliest, echo.Deadline);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest - Clock::now()).count();
    return left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
  }

  void Answer(const wire::Answer& answer) const {
    ::send(channel_, &answer, sizeof answer, MSG_NOSIGNAL | MSG_DONTWAIT);
  }

  void Finish(std::uint16_t sequence, wire::Status status) {
    pending_.erase(sequence);
    wire::Answer answer;
    answer.Sequence = sequence;
    answer.What = status;
    Answer(answer);
  }

  // False when the program's end is closed.
  bool ReadRequests() {
    for (;;) {
      std::uint8_t bytes[sizeof(wire::Request) + 1];
      const ssize_t size = ::recv(channel_, bytes, sizeof bytes, MSG_DONTWAIT);
      if (size < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      // An empty message reads as the end does: the hang-up tells them apart.
      if (size == 0 && Closed()) return false;
      Handle(bytes, static_cast<std::size_t>(size));
    }
  }

  bool Closed() const {
    pollfd end{channel_, POLLRDHUP, 0};
    return ::poll(&end, 1, 0) < 0 || (end.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
  }

  void Handle(const std::uint8_t* bytes, std::size_t size) {
    wire::Request request;
    if (size != sizeof request) {
      wire::Answer refused;
      if (size >= offsetof(wire::Request, Sequence) + sizeof request.Sequence)
        std::memcpy(&refused.Sequence, bytes + offsetof(wire::Request, Sequence), sizeof refused.Sequence);
      Answer(refused);
      return;
    }
    std::memcpy(&request, bytes, sizeof request);
    const bool ipv4 = request.Family == wire::kFamilyIpv4;
    bool wellFormed = request.Kind == wire::kEchoRequest && request.Reserved == 0 &&
                      (ipv4 ? request.Zone == 0 : request.Family == wire::kFamilyIpv6);
    if (ipv4)
      for (std::size_t i = 4; i < sizeof request.Address; ++i) wellFormed = wellFormed && request.Address[i] == 0;
    wire::Answer answer;
    answer.Sequence = request.Sequence;
    if (!wellFormed || pending_.count(request.Sequence) != 0 || pending_.size() >= wire::kMaxOutstanding) {
      Answer(answer);
      return;
    }
    const int fd = ipv4 ? ipv4_ : ipv6_;
    if (fd < 0) {
      answer.What = wire::Status::FamilyUnavailable;
      Answer(answer);
      return;
    }
    const IcmpVersion version = VersionOf(request.Family);
    // The kernel makes the ICMPv6 checksum.
    const std::vector<std::uint8_t> packet =
        EchoRequestMessage(version, identifier_, request.Sequence, request.Size, /*checksummed=*/ipv4);
    sockaddr_storage to{};
    const socklen_t toSize = EchoDestination(version, request.Address, request.Zone, to);
    const Clock::time_point sent = Clock::now();
    const ssize_t written = ::sendto(fd, packet.data(), packet.size(), MSG_DONTWAIT,
                                     reinterpret_cast<const sockaddr*>(&to), toSize);
    if (written != static_cast<ssize_t>(packet.size())) {
      // Too large, no route, a full send buffer, a filter: nothing will come back.
      answer.What = wire::Status::Failed;
      Answer(answer);
      return;
    }
    pending_[request.Sequence] = Pending{request.Family, sent, sent + std::chrono::milliseconds(request.Timeout)};
  }

  // Every reply and error queued on the family's socket.
  void ReadSocket(std::uint8_t family) {
    const int fd = family == wire::kFamilyIpv4 ? ipv4_ : ipv6_;
    ReadEchoReplies(fd, receive_, [&](const std::uint8_t* data, std::size_t size, int ttl, Clock::time_point arrived) {
      Reply(family, data, size, ttl, arrived);
    });
    ReadEchoErrors(fd, [&](const std::uint8_t* data, std::size_t size) { Error(family, data, size); });
  }

  void Reply(std::uint8_t family, const std::uint8_t* data, std::size_t size, int ttl, Clock::time_point arrived) {
    // The IP header comes first on an IPv4 raw socket.
    const auto reply = ReadEchoReply(VersionOf(family), data, size, family == wire::kFamilyIpv4, ttl);
    if (!reply || reply->Header.Identifier != identifier_) return;  // another program's
    const auto found = pending_.find(reply->Header.Sequence);
    if (found == pending_.end() || found->second.Family != family) return;  // late, or never asked
    wire::Answer answer;
    answer.Sequence = found->first;
    answer.What = wire::Status::Answered;
    answer.Ttl = reply->Ttl;
    answer.DataSize = reply->DataSize;
    answer.RoundTripTime = WholeMilliseconds(arrived - found->second.Sent);
    pending_.erase(found);
    Answer(answer);
  }

  // The request an ICMP error was about ends as failed.
  void Error(std::uint8_t family, const std::uint8_t* data, std::size_t size) {
    const auto request = ReadOffendingRequest(VersionOf(family), data, size);
    if (!request || request->Identifier != identifier_) return;
    const auto found = pending_.find(request->Sequence);
    if (found != pending_.end() && found->second.Family == family) Finish(found->first, wire::Status::Failed);
  }

  void Expire() {
    if (pending_.empty()) return;
    // A reply that arrived and was not read yet counts.
    ReadSocket(wire::kFamilyIpv4);
    if (ipv6_ >= 0) ReadSocket(wire::kFamilyIpv6);
    const Clock::time_point now = Clock::now();
    std::vector<std::uint16_t> expired;
    for (const auto& [sequence, echo] : pending_)
      if (echo.Deadline <= now) expired.push_back(sequence);
    for (const std::uint16_t sequence : expired) Finish(sequence, wire::Status::TimedOut);
  }

  int channel_;
  int ipv4_;
  int ipv6_;
  std::uint16_t identifier_;
  std::map<std::uint16_t, Pending> pending_;
  std::vector<std::uint8_t> receive_;
};

[[noreturn]] void Serve(UniqueFd channel, EchoHelperSockets sockets) {
  const int ipv4 = sockets.Ipv4.release();
  const int ipv6 = sockets.Ipv6.release();
  const int pair = channel.release();
  CloseAllBut({pair, ipv4, ipv6});
  ::clearenv();
  // Nobody traces the helper or takes its descriptors through /proc, nor does an exec gain
  // anything (the start set no-new-privileges already; this holds for a test's helper too).
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0 || ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) ::_exit(126);
  // What ps and top show for it, beside the program.
  ::prctl(PR_SET_NAME, "tessik-echo", 0, 0, 0);
  // The helper's identifier in its echoes: its process id, read while the filter allows it.
  const auto identifier = static_cast<std::uint16_t>(::getpid());
  if (!FilterSystemCalls()) ::_exit(126);
  Server(pair, ipv4, ipv6, identifier).Run();
  ::_exit(0);
}

}  // namespace

EchoHelperSockets OpenEchoHelperSockets() {
  EchoHelperSockets sockets;
  sockets.Ipv4 = OpenIpv4();
  if (sockets.Ipv4) sockets.Ipv6 = OpenIpv6();
  return sockets;
}

EchoHelperLink StartEchoHelper(EchoHelperSockets sockets, const std::function<void()>& beforeServing) {
  if (!sockets.Ipv4) return {};
  const bool ipv6 = static_cast<bool>(sockets.Ipv6);
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return {};
  UniqueFd program(pair[0]);
  UniqueFd helper(pair[1]);
  const pid_t child = ::fork();
  if (child < 0) return {};
  if (child == 0) {
    program.reset();
    try {
      if (beforeServing) beforeServing();
    } catch (...) {
      ::_exit(127);
    }
    Serve(std::move(helper), std::move(sockets));
  }
  // The raw sockets stay in the helper only.
  return EchoHelperLink{std::move(program), ipv6};
}

}  // namespace tessik::posix

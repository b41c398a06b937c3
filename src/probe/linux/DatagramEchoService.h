#pragma once
// The echo service of the Linux edition, on ICMP datagram sockets
// (socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP)), which Linux lets every group named in
// net.ipv4.ping_group_range open without privileges. Where that range leaves the user out,
// the raw ICMP sockets of the program's echo helper are used instead (probe/linux/EchoHelper.h:
// a process of its own that the start forked while it had the right, CAP_NET_RAW, for a binary
// given the capability or run by root); the program asks it for one echo at a time over their
// socket pair and holds no raw socket itself. Without a helper, a raw socket per run is opened
// where the process may still open one (a test's process with the right).
//
// Everything runs on the thread that started the service, on its Qt event loop: a socket
// notifier reads the replies and errors, one precise timer per socket ends the exchanges
// whose Timeout has passed, and each runs the completions of what it found when it is done;
// an exchange that fails at its send completes through a queued call. No thread waits for a
// reply.
//
// The echo service's operations on Linux:
//   Start  finds which socket kind may be opened (NetworkStartFailed never: there is no
//          library to start; Missing names the permission when neither kind opens)
//   Stop   closes every socket
//   Open   one socket per run (OpenIpv6 an ICMPv6 datagram socket, where Start could open
//          one; with the helper, a handle of the run's);  Close  closes it
//   Send   sendto of an ICMP (ICMPv6) echo request to the address, or the request to the
//          helper; the reply, an ICMP error or the Timeout ends it; replies matched by
//          identifier and sequence number

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "base/UniqueFd.h"
#include "base/linux/UiDelivery.h"
#include "probe/EchoLedger.h"
#include "probe/EchoService.h"
#include "probe/linux/EchoHelper.h"

class QObject;
class QSocketNotifier;

namespace tessik::posix {

// The socket kind exchanges go through.
enum class EchoSocketKind {
  Datagram,  // SOCK_DGRAM: the kernel sets the identifier, the checksum, and routes replies
  Raw,       // SOCK_RAW: the identifier and checksum are ours, the IP header comes along
  Helper,    // the echo helper's SOCK_RAW: it makes the messages and reports the outcomes
};

// Which kinds the service may use; the first that opens at Start is kept.
enum class EchoSocketChoice {
  DatagramOrRaw,  // the program's choice
  DatagramOnly,
  RawOnly,
};

// What Start names as missing when neither kind may be opened.
inline constexpr const char* kEchoSocketPermissionMissing =
    "ICMP 套接字权限（net.ipv4.ping_group_range 或 CAP_NET_RAW）";
// ... and when the platform refused for another reason than permission.
inline constexpr const char* kEchoSocketMissing = "ICMP 套接字";

class DatagramEchoService final : public EchoService {
 public:
  // `echoHelper`: the program's end of the echo helper's socket pair, and whether the helper
  // serves IPv6; used when the datagram kind is refused (a raw kind of choice).
  explicit DatagramEchoService(EchoSocketChoice choice = EchoSocketChoice::DatagramOrRaw, EchoHelperLink echoHelper = {});
  ~DatagramEchoService() override;
  DatagramEchoService(const DatagramEchoService&) = delete;
  DatagramEchoService& operator=(const DatagramEchoService&) = delete;

  // Finds which socket kind opens (one is opened and closed again). Must run on the thread
  // whose event loop delivers the completions.
  EchoStartReport Start() override;
  // Closes every socket; completions still owed never run.
  void Stop() override;
  bool Ready() const override;

  // One socket for the run; nullptr when it could not be opened (its exchanges then
  // complete as not answered).
  EchoHandle Open() override;
  // ICMPv6 goes by the datagram kind's ICMPv6 sockets, or by the helper's ICMPv6 raw socket
  // where the start could open one; a raw socket of this process's own (a test's) has none.
  bool ProvidesIpv6() const override;
  EchoHandle OpenIpv6() override;
  // Closes the socket: its exchanges' completions never run, and its late replies cannot
  // arrive anywhere.
  void Close(EchoHandle handle) override;
  void Send(EchoHandle handle, const IpAddress& address, std::uint16_t packetSize,
            std::uint32_t timeout, Completion done) override;
  // Reads every socket's replies and errors now, without waiting, and runs the completions
  // of what arrived, and of the sends that failed, instead of at the notifier's next turn.
  void DeliverArrived() override;

  // The kind chosen at Start; none before it, after Stop, or when neither opened.
  std::optional<EchoSocketKind> Kind() const { return kind_; }

 private:
  class EchoSocket;
  class HelperChannel;

  // An exchange's outcome, for the next delivery, which the ledger asks the way back for. A
  // socket's handlers deliver at once when they are done (the delivery asked for then finds
  // nothing); Send must not, and leaves it to the way back (FinishLater).
  void Record(std::uint64_t ticket, const EchoOutcome& outcome);
  void FinishLater(std::uint64_t ticket, const EchoOutcome& outcome);
  // Runs `read` (a handler's reading), then the completions of the outcomes recorded so far
  // (the ledger's delivery), inside the way back's one guard. A completion may close
  // handles, stop or destroy the service.
  void Deliver(const std::function<void()>& read = {}) noexcept;
  bool Started() const { return delivery_ != nullptr; }

  EchoSocketChoice choice_;
  std::optional<EchoSocketKind> kind_;
  bool ipv6_ = false;  // at Start: an ICMPv6 datagram socket opened, or the helper serves IPv6
  // Started, and not stopped since: the exchanges' bookkeeping, and the way back that the
  // deliveries come by (dropped with it).
  std::unique_ptr<EchoLedger> ledger_;
  std::unique_ptr<UiDelivery> delivery_;
  UniqueFd echoHelper_;
  bool helperIpv6_;
  // On the helper's socket pair from the first Start to the end: the requests still out are
  // the pair's, whether or not their runs or the service's start still wait for them.
  std::unique_ptr<HelperChannel> helper_;
  std::map<EchoHandle, std::unique_ptr<EchoSocket>> sockets_;
};

}  // namespace tessik::posix

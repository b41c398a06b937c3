// The echo ledger's cases (tests/unit/probe/EchoLedgerCases.h) on the Linux service, against
// loopback inside the test's own network namespace: 127.0.0.1 answers, 127.0.0.2 never does.

#include <arpa/inet.h>

#include <chrono>
#include <memory>

#include "EventLoop.h"
#include "probe/EchoLedgerCases.h"
#include "probe/linux/DatagramEchoService.h"

namespace tessik {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kSilentTimeoutMs = 300;

class DatagramServiceDriver {
 public:
  void Start() {
    ASSERT_TRUE(testing::InIcmpTestNamespace()) << "run through scripts/icmp-netns-run.sh";
    service_ = std::make_unique<posix::DatagramEchoService>();
    ASSERT_TRUE(service_->Start().Missing.empty());
  }
  void Stop() { service_->Stop(); }
  EchoHandle Open() { return service_->Open(); }
  void Close(EchoHandle handle) { service_->Close(handle); }
  void SendAnswered(EchoHandle handle, EchoService::Completion done) {
    service_->Send(handle, IpAddress::Ipv4(::inet_addr("127.0.0.1")), 32, 4000, std::move(done));
  }
  void SendUnanswered(EchoHandle handle, EchoService::Completion done) {
    service_->Send(handle, IpAddress::Ipv4(::inet_addr("127.0.0.2")), 32, kSilentTimeoutMs, std::move(done));
  }
  // Past the silent exchanges' timeout: every exchange out has ended by then.
  void Settle() { testing::RunEventsFor(std::chrono::milliseconds(kSilentTimeoutMs) + 700ms); }

 private:
  std::unique_ptr<posix::DatagramEchoService> service_;
};

}  // namespace

namespace ledger {
INSTANTIATE_TYPED_TEST_SUITE_P(DatagramEchoService, EchoLedgerTest, ::testing::Types<DatagramServiceDriver>);
}  // namespace ledger
}  // namespace tessik

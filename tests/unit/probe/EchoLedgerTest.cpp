// The echo ledger's cases (EchoLedgerCases.h) on the Windows service's working part, the
// engine on icmp.dll, against the fake icmp.dll; tests/linux runs the same cases on the
// Linux service.

#include <memory>
#include <vector>

#include "probe/EchoLedgerCases.h"
#include "probe/FakeIcmp.h"
#include "probe/win32/EchoEngine.h"

namespace tessik {
namespace {

// The fake platform answers in the order the cases ask for: the answered exchanges first,
// then those that run to their timeout; each wake-up is a delivery from the message loop.
class IcmpEngineDriver {
 public:
  void Start() {
    g_icmp = FakeIcmp{};
    ledger_ = std::make_shared<EchoLedger>(wayBack_);
    engine_ = std::make_unique<EchoEngine>(FakeEntry(), ledger_);
  }
  ~IcmpEngineDriver() {
    engine_.reset();
    // Whatever is still pending, the platform completes in the end.
    for (std::size_t i = 0; i < g_icmp.Sends.size(); ++i)
      if (!g_icmp.Sends[i].Completed) CompleteSend(i, 0, 0, {});
  }
  void Stop() { engine_.reset(); }
  EchoHandle Open() { return engine_->Open(); }
  void Close(EchoHandle handle) {
    if (engine_) engine_->Close(handle);
  }
  void SendAnswered(EchoHandle handle, EchoService::Completion done) { Send(handle, true, std::move(done)); }
  void SendUnanswered(EchoHandle handle, EchoService::Completion done) { Send(handle, false, std::move(done)); }
  void Settle() {
    for (;;) {
      bool completed = false;
      for (bool answered : {true, false}) {
        for (std::size_t i = 0; i < g_icmp.Sends.size(); ++i) {
          if (g_icmp.Sends[i].Completed || answers_[i] != answered) continue;
          CompleteSend(i, 0, answered ? 1 : 0, answered ? std::vector<EchoReplyRecord>{Answer(32)}
                                                        : std::vector<EchoReplyRecord>{});
          completed = true;
        }
      }
      if (woken_ && engine_) {
        woken_ = false;
        const std::shared_ptr<EchoLedger> ledger = ledger_;  // a completion may stop the engine
        engine_->DeliverFinished();
        continue;
      }
      if (!completed) return;
    }
  }

 private:
  void Send(EchoHandle handle, bool answered, EchoService::Completion done) {
    answers_.push_back(answered);
    engine_->Send({handle, kLoopback, 32, 4000}, std::move(done));
  }

  bool woken_ = false;
  ScriptedWayBack wayBack_{[this] { return woken_ = true; }};
  std::shared_ptr<EchoLedger> ledger_;
  std::unique_ptr<EchoEngine> engine_;
  std::vector<bool> answers_;  // by send, as the fake saw them
};

}  // namespace

namespace ledger {
INSTANTIATE_TYPED_TEST_SUITE_P(IcmpEngine, EchoLedgerTest, ::testing::Types<IcmpEngineDriver>);
}  // namespace ledger
}  // namespace tessik

// The echo service's working part against the fake icmp.dll: outcomes through the wake, close, stop.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "probe/win32/EchoEngine.h"
#include "probe/FakeIcmp.h"

namespace tessik {
namespace {


class EchoEngineTest : public EchoFixture {
 protected:
  void SetUp() override {
    EchoFixture::SetUp();
    ledger_ = std::make_shared<EchoLedger>(wayBack_);
    engine_ = std::make_unique<EchoEngine>(FakeEntry(), ledger_);
  }
  void TearDown() override {
    engine_.reset();
    EchoFixture::TearDown();
    EXPECT_EQ(EchoExchange::InFlight(), 0);
  }

  // The message loop handles the posted wake-up, inside the window guard.
  void HandleWake() {
    try {
      engine_->DeliverFinished();
    } catch (const std::runtime_error&) {
      ++exceptions_;
    }
  }

  EchoService::Completion Recorder(int id) {
    return [this, id](const EchoOutcome& outcome) {
      delivered_.push_back(id);
      outcomes_.push_back(outcome);
    };
  }
  void Send(EchoHandle handle, int id) { engine_->Send({handle, kLoopback, 32, 4000}, Recorder(id)); }

  bool wakeWorks_ = true;
  int wakes_ = 0;
  ScriptedWayBack wayBack_{[this] {
    ++wakes_;
    return wakeWorks_;
  }};
  std::shared_ptr<EchoLedger> ledger_;
  std::unique_ptr<EchoEngine> engine_;
  int exceptions_ = 0;
  std::vector<int> delivered_;
  std::vector<EchoOutcome> outcomes_;
};

TEST_F(EchoEngineTest, OutcomesComeThroughTheWakeInTheOrderThePlatformCompletes) {
  const EchoHandle handle = engine_->Open();
  Send(handle, 1);
  Send(handle, 2);
  Send(handle, 3);
  ASSERT_EQ(g_icmp.Sends.size(), 3u);
  EXPECT_TRUE(engine_->Owes());

  CompleteSend(1, 0, 1, {Answer(32)});
  CompleteSend(0, 0, 0, {});
  EXPECT_TRUE(delivered_.empty()) << "completions run from the wake-up only";
  EXPECT_EQ(wakes_, 1) << "one wake-up until the outcomes are taken";
  HandleWake();
  ASSERT_EQ(delivered_, (std::vector<int>{2, 1}));
  ASSERT_EQ(outcomes_.size(), 2u);
  EXPECT_TRUE(outcomes_[0].Answered);
  EXPECT_FALSE(outcomes_[1].Answered);

  CompleteSend(2, 0, 1, {Answer(32)});
  EXPECT_EQ(wakes_, 2);
  HandleWake();
  HandleWake();  // a second wake-up finds nothing more
  EXPECT_EQ(delivered_, (std::vector<int>{2, 1, 3}));
  EXPECT_FALSE(engine_->Owes());
  engine_->Close(handle);
}

// What a stop does to the exchange of the run: the handle is closed, the completion is
// dropped, and the buffers stay until the platform has written its reply.
TEST_F(EchoEngineTest, CloseDropsTheCompletionAndTheBuffersLiveUntilThePlatformCompletes) {
  const EchoHandle handle = engine_->Open();
  Send(handle, 1);
  engine_->Close(handle);
  EXPECT_EQ(g_icmp.Calls, (std::vector<std::string>{"send", "close"}));
  EXPECT_EQ(g_icmp.Closed, std::vector<void*>{handle});
  EXPECT_FALSE(engine_->Owes()) << "nothing is kept for the stopped exchange";
  EXPECT_EQ(EchoBuffer::Live(), 2) << "but the platform still writes into its buffers";
  EXPECT_EQ(EchoExchange::InFlight(), 1);

  const EchoHandle next = engine_->Open();  // the next run
  Send(next, 2);

  CompleteSend(0, 0, 1, {Answer(32)});  // the late reply of the stopped run
  EXPECT_EQ(EchoExchange::InFlight(), 1) << "released as soon as the platform is done";
  CompleteSend(1, 0, 1, {Answer(32)});
  HandleWake();
  EXPECT_EQ(delivered_, std::vector<int>{2}) << "only the next run's outcome";
  engine_->Close(next);
}

// Stopping the service: nothing is waited for, nothing is delivered afterwards, the handle
// left open is closed, and a completion that comes later still releases its exchange.
TEST_F(EchoEngineTest, StopDropsEverythingAndLateCompletionsStillRelease) {
  const EchoHandle handle = engine_->Open();
  Send(handle, 1);
  Send(handle, 2);
  CompleteSend(0, 0, 1, {Answer(32)});  // finished, but not yet taken
  const int wakesBefore = wakes_;

  engine_.reset();
  EXPECT_EQ(g_icmp.Closed, std::vector<void*>{handle});
  EXPECT_EQ(EchoExchange::InFlight(), 1);

  CompleteSend(1, 0, 1, {Answer(32)});
  EXPECT_EQ(wakes_, wakesBefore) << "no wake-up after the stop";
  ledger_->Deliver();
  EXPECT_TRUE(delivered_.empty());
}

// Refused at once (the platform has no room for another request): answered "not
// answered" through the wake-up, never from inside Send.
TEST_F(EchoEngineTest, RefusedSendIsDeliveredAsNotAnsweredLater) {
  g_icmp.SendError = kErrorNotEnoughMemory;
  const EchoHandle handle = engine_->Open();
  Send(handle, 1);
  ASSERT_EQ(g_icmp.Sends.size(), 1u);
  g_icmp.Sends[0].Completed = true;
  EXPECT_TRUE(delivered_.empty());
  EXPECT_EQ(wakes_, 1);
  HandleWake();
  ASSERT_EQ(delivered_, std::vector<int>{1});
  ASSERT_EQ(outcomes_.size(), 1u);
  EXPECT_FALSE(outcomes_[0].Answered);
  engine_->Close(handle);
}

// A wake-up that could not be posted (a full message queue) leaves the outcome waiting and
// the completion owed, for the next delivery to find; the next outcome asks again.
TEST_F(EchoEngineTest, FailedWakeLeavesTheOutcomeForTheNextDelivery) {
  const EchoHandle handle = engine_->Open();
  Send(handle, 1);
  Send(handle, 2);
  wakeWorks_ = false;
  CompleteSend(0, 0, 1, {Answer(32)});
  EXPECT_TRUE(engine_->Owes());
  wakeWorks_ = true;
  CompleteSend(1, 0, 1, {Answer(32)});
  EXPECT_EQ(wakes_, 2);
  HandleWake();
  EXPECT_EQ(delivered_, (std::vector<int>{1, 2}));
  EXPECT_FALSE(engine_->Owes());
  engine_->Close(handle);
}

// A completion that throws ends that delivery, and the outcomes after it wait for the next
// one (the fallback's, when no further wake-up comes); one that stops the service ends all.
TEST_F(EchoEngineTest, CompletionsThatThrowOrStopTheServiceLeaveTheRestSafe) {
  const EchoHandle handle = engine_->Open();
  engine_->Send({handle, kLoopback, 32, 4000}, [](const EchoOutcome&) { throw std::runtime_error("boom"); });
  Send(handle, 2);
  engine_->Send({handle, kLoopback, 32, 4000}, [this](const EchoOutcome&) {
    delivered_.push_back(3);
    engine_.reset();  // the service stops from inside a completion
  });
  Send(handle, 4);
  for (std::size_t i = 0; i < 4; ++i) CompleteSend(i, 0, 1, {Answer(32)});
  HandleWake();
  EXPECT_EQ(exceptions_, 1);
  EXPECT_TRUE(delivered_.empty()) << "the delivery ended with the exception";
  EXPECT_TRUE(engine_->Owes()) << "the rest is still owed";
  HandleWake();
  EXPECT_EQ(exceptions_, 1);
  EXPECT_EQ(delivered_, (std::vector<int>{2, 3})) << "nothing after the stop";
  EXPECT_EQ(engine_, nullptr);
}

}  // namespace
}  // namespace tessik

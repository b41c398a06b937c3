#pragma once
// The echo ledger's rules as a platform's echo service shows them, the same cases for every
// platform: each instantiation supplies a driver for its service and its fakes.
//
//   struct Driver {
//     void Start();                     // the service started, ready to send
//     void Stop();                      // the service stopped
//     EchoHandle Open();
//     void Close(EchoHandle handle);
//     // An exchange the platform answers soon, or one it ends only at its timeout, after
//     // every answered one.
//     void SendAnswered(EchoHandle handle, EchoService::Completion done);
//     void SendUnanswered(EchoHandle handle, EchoService::Completion done);
//     // Lets the platform end what is out and runs the deliveries, until nothing is left.
//     void Settle();
//   };

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "probe/EchoService.h"

namespace tessik::ledger {

template <class Driver>
class EchoLedgerTest : public ::testing::Test {
 protected:
  void SetUp() override { driver_.Start(); }

  // A completion that writes `name` and whether it was answered.
  EchoService::Completion Note(const std::string& name) {
    return [this, name](const EchoOutcome& outcome) { seen_.push_back(name + (outcome.Answered ? "+" : "-")); };
  }

  Driver driver_;
  std::vector<std::string> seen_;
};

TYPED_TEST_SUITE_P(EchoLedgerTest);

// Completions run in the order the platform ended their exchanges, each once.
TYPED_TEST_P(EchoLedgerTest, CompletionsRunOnceInTheOrderTheExchangesEnded) {
  auto& d = this->driver_;
  const EchoHandle handle = d.Open();
  d.SendUnanswered(handle, this->Note("slow"));
  d.SendAnswered(handle, this->Note("quick"));
  d.Settle();
  EXPECT_EQ(this->seen_, (std::vector<std::string>{"quick+", "slow-"}));
  d.Settle();
  EXPECT_EQ(this->seen_.size(), 2u) << "nothing runs twice";
  d.Close(handle);
}

// A closed handle's exchanges are passed over; the open handle's, sent beside them, run.
TYPED_TEST_P(EchoLedgerTest, AClosedHandlesExchangesArePassedOver) {
  auto& d = this->driver_;
  const EchoHandle closed = d.Open();
  const EchoHandle open = d.Open();
  d.SendAnswered(closed, this->Note("closed"));
  d.SendAnswered(open, this->Note("open"));
  d.SendUnanswered(closed, this->Note("closed slow"));
  d.Close(closed);
  d.Settle();
  EXPECT_EQ(this->seen_, (std::vector<std::string>{"open+"}));
  d.Close(open);
}

// A completion that stops the service ends the delivery: what was owed after it never runs.
TYPED_TEST_P(EchoLedgerTest, ACompletionThatStopsTheServiceEndsTheDelivery) {
  auto& d = this->driver_;
  const EchoHandle handle = d.Open();
  d.SendAnswered(handle, [this, &d](const EchoOutcome& outcome) {
    this->Note("first")(outcome);
    d.Stop();
  });
  d.SendAnswered(handle, this->Note("second"));
  d.Settle();
  EXPECT_EQ(this->seen_, (std::vector<std::string>{"first+"}));
}

// A completion may send again on its handle: that exchange is owed and delivered in turn.
TYPED_TEST_P(EchoLedgerTest, ACompletionMaySendAgain) {
  auto& d = this->driver_;
  const EchoHandle handle = d.Open();
  d.SendAnswered(handle, [this, &d, handle](const EchoOutcome& outcome) {
    this->Note("first")(outcome);
    d.SendAnswered(handle, this->Note("again"));
  });
  d.Settle();
  EXPECT_EQ(this->seen_, (std::vector<std::string>{"first+", "again+"}));
  d.Close(handle);
}

REGISTER_TYPED_TEST_SUITE_P(EchoLedgerTest, CompletionsRunOnceInTheOrderTheExchangesEnded,
                            AClosedHandlesExchangesArePassedOver, ACompletionThatStopsTheServiceEndsTheDelivery,
                            ACompletionMaySendAgain);

}  // namespace tessik::ledger

// Lookups off the user-interface thread: the workers' answers, the way back and its
// fallback, lookups of one name sharing a worker, and completions that throw or end it all.

#include "Fakes.h"
#include "probe/LookupFlights.h"

namespace tessik::testing {
namespace {

constexpr std::uint32_t kHostAddress = 0x0500007F;  // 127.0.0.5, network byte order

class LookupFlightsTest : public ::testing::Test {
 protected:
  void SetUp() override { WorkerHosts() = {{"tessik-host", {kHostAddress}}}; }

  // Starts a lookup whose completion records what it got under `id`.
  std::optional<LookupTicket> Start(const std::string& name, int id) {
    return flights_->Start(name, [this, id](const HostRecordAddresses& addresses) {
      answers_.emplace_back(id, addresses);
    });
  }

  FakeLookupPlatform platform_;
  std::unique_ptr<LookupFlights> flights_ = std::make_unique<LookupFlights>(&LookUpWorkerHost, platform_.Workers(), platform_);
  std::vector<std::pair<int, HostRecordAddresses>> answers_;
};

struct WayBackCase {
  const char* Name;
  int PostsToRefuse;
  bool WindowWorks;
  bool TimerWorks;
  bool ThreadsStart;
  bool Started;        // StartLookup gives a ticket
  bool ByLoop;         // the answer comes at the message loop's turn
  bool ByTimer;        // else at the fallback timer's tick
};
void PrintTo(const WayBackCase& row, std::ostream* out) { *out << row.Name; }

class LookupFlightsWayBackTest : public LookupFlightsTest, public ::testing::WithParamInterface<WayBackCase> {};

TEST_P(LookupFlightsWayBackTest, AnAnswerComesBackOrTheLookupIsRefusedAtItsStart) {
  const WayBackCase& row = GetParam();
  platform_.PostsToRefuse = row.PostsToRefuse;
  platform_.WindowWorks = row.WindowWorks;
  platform_.TimerWorks = row.TimerWorks;
  platform_.ThreadsStart = row.ThreadsStart;

  const auto ticket = Start("tessik-host", 1);
  EXPECT_EQ(ticket.has_value(), row.Started);
  platform_.FinishWorkers();
  EXPECT_TRUE(answers_.empty()) << "answers come from the user-interface thread's loop only";
  platform_.RunLoop(*flights_);
  EXPECT_EQ(answers_.size(), row.ByLoop ? 1u : 0u) << "after the loop's turn";
  platform_.TimerTick(*flights_);
  platform_.TimerTick(*flights_);
  const std::size_t expected = row.ByLoop || row.ByTimer ? 1u : 0u;
  ASSERT_EQ(answers_.size(), expected) << "after the timer's ticks";
  if (expected == 1) {
    EXPECT_EQ(answers_[0].second, HostRecordAddresses(std::vector<IpAddress>{IpAddress::Ipv4(kHostAddress)}));
  }
  EXPECT_FALSE(platform_.TimerArmed) << "the timer stops once nothing is owed";
}

INSTANTIATE_TEST_SUITE_P(
    WayBack, LookupFlightsWayBackTest,
    ::testing::Values(WayBackCase{"PostGetsThrough", 0, true, true, true, true, true, false},
                      WayBackCase{"FirstPostRefused", 1, true, true, true, true, false, true},
                      WayBackCase{"NoWindow", 0, false, true, true, true, false, true},
                      WayBackCase{"NoTimerButThePostWorks", 0, true, false, true, true, true, false},
                      WayBackCase{"NoWayBackAtAll", 0, false, false, true, false, false, false},
                      WayBackCase{"NoThread", 0, true, true, false, false, false, false}),
    [](const ::testing::TestParamInfo<WayBackCase>& row) { return std::string(row.param.Name); });

TEST_F(LookupFlightsTest, LookupsOfOneNameShareAWorkerAndACancelledOneGetsNothing) {
  ASSERT_TRUE(Start("tessik-host", 1));
  const auto cancelled = Start("tessik-host", 2);
  ASSERT_TRUE(Start("nowhere", 3));
  ASSERT_TRUE(Start("tessik-host", 4));
  EXPECT_EQ(platform_.WorkersRunning(), 2u) << "one worker per name";
  flights_->Cancel(*cancelled);
  platform_.FinishWorkers();
  platform_.RunLoop(*flights_);
  ASSERT_EQ(answers_.size(), 3u);
  EXPECT_EQ(answers_[0].first, 1);
  EXPECT_EQ(answers_[1].first, 4);
  EXPECT_EQ(answers_[2], std::make_pair(3, HostRecordAddresses(std::nullopt)));

  // The finished worker's flight is over: the same name again asks the resolver again.
  ASSERT_TRUE(Start("tessik-host", 5));
  EXPECT_EQ(platform_.WorkersRunning(), 1u);
}

// A resolver that sits on every name: only kLookupWorkers names hold a worker, the others wait
// for one in the order they came, and those stopped while they wait are let go of at once.
TEST_F(LookupFlightsTest, AtMostTheBoundOfNamesHoldAWorkerAndTheRestWaitTheirTurn) {
  const int names = static_cast<int>(kLookupWorkers) + 3;
  for (int i = 0; i < names; ++i) ASSERT_TRUE(Start("name-" + std::to_string(i), i));
  ASSERT_TRUE(Start("name-5", 50)) << "a name that waits is shared like one with a worker";
  EXPECT_EQ(platform_.WorkersRunning(), kLookupWorkers);
  EXPECT_EQ(flights_->Working(), kLookupWorkers);
  EXPECT_EQ(flights_->InFlight(), static_cast<std::size_t>(names));

  platform_.FinishWorkers();
  platform_.RunLoop(*flights_);
  EXPECT_EQ(answers_.size(), kLookupWorkers);
  EXPECT_EQ(platform_.WorkersRunning(), 3u) << "the freed workers take the names that waited";
  platform_.FinishWorkers();
  EXPECT_FALSE(flights_->Collect()) << "nothing owed once every name is answered";
  std::vector<int> order;
  for (const auto& [id, addresses] : answers_) order.push_back(id);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 50, 6}));
  EXPECT_EQ(flights_->InFlight(), 0u);
  EXPECT_EQ(flights_->Working(), 0u);
}

TEST_F(LookupFlightsTest, AStoppedLookupThatWaitsForAWorkerLetsGoAtOnce) {
  std::vector<LookupTicket> busy;
  for (std::size_t i = 0; i < kLookupWorkers; ++i) busy.push_back(*Start("busy-" + std::to_string(i), 0));
  // Two hundred names started and stopped while every worker waits for the resolver.
  for (int i = 0; i < 200; ++i) flights_->Cancel(*Start("name-" + std::to_string(i), 1));
  EXPECT_EQ(flights_->InFlight(), kLookupWorkers) << "nothing kept of the stopped names";
  const auto shared = Start("shared", 2);
  ASSERT_TRUE(Start("shared", 3));
  flights_->Cancel(*shared);
  for (const LookupTicket ticket : busy) flights_->Cancel(ticket);
  EXPECT_EQ(flights_->InFlight(), kLookupWorkers + 1) << "one lookup still waits for \"shared\"";

  platform_.FinishWorkers();
  platform_.RunLoop(*flights_);
  EXPECT_EQ(platform_.WorkersRunning(), 1u) << "a worker for the name still waited for, none for the others";
  platform_.FinishWorkers();
  platform_.RunLoop(*flights_);
  ASSERT_EQ(answers_.size(), 1u);
  EXPECT_EQ(answers_[0].first, 3);
  EXPECT_EQ(flights_->InFlight(), 0u);
}

// A name whose turn comes when no thread can be made is not found, as at the start.
TEST_F(LookupFlightsTest, ANameThatGetsNoThreadInItsTurnIsNotFound) {
  for (std::size_t i = 0; i < kLookupWorkers; ++i) ASSERT_TRUE(Start("busy-" + std::to_string(i), 0));
  ASSERT_TRUE(Start("tessik-host", 1));
  platform_.ThreadsStart = false;
  platform_.FinishWorkers();
  platform_.RunLoop(*flights_);
  ASSERT_EQ(answers_.size(), kLookupWorkers + 1);
  EXPECT_EQ(answers_.back(), std::make_pair(1, HostRecordAddresses(std::nullopt)));
  EXPECT_EQ(flights_->InFlight(), 0u);
  EXPECT_EQ(flights_->Working(), 0u);
}

TEST_F(LookupFlightsTest, ACompletionThatThrowsLeavesTheOtherAnswersForTheNextCollect) {
  ASSERT_TRUE(flights_->Start("tessik-host", [](const HostRecordAddresses&) { throw std::runtime_error("boom"); }));
  ASSERT_TRUE(Start("tessik-host", 2));
  platform_.FinishWorkers();
  EXPECT_THROW(flights_->Collect(), std::runtime_error);
  EXPECT_TRUE(answers_.empty());
  EXPECT_FALSE(flights_->Collect()) << "nothing is owed once the rest is delivered";
  ASSERT_EQ(answers_.size(), 1u);
  EXPECT_EQ(answers_[0].first, 2);
}

TEST_F(LookupFlightsTest, ACompletionMayEndTheLookupsAndTheWorkersStillFinish) {
  ASSERT_TRUE(flights_->Start("tessik-host", [this](const HostRecordAddresses&) { flights_.reset(); }));
  ASSERT_TRUE(Start("tessik-host", 2));
  ASSERT_TRUE(Start("nowhere", 3));
  platform_.FinishWorkers();
  EXPECT_FALSE(flights_->Collect());
  EXPECT_EQ(flights_, nullptr);
  EXPECT_TRUE(answers_.empty()) << "nothing after the end";

  // A worker that outlives the lookups finishes on what it owns.
  flights_ = std::make_unique<LookupFlights>(&LookUpWorkerHost, platform_.Workers(), platform_);
  ASSERT_TRUE(Start("late", 4));
  flights_.reset();
  platform_.FinishWorkers();
  EXPECT_EQ(platform_.Posts, 3) << "every worker ran to its end and asked for a collect";
}

}  // namespace
}  // namespace tessik::testing

// The one "still there?" guard: a witness sees its object go, and every object, a copy too,
// has a guard of its own.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "base/Liveness.h"

namespace tessik {
namespace {

// An owner that runs a callback which may destroy it, and touches itself afterwards only
// while it is still there.
struct Owner {
  std::function<void()> Callback;
  int RunsAfter = 0;
  Liveness Alive;

  bool Run(int* after) {
    const Liveness::Witness alive = Alive.Watch();
    Callback();
    if (alive.Gone()) return false;
    *after = ++RunsAfter;
    return true;
  }
};

TEST(LivenessTest, AWitnessSeesItsObjectGoAndOnlyThat) {
  int after = 0;
  auto owner = std::make_unique<Owner>();
  owner->Callback = [] {};
  EXPECT_TRUE(owner->Run(&after));
  EXPECT_EQ(after, 1);

  owner->Callback = [&owner] { owner.reset(); };
  EXPECT_FALSE(owner->Run(&after));
  EXPECT_EQ(owner, nullptr);
  EXPECT_EQ(after, 1) << "nothing of the owner was touched after it went";

  std::optional<Liveness> original(std::in_place);
  const Liveness copy = *original;
  const Liveness::Witness ofCopy = copy.Watch();
  const Liveness::Witness ofOriginal = original->Watch();
  original.reset();
  EXPECT_TRUE(ofOriginal.Gone());
  EXPECT_FALSE(ofCopy.Gone()) << "a copy has a guard of its own";
}

}  // namespace
}  // namespace tessik

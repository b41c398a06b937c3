// The one owner of system resources, on stand-in kinds: each resource closed exactly once,
// the kind's own "none" never closed.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "base/UniqueResource.h"

namespace tessik {
namespace {

std::vector<long> closed;

// A kind like files: -1 means none, while 0 is a handle like any other.
struct FilePolicy {
  using Type = long;
  static Type Invalid() noexcept { return -1; }
  static void Close(Type handle) noexcept { closed.push_back(handle); }
};
using UniqueFile = UniqueResource<FilePolicy>;

// A kind like descriptors: every negative value means none.
struct DescriptorPolicy {
  using Type = long;
  static Type Invalid() noexcept { return -1; }
  static bool IsValid(Type value) noexcept { return value >= 0; }
  static void Close(Type value) noexcept { closed.push_back(value); }
};
using UniqueDescriptor = UniqueResource<DescriptorPolicy>;

class UniqueResourceTest : public ::testing::Test {
 protected:
  void SetUp() override { closed.clear(); }
};

TEST_F(UniqueResourceTest, ClosesEachHandleOnceAndNeverTheInvalidValue) {
  {
    UniqueFile none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.get(), -1);
    UniqueFile zero(0);
    EXPECT_TRUE(zero) << "0 is a valid handle of this kind";
    UniqueFile invalid(-1);
    EXPECT_FALSE(invalid);
  }
  EXPECT_EQ(closed, std::vector<long>{0});
}

TEST_F(UniqueResourceTest, MovesHandOwnershipOn) {
  UniqueFile a(7);
  UniqueFile b(std::move(a));
  EXPECT_FALSE(a);
  EXPECT_EQ(b.get(), 7);

  UniqueFile c(8);
  c = std::move(b);  // 8 closes now, 7 moves over
  EXPECT_EQ(closed, std::vector<long>{8});
  EXPECT_EQ(c.get(), 7);

  UniqueFile& same = c;
  c = std::move(same);  // moving onto itself keeps the handle open
  EXPECT_EQ(c.get(), 7);
  EXPECT_EQ(closed, std::vector<long>{8});

  c.reset(9);
  c.reset(9);  // the handle it holds: kept, not closed
  EXPECT_EQ(closed, (std::vector<long>{8, 7}));
  EXPECT_EQ(c.release(), 9);
  EXPECT_FALSE(c);
  c.reset();
  EXPECT_EQ(closed, (std::vector<long>{8, 7})) << "a released handle is the caller's";
}

TEST_F(UniqueResourceTest, AKindsOwnValidityDecidesWhatIsClosed) {
  {
    UniqueDescriptor failed(-5);  // what a failed open returns besides -1
    EXPECT_FALSE(failed);
    UniqueDescriptor zero(0);
    EXPECT_TRUE(zero);
    UniqueDescriptor moved(std::move(zero));
    EXPECT_FALSE(zero);
    moved.reset(-2);
    EXPECT_EQ(closed, std::vector<long>{0});
  }
  EXPECT_EQ(closed, std::vector<long>{0}) << "no negative value is ever closed";
}

}  // namespace
}  // namespace tessik

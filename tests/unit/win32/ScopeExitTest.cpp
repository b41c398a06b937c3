// The scope guard: its undo runs at the end of the scope, on the way out of an exception
// too, unless released.

#include <gtest/gtest.h>

#include "win32/ScopeExit.h"

namespace tessik::win32 {
namespace {

TEST(ScopeExitTest, RunsAtTheEndUnlessReleased) {
  int undone = 0;
  { ScopeExit undo([&] { ++undone; }); }
  EXPECT_EQ(undone, 1);
  {
    ScopeExit undo([&] { ++undone; });
    undo.release();
  }
  EXPECT_EQ(undone, 1);
  try {
    ScopeExit undo([&] { ++undone; });
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(undone, 2);
}

}  // namespace
}  // namespace tessik::win32

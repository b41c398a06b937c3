// The tests of the Linux services run on a Qt event loop, as the program's user-interface
// thread does: one core application for the whole run.

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}

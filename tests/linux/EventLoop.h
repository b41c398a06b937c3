#pragma once
// Running the test thread's Qt event loop until something happened, and the check that a
// test runs inside the namespace its wrapper script made (it changes that one's settings).

#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

namespace tessik::testing {

// Handles events until `done` holds or `limit` has passed; true when it held.
inline bool RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  // Wakes the wait below now and then, so the limit is seen even when nothing happens.
  QTimer tick;
  tick.start(5);
  while (!done()) {
    if (clock.elapsed() >= limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Handles events for `span`, whatever comes.
inline void RunEventsFor(std::chrono::milliseconds span) {
  RunEventsUntil([] { return false; }, span);
}

// True when this process runs in the network namespace that scripts/icmp-netns-run.sh made
// for it (the script names it in TESSIK_ICMP_NETNS).
inline bool InIcmpTestNamespace() {
  const char* made = std::getenv("TESSIK_ICMP_NETNS");
  char own[128] = {};
  const ssize_t size = ::readlink("/proc/self/ns/net", own, sizeof own - 1);
  return made != nullptr && size > 0 && std::string(own, static_cast<std::size_t>(size)) == made;
}

}  // namespace tessik::testing

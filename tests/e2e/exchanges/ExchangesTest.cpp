// Starting and stopping runs against a host that never answers, with a time-out that never
// ends: the program's threads and handles do not pile up, and probing still works after.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "../program/Program.h"

using namespace tessik::e2e;

namespace {

constexpr DWORD kEndlessTimeout = 4294967295u;
constexpr int kCycles = 150;  // fewer than the ~256 echoes a Wine session holds pending

}  // namespace

TESSIK_E2E_CASE(start_stop_cycles_stay_bounded) {
  CHECK(InNetworkNamespace());
  CHECK_EQ(GetEnv("TESSIK_E2E_NETNS_DROP"), "127.0.0.2");
  StoreSettings(kEndlessTimeout, 10, 30, 0);
  Process program = StartProgram();
  MainWindow main = FindMainWindow(program);
  HWND ping = main.Button("测试");
  CHECK(ping != nullptr);
  CHECK(SetText(main.Target, "127.0.0.2"));

  const int threadsAtStart = ThreadsOf(program.Id());
  const int handlesAtStart = HandlesOf(program.Id());
  int mostThreads = threadsAtStart;
  // The first exchange opens what the platform keeps for later ones; from there on the
  // count must not move.
  int handlesAfterFirst = 0;
  int mostHandles = 0;
  std::vector<int> threadsAfter;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    CHECK(ClickAndWait(ping));
    Pause(30ms);  // three ticks' time: the run's one probe goes out and never comes back
    CHECK(ClickAndWait(ping));
    const int threads = ThreadsOf(program.Id());
    threadsAfter.push_back(threads);
    mostThreads = std::max(mostThreads, threads);
    const int handles = HandlesOf(program.Id());
    if (cycle == 0) handlesAfterFirst = handles;
    mostHandles = std::max(mostHandles, handles);
  }
  CHECK_EQ(GetText(ping), "测试");
  CHECK_EQ(Occurrences(GetText(main.Log), "[目标主机IP地址：127.0.0.2]"), std::size_t{kCycles});
  std::printf("  threads: %d at the start, at most %d during the cycles (first %d, last %d)\n", threadsAtStart,
              mostThreads, threadsAfter.front(), threadsAfter.back());
  std::printf("  handles: %d at the start, %d after the first cycle, at most %d during the cycles\n",
              handlesAtStart, handlesAfterFirst, mostHandles);
  CHECK_LE(threadsAfter.back(), threadsAfter.front());  // no growth with the cycles
  CHECK_LE(mostThreads, threadsAtStart + 2);
  CHECK(WaitUntil([&] { return ThreadsOf(program.Id()) == threadsAtStart; }, 2s));
  CHECK_LE(mostHandles, handlesAfterFirst);
  CHECK_LE(handlesAfterFirst, handlesAtStart + 4);

  // The platform still has room: a host that answers is answered at once.
  CHECK(SetText(main.Target, "127.0.0.1"));
  CHECK(ClickAndWait(ping));
  CHECK(WaitUntil([&] { return Occurrences(GetText(main.Log), "返回字节=30字节") >= 5; }, 3s));
  CHECK(ClickAndWait(ping));

  // Ending with every stopped exchange still pending at the platform: at once.
  const ULONGLONG exitAt = ::GetTickCount64();
  CHECK(Click(main.Button("退出")));
  const auto code = program.WaitExit(10s);
  const ULONGLONG exitMs = ::GetTickCount64() - exitAt;
  std::printf("  the program ended %llu ms after \"退出\"\n", exitMs);
  CHECK(code.has_value());
  CHECK_EQ(*code, 0u);
  CHECK_LT(exitMs, 3000u);
}

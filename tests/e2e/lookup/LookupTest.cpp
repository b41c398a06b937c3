// Host-name lookups end to end: the real program in a namespace whose resolver takes every
// query and never answers (scripts/silent-dns-run.sh, a 2 s resolver timeout), so each
// lookup of a name waits for the resolver to give up.
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>

#include "../program/Program.h"

using namespace tessik::e2e;

namespace {

// Not in /etc/hosts: only the silent DNS server could answer it.
constexpr const char* kSilentName = "tessik-silent-dns.test";
// As the log holds it: the text and the line break after it.
const std::string kNotFoundLine = std::string("\r\n对不起，找不到目标主机") + kSilentName + "！\r\n\r\n";
constexpr double kResolverTimeoutMs = 2000;

double NowMs() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return 1000.0 * double(counter.QuadPart) / double(frequency.QuadPart);
}

// Bytes the silent DNS server has taken so far.
long long QueryBytes() {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  const std::string path = GetEnv("TESSIK_E2E_DNS_QUERIES");
  CHECK(!path.empty());
  CHECK(GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data));
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

int ThreadCount(DWORD processId) {
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  CHECK(snapshot.get() != INVALID_HANDLE_VALUE);
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry))
    if (entry.th32OwnerProcessID == processId) ++count;
  return count;
}

// The program's working set in KiB.
long long WorkingSetKiB(const Process& program) {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  CHECK(GetProcessMemoryInfo(program.Handle(), &counters, sizeof counters));
  return static_cast<long long>(counters.WorkingSetSize / 1024);
}

// The program with its window up, the silent name typed in; the case presses "测试".
struct Session {
  Session() : program(StartProgram()), main(FindMainWindow(program)), ping(main.Button("测试")) {
    CHECK(InNetworkNamespace());
    CHECK(ping != nullptr);
    CHECK(SetText(main.Target, kSilentName));
    CHECK_EQ(GetText(main.Target), kSilentName);
  }
  Process program;
  MainWindow main;
  HWND ping;  // the start/stop button
};

}  // namespace

TESSIK_E2E_CASE(unanswered_lookup_keeps_window_responsive) {
  StoreSettings(4000, 500, 30, 4);
  Session session;
  MainWindow& main = session.main;
  HWND ping = session.ping;

  // From the press on, each turn sends the window a message and reads the caption; the
  // longest of the two answers together is what the user would wait for.
  const double start = NowMs();
  CHECK(Click(ping));
  double longestMs = 0;
  int turns = 0;
  int stopShown = 0;
  while (NowMs() - start < 15000 && GetText(main.Log).find("找不到目标主机") == std::string::npos) {
    const double before = NowMs();
    CHECK(Send(main.Window, WM_NULL, 0, 0, nullptr, 5s));
    if (GetText(ping) == "停止") ++stopShown;
    longestMs = std::max(longestMs, NowMs() - before);
    ++turns;
    Pause(20ms);
  }
  const double lookupMs = NowMs() - start;
  std::printf("lookup answered not found after %.0f ms; longest answer of %d turns: %.1f ms\n", lookupMs, turns,
              longestMs);

  CHECK_GT(QueryBytes(), 0);
  CHECK_GE(lookupMs, kResolverTimeoutMs - 500);  // the silent server held the lookup
  CHECK_LT(longestMs, 200.0);
  CHECK_GE(stopShown, turns - 2);  // "停止" throughout, but for the turns around the press and the answer
  CHECK_GE(turns, 20);
  CHECK_EQ(GetText(main.Log), kNotFoundLine);
  CHECK_EQ(GetText(ping), "停止");  // unresolved until the next press
  CHECK(!Screenshot("not_found").empty());
  Pause(1000ms);
  CHECK_EQ(GetText(main.Log), kNotFoundLine);  // no probe follows
  CHECK(ClickAndWait(ping));
  CHECK_EQ(GetText(ping), "测试");
  CHECK_EQ(ComboItems(main.Target), std::vector<std::string>{kSilentName});
}

// A stop during the lookup takes effect at once, again and again; the answer that comes
// later writes nothing, not even into the run started after it. Starts of the same name
// share the one worker already waiting for the resolver, which ends when it has answered.
TESSIK_E2E_CASE(stop_during_lookup_drops_its_answer) {
  StoreSettings(4000, 300, 30, 0);
  Session session;
  MainWindow& main = session.main;
  HWND ping = session.ping;
  const int idleThreads = ThreadCount(session.program.Id());

  const double start = NowMs();
  CHECK(Click(ping));
  CHECK(WaitUntil([&] { return QueryBytes() > 0; }, 2s));  // the query is out
  Pause(300ms);
  double longestStopMs = 0;
  for (int cycle = 0; cycle < 5; ++cycle) {
    if (cycle > 0) {
      CHECK(Click(ping));
      CHECK(WaitUntil([&] { return GetText(ping) == "停止"; }, 2s, 1ms));
    }
    CHECK_EQ(GetText(ping), "停止");
    const double stopAt = NowMs();
    CHECK(Click(ping));
    CHECK(WaitUntil([&] { return GetText(ping) == "测试"; }, 5s, 1ms));
    longestStopMs = std::max(longestStopMs, NowMs() - stopAt);
  }
  const int lookupThreads = ThreadCount(session.program.Id());
  std::printf("longest of 5 stops during the lookup took effect after %.1f ms (%.0f ms after the first start)\n",
              longestStopMs, NowMs() - start);
  CHECK_LT(longestStopMs, 500.0);
  CHECK_EQ(lookupThreads, idleThreads + 1);  // one worker for the name
  CHECK_EQ(GetText(main.Log), "");

  // A run to loopback while the old lookup is still out: it gets only its own lines.
  CHECK(SetText(main.Target, "127.0.0.1"));
  CHECK(Click(ping));
  CHECK(WaitTextContains(main.Log, "返回字节=", 3s));
  while (NowMs() - start < kResolverTimeoutMs + 1500) Pause(50ms);  // past the old answer
  const std::string targetLine = "\r\n[目标主机IP地址：127.0.0.1]\r\n\r\n";
  const std::string log = GetText(main.Log);
  CHECK(log.starts_with(targetLine));
  for (size_t at = targetLine.size(); at < log.size(); at = log.find("\r\n", at) + 2)
    CHECK_EQ(log.substr(at, 13), "返回字节=");  // nothing but probe lines after the target line
  CHECK(ClickAndWait(ping));

  CHECK(WaitUntil([&] { return ThreadCount(session.program.Id()) <= idleThreads; }, 3s));
  std::printf("threads: %d idle, %d during the lookup, %d after it ended\n", idleThreads, lookupThreads,
              ThreadCount(session.program.Id()));
}

TESSIK_E2E_CASE(exit_during_lookup_is_immediate) {
  StoreSettings(4000, 500, 30, 4);
  Session session;
  CHECK(Click(session.ping));
  CHECK(WaitUntil([&] { return QueryBytes() > 0; }, 2s));
  const double exitAt = NowMs();
  CHECK(Click(session.main.Button("退出")));
  const auto code = session.program.WaitExit(5s);
  const double exitMs = NowMs() - exitAt;
  std::printf("exit with the lookup outstanding took %.0f ms\n", exitMs);
  CHECK(code.has_value());
  CHECK_EQ(*code, 0u);
  CHECK_LT(exitMs, 1000.0);
}

// A name the hosts file answers goes through the same worker, and the run probes its address.
TESSIK_E2E_CASE(name_from_hosts_file_is_probed) {
  StoreSettings(4000, 300, 30, 2);
  Session session;
  MainWindow& main = session.main;
  CHECK(SetText(main.Target, "localhost"));
  CHECK(Click(session.ping));
  CHECK(WaitTextContains(main.Log, "成功率=", 5s));
  const std::string log = GetText(main.Log);
  CHECK(log.starts_with("\r\n[目标主机IP地址：127.0.0.1]\r\n\r\n返回字节=30字节 消耗时间="));
  CHECK_CONTAINS(log, "\r\n数据包：发送=2个 接收=2个 丢失=0个 (成功率=100%)");
  CHECK_EQ(QueryBytes(), 0);
}

// Two hundred names started and stopped in turn against the silent resolver: only a few
// lookups hold a worker at once (a blocked resolver call cannot be called back), the others
// wait for one, and a stopped lookup that is still waiting lets go at once. Once the workers
// have had their answers the program is back to its idle threads and memory.
TESSIK_E2E_CASE(distinct_lookups_hold_a_bounded_number_of_workers) {
  constexpr int kNames = 200;
  constexpr int kWorkerBound = 4;
  StoreSettings(4000, 300, 30, 0);
  Session session;
  const DWORD id = session.program.Id();
  // One lookup to its end first: what the first lookup loads (the resolver's libraries, the
  // window the answers come back to) stays for the program's life.
  CHECK(SetText(session.main.Target, "tessik-warm-up.test"));
  const double warmUp = NowMs();
  CHECK(ClickAndWait(session.ping));
  CHECK(WaitTextContains(session.main.Log, "找不到目标主机", 30s));
  std::printf("warm-up lookup answered after %.0f ms\n", NowMs() - warmUp);
  CHECK(ClickAndWait(session.ping));
  CHECK(ClickAndWait(session.main.Button("清屏")));
  const int idleThreads = ThreadCount(id);
  Pause(500ms);
  const long long idleKiB = WorkingSetKiB(session.program);

  int mostThreads = 0;
  const double start = NowMs();
  for (int i = 0; i < kNames; ++i) {
    CHECK(SetText(session.main.Target, "tessik-silent-" + std::to_string(i) + ".test"));
    CHECK(ClickAndWait(session.ping));
    CHECK_EQ(GetText(session.ping), "停止");
    CHECK(ClickAndWait(session.ping));
    CHECK_EQ(GetText(session.ping), "测试");
    mostThreads = std::max(mostThreads, ThreadCount(id));
  }
  const double cyclesMs = NowMs() - start;
  const long long busyKiB = WorkingSetKiB(session.program);
  // Every worker has its answer within a few resolver timeouts of the last stop.
  CHECK(WaitUntil([&] { return ThreadCount(id) <= idleThreads; }, 30s, 100ms));
  const double endedMs = NowMs() - start;
  Pause(1000ms);
  const long long afterKiB = WorkingSetKiB(session.program);
  std::printf("%d names in %.0f ms; threads: %d idle, at most %d, %d after the lookups ended (%.0f ms)\n", kNames,
              cyclesMs, idleThreads, mostThreads, ThreadCount(id), endedMs);
  std::printf("working set: %lld K idle, %lld K after the cycles, %lld K after the lookups ended (%+lld K)\n",
              idleKiB, busyKiB, afterKiB, afterKiB - idleKiB);
  CHECK_LE(mostThreads, idleThreads + kWorkerBound);
  CHECK_LT(afterKiB - idleKiB, 2048);
  CHECK_EQ(GetText(session.main.Log), "");  // no stopped lookup wrote anything
}

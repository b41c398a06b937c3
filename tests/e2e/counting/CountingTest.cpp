// A stop that arrives as a sent message runs inside whatever the program is waiting in at
// that moment: a tray update (a call into the shell's process), a log append, a message box's
// loop. Whatever it interrupts, the probe it cut short must not count in the run after it:
// each clean run after such a stop has its 40 probe lines and its summary counts 40.
#include <windows.h>

#include <cstdio>
#include <string>

#include "../program/Program.h"

using namespace tessik::e2e;

namespace {

constexpr int kCycles = 40;
constexpr const char* kWholeSummary = "\r\n数据包：发送=40个 接收=40个 丢失=0个 (成功率=100%)";

struct Session {
  Session() : program(StartProgram()), main(FindMainWindow(program)), ping(main.Button("测试")) {
    CHECK(ping != nullptr);
    CHECK(SetText(main.Target, "127.0.0.1"));
  }
  Process program;
  MainWindow main;
  HWND ping;  // the start/stop button
};

// The stop lands at a different point of the run each cycle, from its first tick on.
std::chrono::milliseconds StopDelay(int cycle) { return std::chrono::milliseconds((cycle * 37) % 260); }

void StartRun(const Session& session) {
  CHECK(ClickAndWait(session.ping));
  CHECK_EQ(GetText(session.ping), "停止");
}

// Sends the stop, as SendMessage(BM_CLICK): it returns once the program's handler has.
void SendStop(const Session& session) {
  CHECK_EQ(GetText(session.ping), "停止");  // still running: the click stops, it does not start
  CHECK(ClickAndWait(session.ping, 10s));
  CHECK_EQ(GetText(session.ping), "测试");
}

// A clean 40-probe run on an empty log: true when it has its 40 lines and a whole summary.
bool CleanRunIsWhole(const Session& session, int cycle) {
  CHECK(ClickAndWait(session.main.Button("清屏")));
  CHECK_EQ(GetText(session.main.Log), "");
  StartRun(session);
  CHECK(WaitTextContains(session.main.Log, "成功率=", 20s));
  CHECK(WaitUntil([&] { return GetText(session.ping) == "测试"; }, 5s));
  const std::string log = GetText(session.main.Log);
  const size_t lines = Occurrences(log, "返回字节=");
  const bool whole = lines == 40 && log.ends_with(std::string(kWholeSummary) + "\r\n");
  if (!whole) {
    const auto summary = log.find("\r\n数据包：");
    std::printf("cycle %d: %zu probe lines, summary %s\n", cycle, lines,
                summary == std::string::npos ? "none" : log.substr(summary + 2).c_str());
  }
  return whole;
}

}  // namespace

TESSIK_E2E_CASE(sent_stop_leaves_the_next_run_whole) {
  StoreSettings(1000, 10, 30, 40);
  Session session;
  int whole = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    StartRun(session);
    Pause(StopDelay(cycle));
    SendStop(session);
    if (CleanRunIsWhole(session, cycle)) ++whole;
  }
  std::printf("%d of %d clean runs after a sent stop were whole\n", whole, kCycles);
  CHECK_EQ(whole, kCycles);
}

// "信息" under a host name that does not fit its buffer opens a warning box; the run's ticks go
// on inside the box's loop, and the stop is sent into it.
TESSIK_E2E_CASE(stop_sent_while_a_box_is_open) {
  StoreSettings(1000, 10, 30, 40);
  Session session;
  const std::string rule(49, '=');
  int whole = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    StartRun(session);
    CHECK(Click(session.main.Button("信息")));
    HWND box = WaitDialog(session.program.Id(), "错误", 5s);
    CHECK(box != nullptr);
    CHECK_EQ(MessageBoxText(box), "不能获取本机主机名");
    Pause(StopDelay(cycle) / 2);
    SendStop(session);
    CHECK(IsVisible(box));
    CHECK(PressDialogButton(box, IDOK));
    CHECK(WaitGone(box, 5s));
    // The report goes on; the empty name's lookup may fail and say so in a second box.
    CHECK(WaitUntil(
        [&] {
          if (HWND next = FindTopWindow(session.program.Id(), "错误", kDialogClass)) PressDialogButton(next, IDOK);
          return GetText(session.main.Log).ends_with(rule + "\r\n");
        },
        10s));
    if (CleanRunIsWhole(session, cycle)) ++whole;
  }
  std::printf("%d of %d clean runs after a stop sent into a box were whole\n", whole, kCycles);
  CHECK_EQ(whole, kCycles);
}

// The program's probe runs, end to end, with the real icmp.dll against loopback.
#include <windows.h>

#include "Program.h"

using namespace tessik::e2e;

TESSIK_E2E_CASE(run_to_summary) {
  StoreSettings(4000, 500, 30, 4);
  Process program = StartProgram();
  MainWindow main = FindMainWindow(program);
  CHECK_EQ(GetText(main.Target), "127.0.0.1");

  CHECK(PressKey(main.TargetEdit, VK_RETURN));
  CHECK(WaitUntil([&] { return main.Button("停止") != nullptr; }, 5s));
  CHECK(WaitTextContains(main.Log, "成功率=", 15s));
  const std::string log = GetText(main.Log);
  CHECK_CONTAINS(log, "\r\n[目标主机IP地址：127.0.0.1]\r\n");
  CHECK_EQ(Occurrences(log, "返回字节=30字节 消耗时间="), 4u);
  CHECK_CONTAINS(log, "\r\n数据包：发送=4个 接收=4个 丢失=0个 (成功率=100%)");
  CHECK(WaitUntil([&] { return main.Button("测试") != nullptr; }, 2s));
  CHECK_EQ(ComboItems(main.Target), std::vector<std::string>{"127.0.0.1"});
  Pause(300ms);
  CHECK(!Screenshot("after_run").empty());
}

TESSIK_E2E_CASE(stop_mid_run) {
  StoreSettings(4000, 300, 30, 0);
  Process program = StartProgram();
  MainWindow main = FindMainWindow(program);
  CHECK(Click(main.Button("测试")));
  CHECK(WaitTextContains(main.Log, "返回字节=", 5s));
  HWND stop = main.Button("停止");
  CHECK(stop != nullptr);
  CHECK(Click(stop));
  CHECK(WaitUntil([&] { return GetText(stop) == "测试"; }, 2s));
  const std::string atStop = GetText(main.Log);
  Pause(1000ms);
  CHECK_EQ(GetText(main.Log), atStop);
  CHECK(atStop.find("数据包") == std::string::npos);
}

TESSIK_E2E_CASE(clear_mid_run) {
  StoreSettings(4000, 300, 30, 0);
  Process program = StartProgram();
  MainWindow main = FindMainWindow(program);
  CHECK(Click(main.Button("测试")));
  CHECK(WaitUntil([&] { return Occurrences(GetText(main.Log), "返回字节=") >= 2; }, 5s));
  CHECK(ClickAndWait(main.Button("清屏")));
  const std::string cleared = GetText(main.Log);
  CHECK(cleared.find("目标主机") == std::string::npos);
  CHECK(WaitTextContains(main.Log, "返回字节=", 3s));
  CHECK(GetText(main.Log).starts_with("返回字节="));
  CHECK(main.Button("停止") != nullptr);
}

TESSIK_E2E_CASE(exit_ends_process) {
  Process program = StartProgram();
  MainWindow main = FindMainWindow(program);
  CHECK(Click(main.Button("退出")));
  const auto code = program.WaitExit(10s);
  CHECK(code.has_value());
  CHECK_EQ(*code, 0u);
}

// In a namespace that ignores echoes: every probe times out, and the window keeps
// answering while each reply is awaited.
TESSIK_E2E_CASE(timeouts_keep_window_responsive) {
  CHECK(InNetworkNamespace());
  StoreSettings(1500, 500, 30, 3);
  Process program = StartProgram();
  MainWindow main = FindMainWindow(program);
  CHECK(Click(main.Button("测试")));

  double longestMs = 0;
  const auto deadline = GetTickCount64() + 15000;
  while (GetTickCount64() < deadline && GetText(main.Log).find("成功率=") == std::string::npos) {
    LARGE_INTEGER frequency, before, after;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&before);
    CHECK(Send(main.Window, WM_NULL, 0, 0, nullptr, 5s));
    QueryPerformanceCounter(&after);
    longestMs = std::max(longestMs, 1000.0 * double(after.QuadPart - before.QuadPart) / double(frequency.QuadPart));
    Pause(20ms);
  }
  const std::string log = GetText(main.Log);
  CHECK_EQ(Occurrences(log, "请求超时!"), 3u);
  CHECK_CONTAINS(log, "\r\n数据包：发送=3个 接收=0个 丢失=3个 (成功率=0%)");
  std::printf("longest answer to a sent message during the run: %.1f ms\n", longestMs);
  CHECK_LT(longestMs, 500.0);
}

// Without icmp.dll the program says so at start-up and at each run, and probes nothing.
TESSIK_E2E_CASE(missing_icmp_library_is_reported) {
  // Wine reads per-program DLL overrides from here; an empty value disables the DLL.
  constexpr const char* kOverrides = "Software\\Wine\\AppDefaults\\tessik.exe\\DllOverrides";
  struct RemoveOverride {
    ~RemoveOverride() { DeleteRegTree("Software\\Wine\\AppDefaults\\tessik.exe"); }
  } removeOverride;
  CHECK(WriteRegString(kOverrides, "icmp", ""));
  StoreSettings(4000, 300, 30, 4);

  Process program = StartProgram();
  HWND box = WaitDialog(program.Id(), "错误", 20s);
  CHECK(box != nullptr);
  CHECK_EQ(MessageBoxText(box), "找不到 icmp.dll，无法发送回显请求！");
  CHECK(PressDialogButton(box, IDOK));

  MainWindow main = FindMainWindow(program);
  CHECK(Click(main.Button("测试")));
  CHECK(WaitTextContains(main.Log, "对不起，无法发送回显请求：找不到 icmp.dll！", 5s));
  Pause(1000ms);
  CHECK(GetText(main.Log).find("请求超时!") == std::string::npos);
  CHECK(main.Button("停止") != nullptr);
  CHECK(Click(main.Button("停止")));
  CHECK(WaitUntil([&] { return main.Button("测试") != nullptr; }, 2s));
}

// Wine has no IPv6 echo (its Icmp6CreateFile is a stub): a run to ::1 says so in one line after
// its target line and ends as a stop does, sending and counting nothing; an IPv4 run after
// it goes to its summary as ever.
TESSIK_E2E_CASE(ipv6_without_system_echo_is_reported) {
  StoreSettings(4000, 300, 30, 3);
  Process program = StartProgram();
  MainWindow main = FindMainWindow(program);
  CHECK(SetText(main.TargetEdit, "::1"));
  CHECK(PressKey(main.TargetEdit, VK_RETURN));
  CHECK(WaitTextContains(main.Log, "IPv6 回显请求", 5s));
  CHECK(WaitUntil([&] { return main.Button("测试") != nullptr; }, 2s));
  Pause(1000ms);
  const std::string ipv6 = GetText(main.Log);
  CHECK(ipv6.starts_with("\r\n[目标主机IP地址：::1]\r\n"));
  CHECK_EQ(Occurrences(ipv6, "\r\n对不起，本系统不提供 IPv6 回显请求，无法测试 IPv6 目标！\r\n"), 1u);
  CHECK_EQ(Occurrences(ipv6, "对不起"), 1u);
  CHECK(ipv6.find("请求超时!") == std::string::npos);
  CHECK(ipv6.find("找不到目标主机") == std::string::npos);
  CHECK(ipv6.find("数据包") == std::string::npos);

  CHECK(SetText(main.TargetEdit, "127.0.0.1"));
  CHECK(PressKey(main.TargetEdit, VK_RETURN));
  CHECK(WaitTextContains(main.Log, "成功率=", 10s));
  const std::string log = GetText(main.Log).substr(ipv6.size());
  CHECK(log.starts_with("\r\n[目标主机IP地址：127.0.0.1]\r\n"));
  CHECK_EQ(Occurrences(log, "返回字节=30字节 消耗时间="), 3u);
  CHECK_EQ(Occurrences(log, "毫秒 TTL="), 3u);
  CHECK_CONTAINS(log, "\r\n数据包：发送=3个 接收=3个 丢失=0个 (成功率=100%)");
  CHECK(WaitUntil([&] { return main.Button("测试") != nullptr; }, 2s));
  CHECK_EQ(ComboItems(main.Target), (std::vector<std::string>{"::1", "127.0.0.1"}));
}

// "信息" in the real program: the report names what WinSock of the same Wine session gives.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "../program/Program.h"

using namespace tessik::e2e;

namespace {

const std::string kRule(49, '=');

std::string FromAnsi(const char* ansi) {
  const int length = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
  if (length <= 1) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide.data(), length);
  wide.resize(static_cast<size_t>(length - 1));
  return Narrow(wide);
}

// What this process's WinSock says of the local host, asked as the report asks it.
struct LocalHost {
  std::string FullName;                                // from a buffer that holds any name
  std::optional<std::string> Name;                     // none when the 50-byte query fails
  std::optional<std::vector<std::string>> Addresses;  // none when the lookup fails
};

LocalHost AskWinSock() {
  WSADATA data{};
  CHECK_EQ(WSAStartup(MAKEWORD(2, 0), &data), 0);
  LocalHost host;
  char full[256] = {};
  CHECK_EQ(gethostname(full, sizeof full), 0);
  host.FullName = FromAnsi(full);
  char buffer[50] = {};
  const bool named = gethostname(buffer, sizeof buffer) == 0;
  if (named) host.Name = FromAnsi(buffer);
  if (const hostent* record = gethostbyname(named ? buffer : "")) {
    host.Addresses.emplace();
    for (char** entry = record->h_addr_list; entry && *entry; ++entry) {
      in_addr address{};
      memcpy(&address, *entry, sizeof address);
      host.Addresses->push_back(inet_ntoa(address));
    }
  }
  WSACleanup();
  return host;
}

void PrintLocalHost(const LocalHost& host) {
  std::printf("WinSock here: name %s, 50-byte query %s, lookup %s", host.FullName.c_str(),
              host.Name ? "gives it" : "fails", host.Addresses ? "gives" : "fails");
  if (host.Addresses)
    for (const auto& address : *host.Addresses) std::printf(" %s", address.c_str());
  std::printf("\n");
}

std::string ExpectedReport(const LocalHost& host) {
  auto address = [&](size_t i) {
    return host.Addresses && i < host.Addresses->size() ? (*host.Addresses)[i] : std::string("0.0.0.0");
  };
  return "\r\n" + kRule + "\r\n本机主机名：\t" + host.Name.value_or("") + "\r\nIP地址(网卡1)：\t" + address(0) +
         "\r\nIP地址(网卡2)：\t" + address(1) + "\r\n" + kRule + "\r\n";
}

// True when `upper` comes before `lower` in the Z order of the process's top-level windows.
bool Above(const Process& program, HWND upper, HWND lower) {
  const std::vector<HWND> order = TopWindows(program.Id());
  const auto at = [&](HWND window) { return std::find(order.begin(), order.end(), window); };
  return at(upper) != order.end() && at(upper) < at(lower);
}

// Clicks "信息" and answers the failure boxes the local host calls for, in order. Each is
// owned by no window and yet seen: topmost, above the always-on-top main window, in front.
void ClickInfo(const Process& program, const MainWindow& main, const LocalHost& host) {
  CHECK(Click(main.Button("信息")));
  std::vector<std::string> expectedBoxes;
  if (!host.Name) expectedBoxes.push_back("不能获取本机主机名");
  if (!host.Addresses) expectedBoxes.push_back("查找主机失败！");
  for (const std::string& text : expectedBoxes) {
    HWND box = WaitDialog(program.Id(), "错误", 5s);
    CHECK(box != nullptr);
    CHECK(WaitUntil([&] { return IsVisible(box); }, 5s));  // its dialog procedure has placed it
    CHECK_EQ(MessageBoxText(box), text);
    CHECK(GetWindow(box, GW_OWNER) == nullptr);
    CHECK((GetWindowLongPtrW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0);
    CHECK(Above(program, box, main.Window));
    CHECK(WaitUntil([&] { return GetForegroundWindow() == box; }, 2s));
    Pause(300ms);  // painted
    CHECK(!Screenshot("box").empty());
    CHECK(PressDialogButton(box, IDOK));
    CHECK(WaitGone(box, 5s));
  }
}

}  // namespace

TESSIK_E2E_CASE(report_matches_winsock) {
  const LocalHost host = AskWinSock();
  PrintLocalHost(host);
  const std::string report = ExpectedReport(host);

  Process program = StartProgram();
  MainWindow main = FindMainWindow(program);
  CHECK_EQ(GetText(main.Log), "");

  ClickInfo(program, main, host);
  CHECK(WaitUntil([&] { return GetText(main.Log) == report; }, 5s));
  CHECK_EQ(GetText(main.Log), report);

  ClickInfo(program, main, host);
  CHECK(WaitUntil([&] { return GetText(main.Log) == report + report; }, 5s));
  CHECK_EQ(GetText(main.Log), report + report);
  Pause(300ms);
  CHECK(!Screenshot("two_reports").empty());
}

// The query of the report fails, the box says so, and the report goes on with an empty name
// and the addresses of the empty name, which WinSock takes as the local host.
TESSIK_E2E_CASE(name_too_long_warns_above_the_window) {
  const LocalHost host = AskWinSock();
  PrintLocalHost(host);
  CHECK_EQ(host.FullName.size(), 50u);
  CHECK(!host.Name);

  Process program = StartProgram();
  MainWindow main = FindMainWindow(program);
  ClickInfo(program, main, host);
  const std::string report = ExpectedReport(host);
  CHECK(WaitUntil([&] { return GetText(main.Log) == report; }, 5s));
  CHECK_EQ(GetText(main.Log), report);
}

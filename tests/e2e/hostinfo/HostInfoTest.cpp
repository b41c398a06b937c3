// "信息" in the real program: the report names what WinSock of the same Wine session gives.
#include <winsock2.h>
#include <windows.h>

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
  std::optional<std::string> Name;                     // none when the 50-byte query fails
  std::optional<std::vector<std::string>> Addresses;  // none when the lookup fails
};

LocalHost AskWinSock() {
  WSADATA data{};
  CHECK_EQ(WSAStartup(MAKEWORD(2, 0), &data), 0);
  LocalHost host;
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

std::string ExpectedReport(const LocalHost& host) {
  auto address = [&](size_t i) {
    return host.Addresses && i < host.Addresses->size() ? (*host.Addresses)[i] : std::string("0.0.0.0");
  };
  return "\r\n" + kRule + "\r\n本机主机名：\t" + host.Name.value_or("") + "\r\nIP地址(网卡1)：\t" + address(0) +
         "\r\nIP地址(网卡2)：\t" + address(1) + "\r\n" + kRule + "\r\n";
}

// Clicks "信息" and answers the failure boxes the local host calls for, in order.
void ClickInfo(const Process& program, const MainWindow& main, const LocalHost& host) {
  CHECK(Click(main.Button("信息")));
  std::vector<std::string> expectedBoxes;
  if (!host.Name) expectedBoxes.push_back("不能获取本机主机名");
  if (!host.Addresses) expectedBoxes.push_back("查找主机失败！");
  for (const std::string& text : expectedBoxes) {
    HWND box = WaitDialog(program.Id(), "错误", 5s);
    CHECK(box != nullptr);
    CHECK_EQ(MessageBoxText(box), text);
    CHECK(PressDialogButton(box, IDOK));
    CHECK(WaitGone(box, 5s));
  }
}

}  // namespace

TESSIK_E2E_CASE(report_matches_winsock) {
  const LocalHost host = AskWinSock();
  std::printf("WinSock here: name %s, %zu address(es)", host.Name ? host.Name->c_str() : "(none)",
              host.Addresses ? host.Addresses->size() : 0);
  if (host.Addresses)
    for (const auto& address : *host.Addresses) std::printf(" %s", address.c_str());
  std::printf("\n");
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

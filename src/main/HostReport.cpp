// "信息": the local host name and the first two IPv4 addresses its lookup gives, as a
// short report at the end of the log.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "forms/Application.h"
#include "main/MainForm.h"

namespace tessik {

using namespace forms;

namespace {

constexpr std::size_t kHostNameBufferSize = 50;  // the terminating zero included
const std::string kRule(49, '=');

// Unowned, as the other failure boxes of the platform calls; above every window and brought
// to the front, since an unowned box would open behind the always-on-top main window.
void ShowReportFailure(const std::string& text) {
  Application->MessageBox(text, kErrorCaption, MessageBoxKind::UrgentWarning);
}

}  // namespace

void TMainForm::ButtonInfoClick(TObject*) {
  std::array<IpAddress, 2> slots{};

  const std::optional<std::string> hostName = platform_.Names.GetHostName(kHostNameBufferSize);
  if (!hostName) ShowReportFailure("不能获取本机主机名");

  // Straight into the log, not through AppendLog: written even while the window is hidden.
  Memo1->AddLine("\r\n" + kRule);
  Memo1->AddLine("本机主机名：\t" + hostName.value_or(""));

  // Without a name the empty one is looked up, which the resolver takes as the local host:
  // the addresses still show after the name could not be had.
  const auto addresses = platform_.Names.HostAddresses(hostName.value_or(""));
  if (!addresses) {
    ShowReportFailure("查找主机失败！");
  } else {
    // The report names IPv4 addresses only; a record's IPv6 addresses are passed over.
    const std::vector<IpAddress> ipv4 = Ipv4AddressesOf(addresses);
    for (std::size_t i = 0; i < slots.size() && i < ipv4.size(); ++i) slots[i] = ipv4[i];
  }

  AppendLog("IP地址(网卡1)：\t" + platform_.Names.AddressText(slots[0]));
  AppendLog("IP地址(网卡2)：\t" + platform_.Names.AddressText(slots[1]));
  AppendLog(kRule);
}

}  // namespace tessik

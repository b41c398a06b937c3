// The "信息" report, clicked as the user clicks it, against scripted host names and lookups.

#include "Fakes.h"

namespace tessik::testing {
namespace {

using forms::headless::Click;

const std::string kRule(49, '=');
const std::string kNameFailure = "不能获取本机主机名";
const std::string kLookupFailure = "查找主机失败！";
const std::string kName49(49, 'n');  // fits the 50-byte buffer with its terminating zero
const std::string kName50(50, 'n');  // does not

// The rule and the host-name line, which the report writes before its lookup.
std::string ReportHead(const std::string& name) { return "\r\n" + kRule + "\r\n本机主机名：\t" + name + "\r\n"; }

// The six lines of one report, appended to a log that ends in a line break.
std::string Report(const std::string& name, const std::string& first, const std::string& second) {
  return ReportHead(name) + "IP地址(网卡1)：\t" + first + "\r\nIP地址(网卡2)：\t" + second + "\r\n" + kRule + "\r\n";
}

class HostReportTest : public ProgramTest {
 protected:
  void SetUp() override { StartProgram(); }
};

struct ReportCase {
  std::string Name;
  std::optional<std::string> LocalName;  // none: the name query fails as without the socket library
  std::map<std::string, HostRecord> Hosts;
  std::vector<std::string> Boxes;  // the failure boxes, in order
  std::string LookedUp;
  std::string ShownName, First, Second;
};

const ReportCase kReportCases[] = {
    {"OneAddress", "tessik-pc", {{"tessik-pc", "127.0.1.1"}}, {}, "tessik-pc", "tessik-pc", "127.0.1.1", "0.0.0.0"},
    {"TwoAddresses", "tessik-pc", {{"tessik-pc", {"127.0.1.1", "127.0.2.1"}}}, {}, "tessik-pc", "tessik-pc",
     "127.0.1.1", "127.0.2.1"},
    {"ThreeAddressesShowTheFirstTwoInTheResolversOrder", "tessik-pc",
     {{"tessik-pc", {"127.0.3.1", "127.0.1.1", "127.0.2.1"}}}, {}, "tessik-pc", "tessik-pc", "127.0.3.1",
     "127.0.1.1"},
    // The report names IPv4 addresses only, however the record mixes the families.
    {"Ipv6AddressesArePassedOver", "tessik-pc", {{"tessik-pc", {"fd7e:55::1", "127.0.1.1", "::1", "127.0.2.1"}}}, {},
     "tessik-pc", "tessik-pc", "127.0.1.1", "127.0.2.1"},
    {"OnlyIpv6AddressesShowNone", "tessik-pc", {{"tessik-pc", {"fd7e:55::1"}}}, {}, "tessik-pc", "tessik-pc",
     "0.0.0.0", "0.0.0.0"},
    {"RecordWithoutAddresses", "tessik-pc", {{"tessik-pc", {}}}, {}, "tessik-pc", "tessik-pc", "0.0.0.0",
     "0.0.0.0"},
    {"LookupFails", "tessik-pc", {}, {kLookupFailure}, "tessik-pc", "tessik-pc", "0.0.0.0", "0.0.0.0"},
    {"NameOf49BytesFits", kName49, {{kName49, "127.0.1.1"}}, {}, kName49, kName49, "127.0.1.1", "0.0.0.0"},
    // Without a name the line stays empty and the empty name, the local host, is looked up.
    {"NameOf50BytesFailsAndTheLocalHostIsLookedUp", kName50, {{"", {"127.0.1.1", "127.0.2.1"}}}, {kNameFailure}, "",
     "", "127.0.1.1", "127.0.2.1"},
    {"BothFail", std::nullopt, {}, {kNameFailure, kLookupFailure}, "", "", "0.0.0.0", "0.0.0.0"},
};

class HostReportCaseTest : public HostReportTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(HostReportCaseTest, WritesTheSixLinesAfterItsFailureBoxes) {
  const ReportCase& c = GetParam();
  platform_.Names.LocalName = c.LocalName;
  platform_.Names.Hosts = c.Hosts;
  std::vector<std::string> logAtBox;
  platform_.Backend.AnswerMessageBox = [&](const forms::headless::MessageBoxRecord&) {
    logAtBox.push_back(Log());
    return forms::IDOK;
  };

  Click(*MainForm->ButtonInfo);

  EXPECT_EQ(Log(), Report(c.ShownName, c.First, c.Second));
  EXPECT_EQ(platform_.Names.NameQueries, std::vector<std::size_t>{50});
  EXPECT_EQ(platform_.Names.LookedUp, std::vector<std::string>{c.LookedUp});
  ASSERT_EQ(MessageBoxes().size(), c.Boxes.size());
  ASSERT_EQ(logAtBox.size(), c.Boxes.size());
  for (std::size_t i = 0; i < c.Boxes.size(); ++i) {
    const auto& box = MessageBoxes()[i];
    EXPECT_EQ(box.Text, c.Boxes[i]);
    EXPECT_EQ(box.Caption, "错误");
    EXPECT_EQ(box.Kind, forms::MessageBoxKind::UrgentWarning);
    EXPECT_EQ(box.OwnerCaption, "") << "owned by no window";
    // The name's box comes before anything is written; the lookup's after the rule and name.
    EXPECT_EQ(logAtBox[i], box.Text == kNameFailure ? "" : ReportHead(c.ShownName));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostReportCaseTest, ::testing::ValuesIn(kReportCases),
                         [](const ::testing::TestParamInfo<ReportCase>& param) { return param.param.Name; });

TEST_F(HostReportTest, EveryClickAppendsAFreshReport) {
  Click(*MainForm->ButtonPing);
  Advance(1000);
  Click(*MainForm->ButtonPing);
  const std::string before = Log();
  ASSERT_FALSE(before.empty());

  platform_.Names.Hosts = {{"tessik-pc", {"127.0.1.1", "127.0.2.1"}}};
  Click(*MainForm->ButtonInfo);
  platform_.Names.Hosts = {{"tessik-pc", "127.0.4.1"}};
  Click(*MainForm->ButtonInfo);

  EXPECT_EQ(Log(),
            before + Report("tessik-pc", "127.0.1.1", "127.0.2.1") + Report("tessik-pc", "127.0.4.1", "0.0.0.0"));
  EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(HostReportTest, WindowHiddenWhileABoxIsOpenKeepsOnlyTheRuleAndTheNameLine) {
  platform_.Names.LocalName = kName50;
  platform_.Names.Hosts = {{"", "127.0.1.1"}};
  platform_.Backend.AnswerMessageBox = [&](const forms::headless::MessageBoxRecord&) {
    MainForm->Hide();  // to the tray, while the box is open
    return forms::IDOK;
  };

  Click(*MainForm->ButtonInfo);

  ASSERT_EQ(MessageBoxes().size(), 1u);
  EXPECT_EQ(Log(), ReportHead(""));
  MainForm->Show();
  EXPECT_EQ(Log(), ReportHead("")) << "the dropped lines do not come later";
}

}  // namespace
}  // namespace tessik::testing

// The About view: its toggle from the button and the tray item, the text it writes, the
// window's layout while open, and the link labels.

#include "Fakes.h"

namespace tessik::testing {
namespace {

using forms::clBlue;
using forms::clRed;
using forms::fsBold;
using forms::fsUnderline;
using forms::ShellExecuteRequest;
using forms::TRect;
using forms::headless::ChooseMenuItem;
using forms::headless::Click;
using forms::headless::MovePointer;
using forms::headless::PeerOf;
using forms::headless::Type;

const std::string kIndent = "\t\t" + std::string(8, ' ');
const std::string kRule = "\t\t" + std::string(31, '=');

// The log right after the view opened, for a version text.
std::string AboutLog(const std::string& version) {
  return "\r\n\r\n" + kIndent + "Ovra网络测试器\r\n" + kRule + "\r\n" + kIndent + "作者： Brandel\r\n" + kIndent +
         "版本： " + version + "\r\n" + kRule + "\r\n\t\t版权所有 (C) 2025-2026 Brandel\r\n";
}

class AboutViewTest : public ProgramTest {
 protected:
  void SetUp() override { StartProgram(); }

  void PressAbout() { Click(*MainForm->ButtonAbout); }
  void ChooseTrayAbout() { ChooseMenuItem(*MainForm->MainPopupMenu, "PopMenuAbout"); }

  // Height, client height and the link panel's height, with the layout that goes with them.
  void ExpectClosed() {
    EXPECT_EQ(AboutState, 1);
    EXPECT_EQ(MainForm->Height(), 188);
    EXPECT_EQ(MainForm->ClientHeight(), 161);
    EXPECT_EQ(MainForm->Panel1->Height(), 0);
    EXPECT_EQ(MainForm->Panel2->Bounds(), (TRect{0, 131, 377, 30}));
  }
  void ExpectOpen() {
    EXPECT_EQ(AboutState, -1);
    EXPECT_EQ(MainForm->Height(), 235);
    EXPECT_EQ(MainForm->ClientHeight(), 208);
    // From the top: the log at its design height, the button bar, the link panel at the bottom.
    EXPECT_EQ(MainForm->Memo1->Bounds(), (TRect{0, 0, 377, 133}));
    EXPECT_EQ(MainForm->Panel2->Bounds(), (TRect{0, 133, 377, 30}));
    EXPECT_EQ(MainForm->Panel1->Bounds(), (TRect{0, 163, 377, 45}));
  }
};

TEST_F(AboutViewTest, ButtonAndTrayItemFromEitherState) {
  struct Case {
    const char* Name;
    bool StartOpen;
    bool FromTray;
    bool EndsOpen;
  };
  const Case cases[] = {
      {"closed, button", false, false, true},
      {"closed, tray item", false, true, true},
      {"open, button", true, false, false},
      {"open, tray item: the text again", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.StartOpen != (AboutState == -1)) PressAbout();
    ASSERT_EQ(AboutState, c.StartOpen ? -1 : 1);
    Type(*MainForm->Memo1, "typed by the user");
    const std::size_t lookups = platform_.Versions.SizedPaths.size();

    if (c.FromTray) ChooseTrayAbout();
    else PressAbout();

    if (c.EndsOpen) {
      ExpectOpen();
      EXPECT_EQ(Log(), AboutLog("1.7.302.1210"));
      ASSERT_EQ(platform_.Versions.SizedPaths.size(), lookups + 1) << "the version is read at each opening";
      EXPECT_EQ(platform_.Versions.SizedPaths.back(), platform_.Versions.Path);
    } else {
      ExpectClosed();
      EXPECT_EQ(Log(), "");
    }
    EXPECT_TRUE(MainForm->Visible());
  }
  // After the tray item reopened the open view, the button closes it.
  PressAbout();
  ExpectClosed();
}

TEST_F(AboutViewTest, TrayItemShowsTheHiddenWindowBeforeWriting) {
  MainForm->Hide();
  const int shown = PeerOf(*MainForm).TimesShown();
  ChooseTrayAbout();
  EXPECT_TRUE(MainForm->Visible());
  EXPECT_EQ(PeerOf(*MainForm).TimesShown(), shown + 1);
  EXPECT_EQ(Log(), AboutLog("1.7.302.1210")) << "all seven texts, none dropped";
  ExpectOpen();
}

TEST_F(AboutViewTest, ClearingRunningAndHidingLeaveTheOpenViewAsItIs) {
  PressAbout();
  Click(*MainForm->ButtonClear);
  EXPECT_EQ(Log(), "");
  ExpectOpen();

  Type(*MainForm->ComboBox1, "127.0.0.1");
  Click(*MainForm->ButtonPing);
  Advance(2000);
  EXPECT_NE(Log().find("返回字节=30字节"), std::string::npos);
  ExpectOpen();

  MainForm->Hide();
  MainForm->ShowFromTray();
  ExpectOpen();

  // Closing empties the log, the run's lines included; the run goes on.
  PressAbout();
  ExpectClosed();
  EXPECT_EQ(Log(), "");
  EXPECT_TRUE(MainForm->Probe().Running());
  Advance(1000);
  EXPECT_TRUE(Log().starts_with("返回字节=30字节")) << Log();
}

TEST_F(AboutViewTest, VersionLineEndsAfterItsLabelWithoutVersionInformation) {
  platform_.Versions.InfoSize = 0;
  PressAbout();
  EXPECT_EQ(Log(), AboutLog(""));
  EXPECT_NE(Log().find("\t\t        版本： \r\n"), std::string::npos);
}

// Which of the panel's parts the pointer moves over.
enum class Over { Label1, Label2, Panel };

TEST_F(AboutViewTest, LabelsLightUpUnderThePointerUntilItCrossesThePanel) {
  struct Case {
    const char* Name;
    std::vector<Over> Moves;
    bool Label1Lit;
    bool Label2Lit;
  };
  const Case cases[] = {
      {"at start", {}, false, false},
      {"over the web link", {Over::Label1}, true, false},
      {"from one label straight onto the other", {Over::Label1, Over::Label2}, true, true},
      {"from one label to the other across the panel", {Over::Label1, Over::Panel, Over::Label2}, false, true},
      {"back onto the panel", {Over::Label2, Over::Label1, Over::Panel}, false, false},
      {"the panel alone", {Over::Panel, Over::Panel}, false, false},
  };
  PressAbout();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    MovePointer(*MainForm->Panel1, 3, 40);  // every sequence starts plain
    for (const Over over : c.Moves) {
      if (over == Over::Label1) MovePointer(*MainForm->Label1, 2, 2);
      if (over == Over::Label2) MovePointer(*MainForm->Label2, 2, 2);
      if (over == Over::Panel) MovePointer(*MainForm->Panel1, 300, 20);
    }
    for (const auto& [label, lit] : {std::pair{MainForm->Label1, c.Label1Lit}, std::pair{MainForm->Label2, c.Label2Lit}}) {
      SCOPED_TRACE(label->Name());
      // Only colour and underline differ from the design's font.
      forms::TFont expected = *label->Design().Font;
      expected.Color = lit ? clBlue : clRed;
      expected.Style = lit ? fsUnderline : 0u;
      EXPECT_EQ(label->Font(), expected);
    }
  }
}

TEST_F(AboutViewTest, LookSurvivesClosingAndKeepsOtherStyles) {
  forms::TFont bold = MainForm->Label2->Font();
  bold.Style = fsBold;
  MainForm->Label2->SetFont(bold);
  PressAbout();
  MovePointer(*MainForm->Label1, 1, 1);
  MovePointer(*MainForm->Label2, 1, 1);
  EXPECT_EQ(MainForm->Label2->Font().Style, fsBold | fsUnderline);
  PressAbout();
  PressAbout();
  EXPECT_EQ(MainForm->Label1->Font().Color, clBlue) << "closing and reopening restore nothing";
  EXPECT_EQ(MainForm->Label2->Font().Color, clBlue);
  MovePointer(*MainForm->Panel1, 300, 20);
  EXPECT_EQ(MainForm->Label2->Font().Style, fsBold);
}

TEST_F(AboutViewTest, SettingAnUnchangedLookDoesNotReachTheWindowSystem) {
  PressAbout();
  const auto& web = PeerOf(*MainForm->Label1);
  const auto& mail = PeerOf(*MainForm->Label2);
  const int webBefore = web.FontChanges();
  const int mailBefore = mail.FontChanges();
  for (int i = 0; i < 20; ++i) MovePointer(*MainForm->Panel1, 300, i);
  EXPECT_EQ(web.FontChanges(), webBefore);
  EXPECT_EQ(mail.FontChanges(), mailBefore);
  for (int i = 0; i < 20; ++i) MovePointer(*MainForm->Label1, i, 3);
  EXPECT_EQ(web.FontChanges(), webBefore + 1) << "lit once, then left as it is";
  for (int i = 0; i < 20; ++i) MovePointer(*MainForm->Panel1, 300, i);
  EXPECT_EQ(web.FontChanges(), webBefore + 2);
  EXPECT_EQ(mail.FontChanges(), mailBefore);
}

TEST_F(AboutViewTest, EachLabelOpensTheAddressItShows) {
  PressAbout();
  const std::string log = Log();
  MovePointer(*MainForm->Label2, 1, 1);
  Click(*MainForm->Label1);
  Click(*MainForm->Label2);

  const std::string web = "http://tessik.example";
  const std::string mail = "ovra@tessik.example";
  EXPECT_EQ(MainForm->Label1->Text(), "网站 " + web);
  EXPECT_EQ(MainForm->Label2->Text(), "电子信箱:   " + mail);
  const std::vector<ShellExecuteRequest> expected = {
      {0, "open", web, "", "", 1},
      {0, "open", "mailto:" + mail, "", "", 1},
  };
  EXPECT_EQ(platform_.Desktop.Executed, expected);
  EXPECT_EQ(Log(), log) << "nothing logged";
  EXPECT_EQ(MainForm->Label1->Font().Color, clRed) << "clicks leave the look alone";
  EXPECT_EQ(MainForm->Label2->Font().Color, clBlue);
}

}  // namespace
}  // namespace tessik::testing

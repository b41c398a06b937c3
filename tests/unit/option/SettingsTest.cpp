// The settings store and the settings dialog, on an in-memory registry.

#include "Fakes.h"
#include "option/SettingsTable.h"

namespace tessik::testing {
namespace {

using forms::headless::Click;
using forms::headless::PressCloseBox;
using forms::headless::RegistryValue;
using forms::headless::Type;


class SettingsTest : public ProgramTest {
 protected:
  // A stored key with the first-run values, then `changes`.
  void StoreDefaults(const std::map<std::string, RegistryValue>& changes = {}) {
    for (const auto& value : StoredValueNames())
      Registry().Set(kSettingsKey, value.Name, RegistryValue::Dword(value.Default));
    for (const auto& [name, value] : changes) Registry().Set(kSettingsKey, name, value);
  }
  std::uint32_t Stored(const std::string& name) { return *Registry().Get(kSettingsKey, name)->AsDword(); }
  // The edits' texts in the settings' order.
  std::vector<std::string> Edits() const {
    std::vector<std::string> texts;
    for (const auto& value : kProbeSettingValues) texts.push_back(OptionForm->Control<forms::TEdit>(value.EditName)->Text());
    return texts;
  }
  // The edits' texts for a store with the first-run values, the values named in `changed`
  // (by their names in the store) showing those texts instead.
  static std::vector<std::string> EditTexts(const std::map<std::string, std::string>& changed = {}) {
    std::vector<std::string> texts;
    for (const auto& value : kProbeSettingValues) {
      const auto found = changed.find(value.Name);
      texts.push_back(found != changed.end() ? found->second : std::to_string(value.Default));
    }
    return texts;
  }
  // The name of the first value the store reads and writes.
  static std::string FirstName() { return StoredValueNames()[0].Name; }
  // Shows the dialog modally, with the user's actions inside.
  void WhileDialogShown(std::function<void()> user) {
    platform_.Backend.ModalScripts.push_back([user = std::move(user)](forms::TForm&) { user(); });
    Click(*MainForm->ButtonOption);
  }
  // The start-up path through the program's entry, for failures that end it.
  int RunToEnd(bool* windowShown) {
    platform_.Backend.LoopScript = [windowShown] { *windowShown = true; };
    return RunProgram(platform_.Backend, platform_.Services);
  }
  std::string LastBox() const { return MessageBoxes().empty() ? "" : MessageBoxes().back().Text; }
};

TEST_F(SettingsTest, FirstStartCreatesTheKeyWithTheSevenValuesInOrder) {
  StartProgram();
  const auto* key = Registry().FindKey("software\\brandel\\TESSIK");
  ASSERT_NE(key, nullptr);
  // The store's format, which users' keys hold: written out here rather than read from the
  // table, as the one check of the table's names and values themselves.
  const std::pair<std::string, std::uint32_t> expected[] = {{"Ftimeout", 4000}, {"interval", 1000}, {"Fsize", 30},
                                                            {"sent", 4},        {"FontColor", 255},  {"FontSize", 9},
                                                            {"FontCharset", 134}};
  ASSERT_EQ(key->size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ((*key)[i].first, expected[i].first);
    EXPECT_EQ((*key)[i].second.Type, forms::ValueKind::Integer32);
    EXPECT_EQ((*key)[i].second.AsDword(), expected[i].second);
  }
  EXPECT_EQ(Edits(), EditTexts());
  EXPECT_EQ(MainForm->Settings, Defaults(kProbeSettingValues));
  EXPECT_EQ(MainForm->Settings.Timeout, 4000u);
  EXPECT_EQ(MainForm->Settings.Interval, 1000u);
  EXPECT_EQ(MainForm->Settings.PacketSize, 30);
  EXPECT_EQ(MainForm->Settings.PacketCount, 4u);
  EXPECT_EQ(MainForm->Memo1->Font(), LogFont());
}

TEST_F(SettingsTest, StoredValuesLoadWithTheirWidths) {
  StoreDefaults({{"Ftimeout", RegistryValue::Dword(0xFFFFFFFF)},
                 {"interval", RegistryValue::Dword(250)},
                 {"Fsize", RegistryValue::Dword(65536 + 12)},
                 {"sent", RegistryValue::Dword(0)},
                 {"FontColor", RegistryValue::Dword(0x00FF00)},
                 {"FontSize", RegistryValue::Dword(14)},
                 {"FontCharset", RegistryValue::Dword(300)}});
  StartProgram();
  EXPECT_EQ(MainForm->Settings.Timeout, 4294967295u);
  EXPECT_EQ(MainForm->Settings.Interval, 250u);
  EXPECT_EQ(MainForm->Settings.PacketSize, 12);
  EXPECT_EQ(MainForm->Settings.PacketCount, 0u);
  EXPECT_EQ(Edits(), EditTexts({{"Ftimeout", "4294967295"}, {"interval", "250"}, {"Fsize", "12"}, {"sent", "0"}}));
  const forms::TFont loaded{"宋体", 14, 0x00FF00, 44, 0};
  EXPECT_EQ(OptionForm->FontDialog1->Font, loaded);
  EXPECT_EQ(MainForm->Memo1->Font(), loaded);
  EXPECT_EQ(MainForm->ComboBox1->Font(), loaded);
  EXPECT_TRUE(Registry().WriteLog.empty()) << "loading writes nothing";
}

TEST_F(SettingsTest, SavedFontKeepsColourSizeCharsetButNotFaceOrStyle) {
  StartProgram();
  platform_.Backend.NextFontChoice = forms::TFont{"Arial", 12, 0xFF0000, 0, forms::fsBold | forms::fsItalic};
  WhileDialogShown([&] {
    Click(*OptionForm->Button4);
    EXPECT_EQ(MainForm->Memo1->Font(), LogFont()) << "chosen but not applied";
    Click(*OptionForm->Button5);
  });
  EXPECT_EQ(Stored("FontColor"), 0xFF0000u);
  EXPECT_EQ(Stored("FontSize"), 12u);
  EXPECT_EQ(Stored("FontCharset"), 0u);
  EXPECT_EQ(MainForm->Memo1->Font(), LogFont()) << "saving does not apply the font";

  EndProgram();
  StartProgram();
  EXPECT_EQ(MainForm->Memo1->Font(), (forms::TFont{"宋体", 12, 0xFF0000, 0, 0}));
  EXPECT_EQ(Edits(), EditTexts());
}

struct LoadFailureCase {
  std::string Name;
  std::function<void(forms::headless::MemoryRegistry&)> Arrange;
  std::string Message;
};

class SettingsLoadFailureTest : public SettingsTest, public ::testing::WithParamInterface<LoadFailureCase> {};

TEST_P(SettingsLoadFailureTest, ShowsTheErrorBoxAndEndsWithoutShowingTheWindow) {
  StoreDefaults();
  GetParam().Arrange(Registry());
  bool windowShown = false;
  EXPECT_EQ(RunToEnd(&windowShown), 0);
  EXPECT_FALSE(windowShown);
  ASSERT_EQ(MessageBoxes().size(), 1u);
  EXPECT_EQ(MessageBoxes()[0].Text, GetParam().Message) << "no period after the closing quote";
  EXPECT_EQ(MessageBoxes()[0].Caption, "Ovra网络测试器");
  EXPECT_EQ(MessageBoxes()[0].Kind, forms::MessageBoxKind::Error);
  ASSERT_FALSE(platform_.Desktop.TrayCalls.empty());
  EXPECT_EQ(platform_.Desktop.TrayCalls.back().Action, forms::TrayAction::Delete);
  EXPECT_EQ(platform_.Echo.Stops, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Store, SettingsLoadFailureTest,
    ::testing::Values(
        LoadFailureCase{"SentDeleted", [](auto& r) { r.Delete(kSettingsKey, "sent"); },
                        "Failed to get data for 'sent'"},
        LoadFailureCase{"NoValues",
                        [](auto& r) {
                          r.DeleteKey(kSettingsKey);
                          r.CreateKey(kSettingsKey);
                        },
                        std::string("Failed to get data for '") + StoredValueNames()[0].Name + "'"},
        LoadFailureCase{"ShortString", [](auto& r) { r.Set(kSettingsKey, "interval", RegistryValue::String("abc")); },
                        "Invalid data type for 'interval'"},
        LoadFailureCase{"LongString", [](auto& r) { r.Set(kSettingsKey, "interval", RegistryValue::String("abcd")); },
                        "Failed to get data for 'interval'"},
        LoadFailureCase{"KeyNotWritable", [](auto& r) { r.FailOpenForWrite = true; },
                        std::string("Failed to get data for '") + StoredValueNames()[0].Name + "'"}),
    [](const ::testing::TestParamInfo<LoadFailureCase>& test) { return test.param.Name; });

// The user acting while a failing start-up's error box is open: the tray icon is there
// already and the box's loop hands its presses to the main window, but nothing of the
// user's acts counts before the message loop proper runs.
struct EarlyAct {
  std::string Name;
  std::function<void(FakePlatform&)> Act;
};
void PrintTo(const EarlyAct& act, std::ostream* out) { *out << act.Name; }

class SettingsEarlyActTest : public SettingsTest, public ::testing::WithParamInterface<EarlyAct> {};

TEST_P(SettingsEarlyActTest, DoesNothingWhileTheFailureBoxIsOpen) {
  StoreDefaults();
  Registry().Delete(kSettingsKey, "sent");
  platform_.Backend.MenuChoices = {"PopMenuShow"};  // were a menu to open, it would show the window
  bool shownInBox = false;
  bool quitInBox = false;
  std::size_t commandsHandled = 0;  // window commands the window carried out
  platform_.Backend.AnswerMessageBox = [&](const forms::headless::MessageBoxRecord&) {
    GetParam().Act(platform_);
    shownInBox = MainForm->Visible();
    quitInBox = platform_.Backend.QuitRequested();
    commandsHandled = forms::headless::PeerOf(*MainForm).CommandsCarriedOut().size();
    return forms::IDOK;
  };
  bool windowShown = false;
  EXPECT_EQ(RunToEnd(&windowShown), 0);
  EXPECT_FALSE(windowShown);
  EXPECT_FALSE(shownInBox);
  EXPECT_FALSE(quitInBox);
  EXPECT_EQ(commandsHandled, 0u) << "the system's handling would show the window";
  EXPECT_TRUE(platform_.Backend.MenusOpened.empty());
  EXPECT_TRUE(platform_.Echo.Opened.empty());
  EXPECT_TRUE(platform_.Echo.Requests.empty());
  ASSERT_EQ(MessageBoxes().size(), 1u) << "only the failure's own box";
  EXPECT_EQ(MessageBoxes()[0].Text, "Failed to get data for 'sent'");
  EXPECT_EQ(MessageBoxes()[0].Caption, "Ovra网络测试器");
  EXPECT_EQ(MessageBoxes()[0].Kind, forms::MessageBoxKind::Error);
  ASSERT_FALSE(platform_.Desktop.TrayCalls.empty());
  EXPECT_EQ(platform_.Desktop.TrayCalls.front().Action, forms::TrayAction::Add);
  EXPECT_EQ(platform_.Desktop.TrayCalls.back().Action, forms::TrayAction::Delete);
}

void TrayPress(forms::TrayEvent event) {
  forms::headless::SendToForm(*MainForm, forms::TrayMessage(TrayCallbackMessage, TrayIconId, event));
}

INSTANTIATE_TEST_SUITE_P(
    StartUp, SettingsEarlyActTest,
    ::testing::Values(
        EarlyAct{"TrayLeftPress", [](FakePlatform&) { TrayPress(forms::TrayEvent::LeftPress); }},
        EarlyAct{"TrayRightPress", [](FakePlatform&) { TrayPress(forms::TrayEvent::RightPress); }},
        EarlyAct{"MenuShow", [](FakePlatform&) { forms::headless::ChooseMenuItem(*MainForm->MainPopupMenu, "PopMenuShow"); }},
        EarlyAct{"MenuAbout", [](FakePlatform&) { forms::headless::ChooseMenuItem(*MainForm->MainPopupMenu, "PopMenuAbout"); }},
        EarlyAct{"MenuExit", [](FakePlatform&) { forms::headless::ChooseMenuItem(*MainForm->MainPopupMenu, "PopMenuExit"); }},
        EarlyAct{"TestButton", [](FakePlatform&) { Click(*MainForm->ButtonPing); }},
        EarlyAct{"WindowCommands",
                 [](FakePlatform&) {
                   using forms::WindowCommand;
                   for (WindowCommand command :
                        {WindowCommand::Restore, WindowCommand::Minimize, WindowCommand::Maximize, WindowCommand::Restore})
                     forms::headless::SendCommand(*MainForm, command);
                 }},
        EarlyAct{"ProbeTimerTicks",
                 [](FakePlatform& platform) {
                   MainForm->Timer1->SetInterval(10);
                   MainForm->Timer1->SetEnabled(true);
                   platform.Backend.Clock().Advance(100);
                 }}),
    [](const ::testing::TestParamInfo<EarlyAct>& test) { return test.param.Name; });

TEST_F(SettingsTest, FirstStartThatCannotCreateTheKeyNamesFtimeout) {
  Registry().FailCreate = true;
  bool windowShown = false;
  RunToEnd(&windowShown);
  EXPECT_FALSE(windowShown);
  EXPECT_EQ(LastBox(), "Failed to set data for '" + FirstName() + "'");
}

TEST_F(SettingsTest, OkAppliesWithoutWritingAndExitLeavesTheStoreAsItWas) {
  StartProgram();
  Registry().WriteLog.clear();
  WhileDialogShown([&] {
    EXPECT_FALSE(MainForm->Enabled()) << "the main window is disabled while the dialog is shown";
    Type(*OptionForm->Edit1, "2500");
    Type(*OptionForm->Edit3, "123456");  // at most five characters are typed
    Click(*OptionForm->Button1);
  });
  EXPECT_TRUE(MainForm->Enabled());
  EXPECT_FALSE(OptionForm->Visible());
  EXPECT_EQ(MainForm->Settings.Timeout, 2500u);
  EXPECT_EQ(MainForm->Settings.PacketSize, 12345);
  EndProgram();
  EXPECT_TRUE(Registry().WriteLog.empty());
  EXPECT_EQ(Stored("Ftimeout"), 4000u);
}

// The last probe setting's write fails: every one before it is written with what was typed,
// it and the font's values after it keep what the store held.
TEST_F(SettingsTest, AFailingWriteKeepsEarlierValuesWrittenAndLaterOnesAsTheyWere) {
  StartProgram();
  const auto& failing = std::end(kProbeSettingValues)[-1];
  Registry().FailWritesOf = {failing.Name};
  Registry().WriteLog.clear();
  const auto typed = [](std::size_t row) { return std::to_string(11 * (row + 1)); };  // fits every field
  WhileDialogShown([&] {
    for (std::size_t row = 0; row < std::size(kProbeSettingValues); ++row)
      Type(*OptionForm->Control<forms::TEdit>(kProbeSettingValues[row].EditName), typed(row));
    Click(*OptionForm->Button5);
    EXPECT_TRUE(OptionForm->Visible()) << "the dialog stays open";
  });
  EXPECT_EQ(LastBox(), std::string("Failed to set data for '") + failing.Name + "'");
  std::vector<std::string> written;
  for (std::size_t row = 0; row + 1 < std::size(kProbeSettingValues); ++row)
    written.push_back(std::string(kProbeSettingValues[row].Name) + "=" + typed(row));
  EXPECT_EQ(Registry().WriteLog, written);
  EXPECT_EQ(Stored(failing.Name), failing.Default);
  EXPECT_EQ(Stored(kLogFontValues[0].Name), kLogFontValues[0].Default);
  EXPECT_EQ(std::to_string(failing.Get(MainForm->Settings)), typed(std::size(kProbeSettingValues) - 1))
      << "the settings were taken before the write";
}

TEST_F(SettingsTest, NegativeNumbersTakeTheirBitPatternAndFailOnTheWayBack) {
  StartProgram();
  WhileDialogShown([&] {
    Type(*OptionForm->Edit1, "-1");
    Type(*OptionForm->Edit3, "-1");
    Click(*OptionForm->Button1);
  });
  EXPECT_EQ(MainForm->Settings.Timeout, 4294967295u);
  EXPECT_EQ(MainForm->Settings.PacketSize, 65535);
  WhileDialogShown([&] { Click(*OptionForm->Button2); });
  WhileDialogShown([&] {
    EXPECT_EQ(OptionForm->Edit1->Text(), "4294967295");
    EXPECT_EQ(OptionForm->Edit3->Text(), "65535");
    Click(*OptionForm->Button1);
    EXPECT_EQ(LastBox(), "'4294967295' is not a valid integer value.");
    EXPECT_TRUE(OptionForm->Visible());
  });
}

TEST_F(SettingsTest, AFailingConversionKeepsWhatWasConvertedBefore) {
  StartProgram();
  const forms::TFont chosen{"宋体", 20, 0x123456, 134, 0};
  platform_.Backend.NextFontChoice = chosen;
  Registry().WriteLog.clear();
  WhileDialogShown([&] {
    Click(*OptionForm->Button4);
    Type(*OptionForm->Edit1, "5000");
    Type(*OptionForm->Edit2, "abc");
    Click(*OptionForm->Button1);
    EXPECT_EQ(LastBox(), "'abc' is not a valid integer value.");
    ASSERT_FALSE(MessageBoxes().empty());
    EXPECT_EQ(MessageBoxes().back().Caption, "Ovra网络测试器");
    EXPECT_TRUE(OptionForm->Visible());
    EXPECT_EQ(MainForm->Settings.Timeout, 5000u);
    EXPECT_EQ(MainForm->Settings.Interval, 1000u);
    EXPECT_EQ(MainForm->Memo1->Font(), LogFont()) << "the font is not applied";
    MainForm->Settings.Timeout = 4000;
    Click(*OptionForm->Button5);
    EXPECT_EQ(MainForm->Settings.Timeout, 5000u);
    EXPECT_TRUE(Registry().WriteLog.empty()) << "nothing is written";
    Type(*OptionForm->Edit1, "");
    Click(*OptionForm->Button1);
    EXPECT_EQ(LastBox(), "'' is not a valid integer value.");
  });
}

TEST_F(SettingsTest, DefaultsThenCloseBoxAppliesNothingAndIsShownAgain) {
  StoreDefaults({{"Ftimeout", RegistryValue::Dword(700)}, {"FontSize", RegistryValue::Dword(15)},
                 {"FontColor", RegistryValue::Dword(0)}, {"FontCharset", RegistryValue::Dword(0)}});
  StartProgram();
  WhileDialogShown([&] {
    Click(*OptionForm->Button3);
    PressCloseBox(*OptionForm);
  });
  EXPECT_FALSE(OptionForm->Visible());
  EXPECT_EQ(MainForm->Settings.Timeout, 700u);
  EXPECT_EQ(MainForm->Memo1->Font().Size, 15);
  WhileDialogShown([&] {
    EXPECT_EQ(Edits(), EditTexts());
    EXPECT_EQ(OptionForm->FontDialog1->Font, (forms::TFont{"宋体", 9, 255, 134, 0}));
    Click(*OptionForm->Button2);  // "取消" brings back the applied state
    EXPECT_EQ(Edits(), EditTexts({{"Ftimeout", "700"}}));
    EXPECT_EQ(OptionForm->FontDialog1->Font, MainForm->Memo1->Font());
  });
}

TEST_F(SettingsTest, FontChooserCancelledKeepsThePendingFont) {
  StartProgram();
  WhileDialogShown([&] {
    Click(*OptionForm->Button4);
    EXPECT_EQ(platform_.Backend.FontDialogsShown, 1);
    EXPECT_EQ(OptionForm->FontDialog1->Font, LogFont());
  });
}

TEST_F(SettingsTest, SettingsRequestedWhileShownIsRefusedAndTheDialogStays) {
  StartProgram();
  WhileDialogShown([&] {
    Type(*OptionForm->Edit1, "123");
    forms::headless::ChooseMenuItem(*MainForm->MainPopupMenu, "PopupMenuOption");
    EXPECT_EQ(LastBox(), "Cannot make a visible window modal.");
    ASSERT_FALSE(MessageBoxes().empty());
    EXPECT_EQ(MessageBoxes().back().Kind, forms::MessageBoxKind::Error);
    EXPECT_TRUE(OptionForm->Visible());
    EXPECT_TRUE(OptionForm->Modal());
    EXPECT_EQ(OptionForm->Edit1->Text(), "123");
  });
  EXPECT_FALSE(OptionForm->Visible());
  EXPECT_TRUE(MainForm->Enabled());
}

}  // namespace
}  // namespace tessik::testing

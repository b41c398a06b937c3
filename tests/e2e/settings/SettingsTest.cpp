// The settings store in the registry of the test's prefix, and the settings dialog.
#include <windows.h>

#include "../program/Program.h"

using namespace tessik::e2e;

namespace {

std::vector<std::string> Texts(const std::vector<HWND>& windows) {
  std::vector<std::string> texts;
  for (HWND window : windows) texts.push_back(GetText(window));
  return texts;
}

}  // namespace

TESSIK_E2E_CASE(first_start_creates_key) {
  CHECK(DeleteRegTree(kSettingsKey));
  Process program = StartProgram();
  MainWindow main = FindMainWindow(program);
  for (const auto& value : tessik::StoredValueNames()) {
    const auto stored = ReadRegDword(kSettingsKey, value.Name);
    CHECK(stored.has_value());
    CHECK_EQ(*stored, value.Default);
  }
  SettingsDialog dialog = OpenSettings(program, main);
  CHECK_EQ(Texts(dialog.Edits), EditTexts());
  CHECK(!IsEnabled(main.Window));
  Pause(300ms);
  CHECK(!Screenshot("dialog").empty());
}

TESSIK_E2E_CASE(changed_value_loaded) {
  StoreSettings(1234, 1000, 65536 + 7, 4294967295u);
  Process program = StartProgram();
  MainWindow main = FindMainWindow(program);
  SettingsDialog dialog = OpenSettings(program, main);
  CHECK_EQ(Texts(dialog.Edits), EditTexts({"1234", "1000", "7", "4294967295"}));
}

TESSIK_E2E_CASE(string_value_ends_program) {
  // The prefix is shared: a later case that starts the program without storing its own
  // settings must not meet this key.
  struct RemoveKey {
    ~RemoveKey() { DeleteRegTree(kSettingsKey); }
  } removeKey;
  StoreSettings(4000, 1000, 30, 4);
  CHECK(WriteRegString(kSettingsKey, "interval", "abc"));
  Process program = StartProgram();
  HWND box = WaitDialog(program.Id(), kTitle, 20s);
  CHECK(box != nullptr);
  CHECK_EQ(MessageBoxText(box), "Invalid data type for 'interval'");
  HWND main = FindTopWindow(program.Id(), kTitle);
  CHECK(main == nullptr || main == box || !IsVisible(main));
  CHECK(PressDialogButton(box, IDOK));
  const auto code = program.WaitExit(10s);
  CHECK(code.has_value());
  CHECK_EQ(*code, 0u);
}

TESSIK_E2E_CASE(save_writes_and_stays_open) {
  StoreSettings(4000, 1000, 30, 4);
  Process program = StartProgram();
  MainWindow main = FindMainWindow(program);
  SettingsDialog dialog = OpenSettings(program, main);
  CHECK(SetText(dialog.Edits[0], "2222"));
  CHECK(SetText(dialog.Edits[3], "9"));
  CHECK(ClickAndWait(dialog.Button("保存设置")));
  CHECK_EQ(ReadRegDword(kSettingsKey, tessik::kProbeSettingValues[0].Name).value_or(0), 2222u);
  CHECK_EQ(ReadRegDword(kSettingsKey, tessik::kProbeSettingValues[3].Name).value_or(0), 9u);
  CHECK(IsVisible(dialog.Window));
}

TESSIK_E2E_CASE(enter_acts_as_ok_and_escape_does_nothing) {
  StoreSettings(4000, 1000, 30, 4);
  Process program = StartProgram();
  MainWindow main = FindMainWindow(program);
  SettingsDialog dialog = OpenSettings(program, main);
  CHECK(PressKey(dialog.Edits[1], VK_ESCAPE));
  Pause(500ms);
  CHECK(IsVisible(dialog.Window));
  CHECK(SetText(dialog.Edits[2], "40"));
  CHECK(PressKey(dialog.Edits[2], VK_RETURN));
  CHECK(WaitUntil([&] { return !IsVisible(dialog.Window); }, 5s));
  CHECK(IsEnabled(main.Window));
  // "确定" applies without saving.
  CHECK_EQ(ReadRegDword(kSettingsKey, tessik::kProbeSettingValues[2].Name).value_or(0), 30u);

  // The applied size shows in the next run's reply lines.
  CHECK(Click(main.Button("测试")));
  CHECK(WaitTextContains(main.Log, "返回字节=40字节", 5s));
}

TESSIK_E2E_CASE(settings_again_while_open_is_refused) {
  StoreSettings(4000, 1000, 30, 4);
  Process program = StartProgram();
  MainWindow main = FindMainWindow(program);
  SettingsDialog dialog = OpenSettings(program, main);
  CHECK(SetText(dialog.Edits[0], "77"));
  // The main window is disabled, so the request comes as its button's notification would.
  HWND button = main.Button("设置");
  CHECK(Post(GetParent(button), WM_COMMAND, MAKEWPARAM(ControlId(button), BN_CLICKED),
             reinterpret_cast<LPARAM>(button)));
  CheckSettingsRefused(program, dialog, "77");
}

// The dialog's window is made when it is first shown, not at start-up; it is kept hidden
// between showings, and a later showing keeps the place the user moved it to.
TESSIK_E2E_CASE(dialog_window_made_at_first_showing) {
  StoreSettings(1234, 1000, 30, 4);
  Process program = StartProgram();
  MainWindow main = FindMainWindow(program);
  Pause(500ms);
  CHECK(FindTopWindow(program.Id(), kSettingsTitle) == nullptr);

  SettingsDialog dialog = OpenSettings(program, main);
  CHECK_EQ(Texts(dialog.Edits), EditTexts({"1234", "1000", "30", "4"}));
  RECT first{};
  CHECK(GetWindowRect(dialog.Window, &first));
  CHECK(SetWindowPos(dialog.Window, nullptr, first.left + 40, first.top + 30, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
  CHECK(ClickAndWait(dialog.Button("取消")));
  CHECK(WaitUntil([&] { return !IsVisible(dialog.Window); }, 5s));
  CHECK_EQ(FindTopWindow(program.Id(), kSettingsTitle), dialog.Window);

  SettingsDialog again = OpenSettings(program, main);
  CHECK_EQ(again.Window, dialog.Window);
  RECT second{};
  CHECK(GetWindowRect(again.Window, &second));
  CHECK_EQ(second.left, first.left + 40);
  CHECK_EQ(second.top, first.top + 30);
}

// The font dialog's library is loaded when the dialog is first opened, not at start-up;
// the dialog then opens, and cancelling it leaves the settings dialog open as it was.
TESSIK_E2E_CASE(font_dialog_library_loaded_at_first_use) {
  StoreSettings(4000, 1000, 30, 4);
  Process program = StartProgram();
  MainWindow main = FindMainWindow(program);
  SettingsDialog dialog = OpenSettings(program, main);
  CHECK_EQ(ProcessHasModule(program.Id(), "comdlg32.dll"), std::optional<bool>(false));

  CHECK(Click(dialog.Button("字体设置")));
  HWND chooser = nullptr;
  CHECK(WaitUntil([&] {
    chooser = FindTopWindow(program.Id(), "", kDialogClass);
    return chooser != nullptr && IsVisible(chooser);
  }, 10s));
  CHECK_EQ(ProcessHasModule(program.Id(), "comdlg32.dll"), std::optional<bool>(true));
  CHECK(!IsEnabled(dialog.Window));
  CHECK(PressDialogButton(chooser, IDCANCEL));
  CHECK(WaitGone(chooser, 5s));
  CHECK(WaitUntil([&] { return IsEnabled(dialog.Window); }, 5s));
  CHECK(IsVisible(dialog.Window));
  CHECK_EQ(Texts(dialog.Edits), EditTexts());
}

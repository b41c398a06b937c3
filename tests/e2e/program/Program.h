// The real program under test: started, its main window and controls found.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "../driver/Driver.h"
#include "option/SettingsTable.h"

namespace tessik::e2e {

inline constexpr const char* kTitle = "Ovra网络测试器";
inline constexpr const char* kSettingsKey = "Software\\Brandel\\Tessik";

struct MainWindow {
  HWND Window = nullptr;
  HWND Log = nullptr;       // the multi-line edit
  HWND Target = nullptr;    // the combo box
  HWND TargetEdit = nullptr;
  HWND Button(const char* caption) const { return FindChild(Window, "Button", caption); }
};

inline Process StartProgram() {
  auto program = Process::Start(ProgramPath());
  CHECK(program.has_value());
  return std::move(*program);
}

// Waits until the program's main window is shown, and finds its controls.
inline MainWindow FindMainWindow(const Process& program) {
  MainWindow main;
  main.Window = WaitTopWindow(program.Id(), kTitle, 20s);
  CHECK(main.Window != nullptr);
  CHECK(WaitUntil([&] { return IsVisible(main.Window); }, 10s));
  main.Log = FindChild(main.Window, "TMemo");  // the log box, of the program's own class
  main.Target = FindChild(main.Window, "ComboBox");
  CHECK(main.Log != nullptr);
  CHECK(main.Target != nullptr);
  main.TargetEdit = FindChild(main.Target, "Edit");
  CHECK(main.TargetEdit != nullptr);
  return main;
}

inline constexpr const char* kSettingsTitle = "Ovra网络测试器设置";

struct SettingsDialog {
  HWND Window = nullptr;
  // Top to bottom, as the design stacks them: the settings table's edits, in its order.
  std::vector<HWND> Edits;
  HWND Button(const char* caption) const { return FindChild(Window, "Button", caption); }
};

// Waits until the settings dialog is shown, and finds its edits.
inline SettingsDialog FindSettingsDialog(const Process& program) {
  SettingsDialog dialog;
  dialog.Window = WaitTopWindow(program.Id(), kSettingsTitle, 5s);
  CHECK(dialog.Window != nullptr);
  CHECK(WaitUntil([&] { return IsVisible(dialog.Window); }, 5s));
  dialog.Edits = FindChildren(dialog.Window, "Edit");
  CHECK_EQ(dialog.Edits.size(), std::size(kProbeSettingValues));
  std::sort(dialog.Edits.begin(), dialog.Edits.end(), [](HWND a, HWND b) {
    RECT ra{}, rb{};
    GetWindowRect(a, &ra);
    GetWindowRect(b, &rb);
    return ra.top < rb.top;
  });
  return dialog;
}

// "设置" in the button bar.
inline SettingsDialog OpenSettings(const Process& program, const MainWindow& main) {
  CHECK(Click(main.Button("设置")));
  return FindSettingsDialog(program);
}

// A second request for the settings while the dialog is open: the error box, and once it is
// answered the dialog still shows with its first edit as the user left it.
inline void CheckSettingsRefused(const Process& program, const SettingsDialog& dialog, const std::string& firstEdit) {
  HWND box = WaitDialog(program.Id(), kTitle, 5s);
  CHECK(box != nullptr);
  CHECK_EQ(MessageBoxText(box), "Cannot make a visible window modal.");
  CHECK(PressDialogButton(box, IDOK));
  CHECK(WaitGone(box, 5s));
  CHECK(IsVisible(dialog.Window));
  CHECK_EQ(GetText(dialog.Edits[0]), firstEdit);
}

// The settings as the program stores them; a case starts from the probe settings it names
// (the table's first four, in the store's order), every other value at its first-run value.
inline void StoreSettings(DWORD timeout, DWORD interval, DWORD size, DWORD count) {
  CHECK(DeleteRegTree(kSettingsKey));
  const DWORD probe[] = {timeout, interval, size, count};
  static_assert(std::size(kProbeSettingValues) >= std::size(probe));
  std::size_t at = 0;
  for (const auto& value : StoredValueNames()) {
    CHECK(WriteRegDword(kSettingsKey, value.Name, at < std::size(probe) ? probe[at] : value.Default));
    ++at;
  }
}

// The edits' texts, in the table's order: `first` for the first ones, the first-run values for
// the rest.
inline std::vector<std::string> EditTexts(std::vector<std::string> first = {}) {
  for (std::size_t at = first.size(); at < std::size(kProbeSettingValues); ++at)
    first.push_back(std::to_string(kProbeSettingValues[at].Default));
  return first;
}

inline size_t Occurrences(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

}  // namespace tessik::e2e

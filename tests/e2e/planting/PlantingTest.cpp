// A zip unpacked into Downloads, beside whatever else was downloaded there: marker libraries
// named after those the program loads (icmp, comdlg32, ole32) and those the system loads for
// it that Wine ships as libraries of their own (uxtheme, iphlpapi, msimg32, ...; the list and
// why version.dll is not on it are in CMakeLists.txt) lie beside a copy of tessik.exe, each
// with native-first load order, so that Wine, like Windows for a library that is not one of
// its known ones, would take the file beside the executable. A whole session of the program
// then runs: a probe run, "关于", the font dialog from "设置", a link, "退出". No marker may be
// loaded, and everything must still work.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "../program/Links.h"
#include "../program/Program.h"

using namespace tessik::e2e;

namespace {

constexpr wchar_t kMarkerLog[] = L"planted-loaded.txt";

std::wstring Downloads() {
  wchar_t temp[MAX_PATH] = {};
  CHECK(GetTempPathW(MAX_PATH, temp) > 0);
  const std::wstring user = std::wstring(temp) + L"planting";
  CreateDirectoryW(user.c_str(), nullptr);
  const std::wstring folder = user + L"\\Downloads\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  // Only what this case puts there: nothing left from an earlier run in the same prefix.
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((folder + L"*.*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((folder + found.cFileName).c_str());
    while (FindNextFileW(search, &found));
    FindClose(search);
  }
  return folder;
}

// The marker libraries built beside this test, by file name ("icmp.dll").
std::vector<std::wstring> MarkerNames() {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((FolderOfThisTest() + L"markers\\*.*").c_str(), &found);
  CHECK(search != INVALID_HANDLE_VALUE);
  do
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(found.cFileName);
  while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

// "comdlg32,icmp,...=n,b": for each library, a file found by the search comes before Wine's
// own. The session must run with it (scripts/e2e-run.sh, TESSIK_E2E_DLLOVERRIDES).
std::string NativeFirst(std::vector<std::wstring> names) {
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
  });
  std::string list;
  for (const auto& name : names) {
    if (!list.empty()) list += ",";
    const bool dll = name.size() > 4 && CompareStringOrdinal(name.c_str() + name.size() - 4, -1, L".dll", -1, TRUE) ==
                                            CSTR_EQUAL;
    list += Narrow(dll ? name.substr(0, name.size() - 4) : name);
  }
  std::transform(list.begin(), list.end(), list.begin(), [](unsigned char c) { return std::tolower(c); });
  return list + "=n,b";
}

std::string Environment(const wchar_t* name) {
  wchar_t value[4096] = {};
  const DWORD length = GetEnvironmentVariableW(name, value, 4096);
  return length > 0 && length < 4096 ? Narrow(std::wstring(value, length)) : std::string();
}

HWND VisibleWindowOfClass(const Process& program, std::string_view className) {
  for (HWND window : TopWindows(program.Id()))
    if (ClassOf(window) == className && IsVisible(window)) return window;
  return nullptr;
}

}  // namespace

TESSIK_E2E_CASE(planted_libraries_stay_unloaded) {
  const std::wstring folder = Downloads();
  const std::wstring markerLog = folder + kMarkerLog;
  const std::vector<std::wstring> names = MarkerNames();
  const std::string overrides = Environment(L"WINEDLLOVERRIDES");
  if (overrides.find(NativeFirst(names)) == std::string::npos)
    FailCheck(__FILE__, __LINE__, "the session's WINEDLLOVERRIDES (" + overrides + ") lacks " + NativeFirst(names));
  for (const auto& name : names)
    CHECK(CopyFileW((FolderOfThisTest() + L"markers\\" + name).c_str(), (folder + name).c_str(), FALSE));
  const std::wstring program = folder + L"tessik.exe";
  CHECK(CopyFileW(Widen(ProgramPath()).c_str(), program.c_str(), FALSE));

  // The markers report themselves: a copy under a name Wine has no library of, loaded here,
  // writes its line.
  DeleteFileW(markerLog.c_str());
  {
    const std::wstring check = folder + L"marker-check.dll";
    CHECK(CopyFileW((folder + names.front()).c_str(), check.c_str(), FALSE));
    HMODULE marker = LoadLibraryW(check.c_str());
    CHECK(marker != nullptr);
    FreeLibrary(marker);
    CHECK_EQ(ReadFileText(markerLog), Narrow(check) + "\n");
    CHECK(DeleteFileW(markerLog.c_str()));
    DeleteFileW(check.c_str());
  }

  // Whichever way the case ends, it says which markers were loaded.
  struct ReportMarkers {
    const std::wstring& log;
    ~ReportMarkers() {
      const std::string loaded = ReadFileText(log);
      std::printf("planted libraries loaded: %s\n", loaded.empty() ? "none" : ("\n" + loaded).c_str());
    }
  } report{markerLog};

  const std::wstring linkRecord = folder + L"links.txt";
  DeleteFileW(linkRecord.c_str());
  SchemeHandler web(L"http", LinkRecorderCommand(linkRecord));
  StoreSettings(4000, 200, 30, 3);

  StartOptions options;
  options.workingDir = Narrow(folder);
  auto started = Process::Start(Narrow(program), options);
  CHECK(started.has_value());
  Process& tessik = *started;
  MainWindow main = FindMainWindow(tessik);

  // A run against loopback: echoes answered, so icmp.dll is the system's.
  CHECK(Click(main.Button("测试")));
  CHECK(WaitTextContains(main.Log, "成功率=100%", 15s));
  CHECK(GetText(main.Log).find("返回字节=30字节") != std::string::npos);

  // "关于": the version comes from the file's own resource through version.dll.
  CHECK(ClickAndWait(main.Button("关于")));
  CHECK(WaitTextContains(main.Log, "版本： 1.7.302.1210", 5s));

  // A link, handed to the shell (COM, ole32) and from there to the recorder.
  HWND webLink = FindChild(main.Window, "Static", "网站 http://tessik.example");
  CHECK(webLink != nullptr);
  RECT label{};
  CHECK(GetClientRect(webLink, &label));
  CHECK(Post(webLink, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(label.right / 2, label.bottom / 2)));
  CHECK(Post(webLink, WM_LBUTTONUP, 0, MAKELPARAM(label.right / 2, label.bottom / 2)));
  CHECK(WaitUntil([&] { return ReadFileText(linkRecord) == "http://tessik.example\n"; }, 15s));

  // The font dialog from "设置" (comdlg32), opened and cancelled.
  SettingsDialog dialog = OpenSettings(tessik, main);
  CHECK(Click(dialog.Button("字体设置")));
  HWND chooser = nullptr;
  CHECK(WaitUntil([&] { return (chooser = VisibleWindowOfClass(tessik, kDialogClass)) != nullptr &&
                               chooser != dialog.Window; }, 10s));
  CHECK(PressDialogButton(chooser, IDCANCEL));
  CHECK(WaitGone(chooser, 5s));
  CHECK(ClickAndWait(dialog.Button("取消")));
  CHECK(WaitUntil([&] { return !IsVisible(dialog.Window); }, 5s));

  // "退出": the program ends as it should.
  CHECK(Click(main.Button("退出")));
  const auto code = tessik.WaitExit(10s);
  CHECK(code.has_value());
  CHECK_EQ(*code, 0u);

  CHECK_EQ(ReadFileText(markerLog), "");
}

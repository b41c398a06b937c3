// The About view in the real program: its text with the version from the file's own
// resource, the window growing and shrinking, the link panel at the bottom, the tray item,
// the labels lighting up under the real pointer (read from the screen), and the two links
// handed to the shell, with a recorder standing in for the browser and the mail program.
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>

#include "../program/Links.h"
#include "../program/Program.h"

using namespace tessik::e2e;

namespace {

constexpr const char* kWebLink = "网站 http://tessik.example";
constexpr const char* kMailLink = "电子信箱:   ovra@tessik.example";
constexpr UINT kTrayCallback = WM_USER + 101;

const std::string kIndent = "\t\t" + std::string(8, ' ');
const std::string kRule = "\t\t" + std::string(31, '=');
const std::string kAboutLog = "\r\n\r\n" + kIndent + "Ovra网络测试器\r\n" + kRule + "\r\n" + kIndent +
                              "作者： Brandel\r\n" + kIndent + "版本： 1.7.302.1210\r\n" + kRule +
                              "\r\n\t\t版权所有 (C) 2025-2026 Brandel\r\n";

// The parts of the main window the view moves, in the main window's client coordinates.
struct AboutParts {
  HWND LinkPanel = nullptr;
  HWND ButtonBar = nullptr;
  HWND WebLink = nullptr;
  HWND MailLink = nullptr;
};

AboutParts FindAboutParts(const MainWindow& main) {
  AboutParts parts;
  for (HWND panel : FindChildren(main.Window, "TPanel")) {
    if (FindChild(panel, "Button") != nullptr) parts.ButtonBar = panel;
    else if (FindChild(panel, "Static") != nullptr) parts.LinkPanel = panel;
  }
  CHECK(parts.LinkPanel != nullptr);
  CHECK(parts.ButtonBar != nullptr);
  parts.WebLink = FindChild(parts.LinkPanel, "Static", kWebLink);
  parts.MailLink = FindChild(parts.LinkPanel, "Static", kMailLink);
  CHECK(parts.WebLink != nullptr);
  CHECK(parts.MailLink != nullptr);
  return parts;
}

RECT InClient(HWND window, HWND main) {
  RECT rect{};
  GetWindowRect(window, &rect);
  MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

int Height(const RECT& rect) { return rect.bottom - rect.top; }

RECT Client(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  return rect;
}

RECT Outer(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

// Design pixels (96 DPI) on this screen.
int Scale(int pixels) {
  WindowDc screen(nullptr);
  return MulDiv(pixels, GetDeviceCaps(screen.get(), LOGPIXELSY), 96);
}

// The program from its first-run settings: other cases leave theirs, some of them unreadable.
Process StartFresh(const std::string& path = ProgramPath()) {
  CHECK(DeleteRegTree(kSettingsKey));
  auto program = Process::Start(path);
  CHECK(program.has_value());
  return std::move(*program);
}

MainWindow StartWithAbout(Process& program) {
  MainWindow main = FindMainWindow(program);
  CHECK(ClickAndWait(main.Button("关于")));
  CHECK(WaitTextContains(main.Log, "版权所有", 5s));
  return main;
}

// Text pixels of a label as the screen shows them: red or blue, and whether a blue row
// runs under most of the text (the underline).
struct Ink {
  int Red = 0;
  int Blue = 0;
  int Rightmost = -1;  // column of the rightmost text pixel
  bool BlueUnderline = false;
};

Ink InkOf(HWND label) {
  const RECT area = Outer(label);
  const int width = area.right - area.left;
  const std::vector<COLORREF> pixels = ScreenPixels(area);
  CHECK(!pixels.empty());
  Ink ink;
  for (size_t i = 0; i < pixels.size(); ++i) {
    const int r = GetRValue(pixels[i]), g = GetGValue(pixels[i]), b = GetBValue(pixels[i]);
    const bool red = r > 160 && g < 110 && b < 110;
    const bool blue = b > 160 && r < 110 && g < 110;
    if (red) ++ink.Red;
    if (blue) ++ink.Blue;
    if (red || blue) ink.Rightmost = std::max(ink.Rightmost, static_cast<int>(i % static_cast<size_t>(width)));
  }
  for (size_t row = 0; row * static_cast<size_t>(width) < pixels.size(); ++row) {
    int run = 0;
    for (int x = 0; x < width; ++x)
      if (GetBValue(pixels[row * static_cast<size_t>(width) + static_cast<size_t>(x)]) > 160 &&
          GetRValue(pixels[row * static_cast<size_t>(width) + static_cast<size_t>(x)]) < 110)
        ++run;
    if (run > width * 8 / 10) ink.BlueUnderline = true;
  }
  return ink;
}

bool Lit(HWND label) {
  const Ink ink = InkOf(label);
  return ink.Blue > 0 && ink.Red == 0 && ink.BlueUnderline;
}

bool Plain(HWND label) {
  const Ink ink = InkOf(label);
  return ink.Red > 0 && ink.Blue == 0;
}

// Moves the real pointer to a point of a window's client area.
void PointAt(HWND window, int x, int y) {
  POINT point{x, y};
  ClientToScreen(window, &point);
  CHECK(SetCursorPos(point.x, point.y));
}

void PointAtMiddle(HWND window) {
  const RECT client = Client(window);
  PointAt(window, client.right / 2, client.bottom / 2);
}

// The program's open popup menu (class #32768), if any.
HWND OpenMenu(const Process& program) {
  for (HWND window : TopWindows(program.Id()))
    if (ClassOf(window) == "#32768" && IsVisible(window)) return window;
  return nullptr;
}

// A right click on the tray icon, as the shell posts it, then "关于", the menu's first item.
void ChooseTrayAbout(const Process& program, const MainWindow& main) {
  CHECK(Post(main.Window, kTrayCallback, 1, WM_RBUTTONDOWN));
  HWND menu = nullptr;
  CHECK(WaitUntil([&] { return (menu = OpenMenu(program)) != nullptr; }, 5s));
  CHECK(PressKey(menu, VK_DOWN));
  CHECK(PressKey(menu, VK_RETURN));
  CHECK(WaitUntil([&] { return OpenMenu(program) == nullptr; }, 5s));
}

// A click on a label as the mouse makes it: the static control reports it on the button press.
void ClickLabel(HWND label) {
  const RECT client = Client(label);
  const LPARAM at = MAKELPARAM(client.right / 2, client.bottom / 2);
  CHECK(Post(label, WM_LBUTTONDOWN, MK_LBUTTON, at));
  CHECK(Post(label, WM_LBUTTONUP, 0, at));
}

}  // namespace

TESSIK_E2E_CASE(open_and_close_from_the_button) {
  Process program = StartFresh();
  MainWindow main = FindMainWindow(program);
  const RECT closedOuter = Outer(main.Window);
  CHECK_EQ(Height(Client(main.Window)), Scale(161));

  CHECK(ClickAndWait(main.Button("关于")));
  CHECK(WaitTextContains(main.Log, "版权所有", 5s));
  CHECK_EQ(GetText(main.Log), kAboutLog);

  // The window grows by 47 design pixels: client 208; the frame keeps its size.
  const RECT openOuter = Outer(main.Window);
  CHECK_EQ(Height(Client(main.Window)), Scale(208));
  CHECK_EQ(Height(openOuter) - Height(closedOuter), Scale(208) - Scale(161));
  CHECK_EQ(openOuter.top, closedOuter.top);

  // From the top: the log at its design height, the button bar, the link panel at the bottom.
  const AboutParts parts = FindAboutParts(main);
  const RECT log = InClient(main.Log, main.Window);
  const RECT bar = InClient(parts.ButtonBar, main.Window);
  const RECT links = InClient(parts.LinkPanel, main.Window);
  CHECK_EQ(log.top, 0);
  CHECK_EQ(Height(log), Scale(133));
  CHECK_EQ(bar.top, log.bottom);
  CHECK_EQ(links.top, bar.bottom);
  CHECK_EQ(links.bottom, Client(main.Window).bottom);
  CHECK_EQ(Height(links), Scale(45));

  // Each label from its designed left and top, wide enough for all of its caption.
  const RECT mail = InClient(parts.MailLink, parts.LinkPanel);
  const RECT web = InClient(parts.WebLink, parts.LinkPanel);
  CHECK_EQ(mail.left, Scale(92));
  CHECK_EQ(mail.top, Scale(6));
  CHECK_EQ(web.left, Scale(92));
  CHECK_EQ(web.top, Scale(25));
  CHECK_GT(mail.right - mail.left, Scale(144));
  Pause(300ms);
  for (HWND label : {parts.MailLink, parts.WebLink}) {
    const Ink ink = InkOf(label);
    CHECK_GT(ink.Red, 0);
    // The last glyph ends inside the label: nothing is cut at its right edge.
    CHECK_LT(ink.Rightmost, static_cast<int>(Outer(label).right - Outer(label).left) - 1);
  }
  CHECK(!Screenshot("open", main.Window).empty());

  CHECK(ClickAndWait(main.Button("关于")));
  CHECK(WaitUntil([&] { return Height(Client(main.Window)) == Scale(161); }, 2s));
  CHECK_EQ(Height(Outer(main.Window)), Height(closedOuter));
  CHECK_EQ(GetText(main.Log), "");
  CHECK_EQ(Height(InClient(parts.LinkPanel, main.Window)), 0);
  CHECK_EQ(InClient(parts.ButtonBar, main.Window).bottom, Scale(161));
}

TESSIK_E2E_CASE(tray_item_from_hidden) {
  Process program = StartFresh();
  MainWindow main = FindMainWindow(program);
  CHECK(Post(main.Window, WM_SYSCOMMAND, SC_CLOSE, 0));
  CHECK(WaitUntil([&] { return !IsVisible(main.Window); }, 5s));

  ChooseTrayAbout(program, main);
  CHECK(WaitUntil([&] { return IsVisible(main.Window); }, 5s));
  CHECK(WaitTextContains(main.Log, "版权所有", 5s));
  CHECK_EQ(GetText(main.Log), kAboutLog);
  CHECK_EQ(Height(Client(main.Window)), Scale(208));

  // Again while open: the text anew, the view stays open; then the button closes it.
  CHECK(ClickAndWait(main.Button("清屏")));
  ChooseTrayAbout(program, main);
  CHECK(WaitTextContains(main.Log, "版权所有", 5s));
  CHECK_EQ(GetText(main.Log), kAboutLog);
  CHECK_EQ(Height(Client(main.Window)), Scale(208));
  CHECK(ClickAndWait(main.Button("关于")));
  CHECK_EQ(Height(Client(main.Window)), Scale(161));
}

TESSIK_E2E_CASE(label_lights_under_the_pointer) {
  Process program = StartFresh();
  MainWindow main = StartWithAbout(program);
  const AboutParts parts = FindAboutParts(main);
  CHECK(WaitUntil([&] { return Plain(parts.MailLink) && Plain(parts.WebLink); }, 2s));

  PointAtMiddle(parts.MailLink);
  CHECK(WaitUntil([&] { return Lit(parts.MailLink); }, 2s));
  CHECK(Plain(parts.WebLink));
  CHECK(!Screenshot("lit", main.Window).empty());

  // Straight onto the other label: both lit; then over the panel's free area: both plain.
  PointAtMiddle(parts.WebLink);
  CHECK(WaitUntil([&] { return Lit(parts.WebLink); }, 2s));
  CHECK(Lit(parts.MailLink));
  PointAt(parts.LinkPanel, Scale(20), Scale(20));
  CHECK(WaitUntil([&] { return Plain(parts.MailLink) && Plain(parts.WebLink); }, 2s));
}

// At 144 DPI the client area is 161 and 208 design pixels high all the same, and the link
// panel sits at the bottom; the program reads the DPI when it starts.
TESSIK_E2E_CASE(heights_at_144_dpi) {
  constexpr const char* kDesktop = "Control Panel\\Desktop";
  struct RestoreDpi {
    std::optional<DWORD> old;
    ~RestoreDpi() {
      if (old) WriteRegDword(kDesktop, "LogPixels", *old);
      else DeleteRegValue(kDesktop, "LogPixels");
    }
  } restore{ReadRegDword(kDesktop, "LogPixels")};
  CHECK(WriteRegDword(kDesktop, "LogPixels", 144));

  Process program = StartFresh();
  MainWindow main = FindMainWindow(program);
  CHECK_EQ(Height(Client(main.Window)), MulDiv(161, 144, 96));
  CHECK(ClickAndWait(main.Button("关于")));
  CHECK_EQ(GetText(main.Log), kAboutLog);
  CHECK_EQ(Height(Client(main.Window)), MulDiv(208, 144, 96));
  const AboutParts parts = FindAboutParts(main);
  // The design's edges, scaled: the log 0-133, the button bar 133-163, the link panel 163-208.
  const auto scaled = [](int pixels) { return MulDiv(pixels, 144, 96); };
  CHECK_EQ(InClient(main.Log, main.Window).bottom, scaled(133));
  CHECK_EQ(InClient(parts.ButtonBar, main.Window).top, scaled(133));
  CHECK_EQ(InClient(parts.ButtonBar, main.Window).bottom, scaled(163));
  CHECK_EQ(InClient(parts.LinkPanel, main.Window).top, scaled(163));
  CHECK_EQ(InClient(parts.LinkPanel, main.Window).bottom, scaled(208));
  CHECK(!Screenshot("open", main.Window).empty());
  CHECK(ClickAndWait(main.Button("关于")));
  CHECK_EQ(Height(Client(main.Window)), MulDiv(161, 144, 96));
}

TESSIK_E2E_CASE(links_open_the_addresses) {
  const std::wstring record = FolderOfThisTest() + L"about-links.txt";
  DeleteFileW(record.c_str());
  const std::wstring recorder = LinkRecorderCommand(record);
  SchemeHandler web(L"http", recorder);
  SchemeHandler mail(L"mailto", recorder);

  Process program = StartFresh();
  MainWindow main = StartWithAbout(program);
  const AboutParts parts = FindAboutParts(main);
  ClickLabel(parts.WebLink);
  CHECK(WaitUntil([&] { return ReadFileText(record) == "http://tessik.example\n"; }, 10s));
  ClickLabel(parts.MailLink);
  CHECK(WaitUntil([&] { return ReadFileText(record) == "http://tessik.example\nmailto:ovra@tessik.example\n"; },
                  10s));
  Pause(300ms);
  CHECK_EQ(GetText(main.Log), kAboutLog);
  CHECK(TopWindows(program.Id()).size() >= 1);
  CHECK(FindTopWindow(program.Id(), "错误") == nullptr);
}

// From a copy of the program whose path has CJK characters and is as long as a path to a
// program can be under Wine (MAX_PATH - 1; it starts none from a longer one).
TESSIK_E2E_CASE(version_from_the_longest_path) {
  wchar_t temp[MAX_PATH] = {};
  CHECK(GetTempPathW(MAX_PATH, temp) > 0);
  std::wstring folder = std::wstring(temp) + L"关于-长路径";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring name = L"\\tessik.exe";
  constexpr size_t kLongest = MAX_PATH - 1;
  while (folder.size() + name.size() + 1 < kLongest) {
    const size_t room = kLongest - folder.size() - name.size() - 1;
    folder += L"\\" + std::wstring(std::min<size_t>(room, 100), L'径');
    CreateDirectoryW(folder.c_str(), nullptr);
  }
  const std::wstring copy = folder + name;
  CHECK_EQ(copy.size(), kLongest);
  CHECK(CopyFileW(Widen(ProgramPath()).c_str(), copy.c_str(), FALSE));

  Process program = StartFresh(Narrow(copy));
  MainWindow main = StartWithAbout(program);
  CHECK_EQ(GetText(main.Log), kAboutLog);
}

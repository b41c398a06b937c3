// The driver's own calls, checked against the stand-in window program (StandIn.cpp).
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "../driver/Driver.h"

using namespace tessik::e2e;

namespace {

constexpr int kInputId = 101;
constexpr int kLogId = 105;
constexpr int kPickId = 106;
constexpr char kCaption[] = "Ovra网络测试器";
constexpr char kKey[] = "Software\\TessikE2E\\StandIn";

struct StandIn {
  Process process;
  HWND main;
  HWND input;
  HWND log;
};

StandIn Launch(const StartOptions& options = {}) {
  auto process = Process::Start(ProgramPath(), options);
  CHECK(process.has_value());
  HWND main = WaitTopWindow(process->Id(), kCaption, 15s);
  CHECK(main != nullptr);
  HWND input = FindChildById(main, kInputId);
  HWND log = FindChildById(main, kLogId);
  CHECK(input != nullptr);
  CHECK(log != nullptr);
  return StandIn{std::move(*process), main, input, log};
}

size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

struct Bmp {
  long width = 0;
  long height = 0;
  size_t colours = 0;
};

// Reads back a 24-bit BMP the driver wrote and counts its distinct colours.
Bmp ReadBmp(const std::string& path) {
  std::ifstream file(Widen(path).c_str(), std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  CHECK_GE(bytes.size(), sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER));
  BITMAPFILEHEADER fileHeader{};
  BITMAPINFOHEADER info{};
  std::memcpy(&fileHeader, bytes.data(), sizeof fileHeader);
  std::memcpy(&info, bytes.data() + sizeof fileHeader, sizeof info);
  CHECK_EQ(fileHeader.bfType, 0x4D42);
  CHECK_EQ(info.biBitCount, 24);
  CHECK_EQ(static_cast<size_t>(fileHeader.bfSize), bytes.size());
  std::set<unsigned long> colours;
  const size_t stride = (static_cast<size_t>(info.biWidth) * 3 + 3) & ~size_t{3};
  for (long y = 0; y < info.biHeight; ++y) {
    const auto* row = reinterpret_cast<const unsigned char*>(bytes.data()) + fileHeader.bfOffBits +
                      stride * static_cast<size_t>(y);
    for (long x = 0; x < info.biWidth; ++x) {
      const unsigned char* p = row + 3 * x;
      colours.insert(static_cast<unsigned long>(p[0]) | (static_cast<unsigned long>(p[1]) << 8) |
                     (static_cast<unsigned long>(p[2]) << 16));
    }
  }
  return Bmp{info.biWidth, info.biHeight, colours.size()};
}

}  // namespace

// Arguments with spaces, quotes, trailing backslashes and Chinese, and an added environment
// variable, arrive in the started program unchanged.
TESSIK_E2E_CASE(start_passes_args_and_env) {
  StartOptions options;
  options.args = {"plain", "two words", "网络", "say \"hi\"", "C:\\dir with space\\", ""};
  options.env = {{"TESSIK_STANDIN_GREETING", "你好 there"}};
  StandIn app = Launch(options);
  CHECK(WaitTextContains(app.log, "env:", 5s));
  const std::string log = GetText(app.log);
  CHECK_CONTAINS(log, "args: plain|two words|网络|say \"hi\"|C:\\dir with space\\|\r\n");
  CHECK_CONTAINS(log, "env: 你好 there\r\n");
  CHECK(FindTopWindow(app.process.Id(), "no such caption") == nullptr);
  CHECK(FindChild(app.main, "Button", "保存") != nullptr);
  CHECK(FindChild(app.main, "Button", "保存", 1) == nullptr);
  CHECK_EQ(FindChildren(app.main, "edit").size(), size_t{2});
  CHECK(IsEnabled(FindChild(app.main, "Button", "发送")));
  CHECK(!IsEnabled(FindChild(app.main, "Button", "停用")));
}

// A combo box choice and a check box click reach the program as the user's would.
TESSIK_E2E_CASE(combo_and_check_box) {
  StandIn app = Launch();
  HWND pick = FindChildById(app.main, kPickId);
  CHECK(pick != nullptr);
  CHECK_EQ(ComboItems(pick), (std::vector<std::string>{"127.0.0.1", "本机", "localhost"}));
  CHECK_EQ(ComboSelection(pick), 0);
  CHECK(ComboSelect(pick, 1));
  CHECK_EQ(ComboSelection(pick), 1);
  CHECK(WaitTextContains(app.log, "pick: 本机", 5s));
  CHECK(!ComboSelect(pick, 3));  // past the end

  HWND loud = FindChild(app.main, "Button", "响亮");
  CHECK(!IsChecked(loud));
  CHECK(Click(loud));
  CHECK(WaitTextContains(app.log, "loud: on", 5s));
  CHECK(IsChecked(loud));
}

// Text set, typed and read back; a click and an Enter reach the program exactly once each.
TESSIK_E2E_CASE(text_clicks_and_keys) {
  StandIn app = Launch();
  CHECK(SetText(app.input, "hello 世界"));
  CHECK_EQ(GetText(app.input), "hello 世界");
  CHECK(Click(FindChild(app.main, "Button", "发送")));
  CHECK(WaitTextContains(app.log, "send: hello 世界", 5s));

  CHECK(SetText(app.input, ""));
  CHECK(TypeText(app.input, "abc测试😀"));
  CHECK(WaitUntil([&] { return GetText(app.input) == "abc测试😀"; }, 5s));
  CHECK(PressKey(app.input, VK_RETURN));
  CHECK(WaitTextContains(app.log, "enter: abc测试😀", 5s));
  // A second '\r' would arrive right behind the first one; give it the time to.
  Pause(300ms);
  CHECK_EQ(Count(GetText(app.log), "enter:"), size_t{1});
}

// A click that opens a modal message box returns at once; the box is found, read and closed.
TESSIK_E2E_CASE(message_box_round_trip) {
  StandIn app = Launch();
  CHECK(Click(FindChild(app.main, "Button", "提示")));
  HWND box = WaitDialog(app.process.Id(), "提示", 5s);
  CHECK(box != nullptr);
  CHECK_EQ(ClassOf(box), "#32770");
  CHECK_EQ(MessageBoxText(box), "你好，世界");
  CHECK(GetText(app.log).find("box closed") == std::string::npos);
  CHECK(PressDialogButton(box, IDOK));
  CHECK(WaitGone(box, 5s));
  CHECK(WaitTextContains(app.log, "box closed", 5s));
}

// Values seeded before the start are seen by the program; what it saves is read back; keys
// and values are deleted, and missing ones read as nothing.
TESSIK_E2E_CASE(registry_round_trip) {
  CHECK(DeleteRegTree(kKey));
  CHECK(!RegistryKeyExists(kKey));
  CHECK(!ReadRegString(kKey, "Greeting").has_value());
  CHECK(WriteRegString(kKey, "Greeting", "早上好"));
  CHECK(WriteRegDword(kKey, "Count", 0xFFFFFFFEu));
  CHECK_EQ(ReadRegDword(kKey, "Count").value_or(0), 0xFFFFFFFEu);
  CHECK(!ReadRegDword(kKey, "Greeting").has_value());  // wrong type reads as nothing

  StandIn app = Launch();
  CHECK(WaitTextContains(app.log, "reg: 早上好", 5s));
  CHECK(SetText(app.input, "已保存"));
  CHECK(ClickAndWait(FindChild(app.main, "Button", "保存")));
  CHECK_EQ(ReadRegString(kKey, "Saved").value_or("<missing>"), "已保存");

  CHECK(DeleteRegValue(kKey, "Greeting"));
  CHECK(!ReadRegString(kKey, "Greeting").has_value());
  CHECK(DeleteRegValue(kKey, "Greeting"));  // already gone
  CHECK(DeleteRegTree(kKey));
  CHECK(!RegistryKeyExists(kKey));
  CHECK(DeleteRegTree(kKey));  // already gone
}

// The exit code comes back; a process still running when its owner goes is terminated.
TESSIK_E2E_CASE(exit_code_and_cleanup) {
  {
    StandIn app = Launch();
    CHECK(!app.process.WaitExit(200ms).has_value());
    CHECK(RequestClose(app.main));
    CHECK_EQ(app.process.WaitExit(10s).value_or(0), DWORD{7});
    CHECK(!app.process.Running());
  }
  UniqueHandle watch;
  {
    StandIn app = Launch();
    watch.reset(OpenProcess(SYNCHRONIZE, FALSE, app.process.Id()));
    CHECK(static_cast<bool>(watch));
    CHECK_EQ(WaitForSingleObject(watch.get(), 0), DWORD{WAIT_TIMEOUT});
  }
  CHECK_EQ(WaitForSingleObject(watch.get(), 0), DWORD{WAIT_OBJECT_0});
  CHECK(!Process::Start("C:\\no\\such\\program.exe").has_value());
}

// Screenshots hold the real pixels of the screen and of one window.
TESSIK_E2E_CASE(screenshot_has_pixels) {
  StandIn app = Launch();
  CHECK(SetText(app.input, "截图"));
  Pause(300ms);
  const Bmp screen = ReadBmp(Screenshot("screen"));
  CHECK_EQ(screen.width, long{GetSystemMetrics(SM_CXSCREEN)});
  CHECK_EQ(screen.height, long{GetSystemMetrics(SM_CYSCREEN)});

  RECT rect{};
  CHECK(GetWindowRect(app.main, &rect));
  const Bmp window = ReadBmp(Screenshot("window", app.main));
  CHECK_EQ(window.width, long{rect.right - rect.left});
  CHECK_EQ(window.height, long{rect.bottom - rect.top});
  // Frame, face, white edits and text: far more than a blank or failed capture has.
  CHECK_GT(window.colours, size_t{8});
}

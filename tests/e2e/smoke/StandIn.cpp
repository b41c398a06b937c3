// A small window program the driver's own tests act on: an edit, three buttons and a log,
// so every driver call has something real to find, type into, click and read back.
// It also carries the main window's caption, so the smoke test can be tried on it when
// tessik.exe is not built.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "../driver/Handle.h"

namespace {

constexpr int kInputId = 101;
constexpr int kSendId = 102;
constexpr int kBoxId = 103;
constexpr int kSaveId = 104;
constexpr int kLogId = 105;
constexpr int kPickId = 106;
constexpr int kLoudId = 107;
constexpr int kExitCode = 7;
constexpr wchar_t kKey[] = L"Software\\TessikE2E\\StandIn";

HWND g_input = nullptr;
HWND g_log = nullptr;
WNDPROC g_inputProc = nullptr;

std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

void Append(const std::wstring& line) {
  const std::wstring text = line + L"\r\n";
  const int end = GetWindowTextLengthW(g_log);
  SendMessageW(g_log, EM_SETSEL, static_cast<WPARAM>(end), end);
  SendMessageW(g_log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

std::wstring ReadGreeting() {
  wchar_t value[256] = {};
  DWORD bytes = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, kKey, L"Greeting", RRF_RT_REG_SZ, nullptr, value, &bytes) != ERROR_SUCCESS) {
    return {};
  }
  return value;
}

void SaveInput() {
  HKEY raw = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &raw, nullptr) != ERROR_SUCCESS) {
    Append(L"save failed");
    return;
  }
  tessik::e2e::UniqueKey key(raw);
  const std::wstring text = TextOf(g_input);
  RegSetValueExW(key.get(), L"Saved", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// Enter in the input acts on the character, which only arrives through TranslateMessage:
// a driver that also posted its own WM_CHAR would show up here as two lines.
LRESULT CALLBACK InputProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CHAR && wParam == L'\r') {
    Append(L"enter: " + TextOf(window));
    return 0;
  }
  return CallWindowProcW(g_inputProc, window, message, wParam, lParam);
}

HWND Control(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h, int id) {
  HWND control = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  return control;
}

void Create(HWND window) {
  g_input = Control(window, L"EDIT", L"", WS_BORDER | ES_AUTOHSCROLL, 10, 10, 250, 24, kInputId);
  Control(window, L"BUTTON", L"发送", BS_PUSHBUTTON, 270, 10, 60, 24, kSendId);
  Control(window, L"BUTTON", L"提示", BS_PUSHBUTTON, 335, 10, 60, 24, kBoxId);
  Control(window, L"BUTTON", L"保存", BS_PUSHBUTTON, 400, 10, 60, 24, kSaveId);
  HWND pick = Control(window, L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL, 10, 44, 150, 120, kPickId);
  for (const wchar_t* item : {L"127.0.0.1", L"本机", L"localhost"}) {
    SendMessageW(pick, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  }
  SendMessageW(pick, CB_SETCURSEL, 0, 0);
  Control(window, L"BUTTON", L"响亮", BS_AUTOCHECKBOX, 170, 44, 80, 24, kLoudId);
  HWND disabled = Control(window, L"BUTTON", L"停用", BS_PUSHBUTTON, 260, 44, 60, 24, 0);
  EnableWindow(disabled, FALSE);
  g_log = Control(window, L"EDIT", L"", WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 10, 78,
                  450, 236, kLogId);
  g_inputProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(g_input, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&InputProc)));

  int argc = 0;
  if (wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
    std::wstring args;
    for (int i = 1; i < argc; ++i) args += (i > 1 ? L"|" : L"") + std::wstring(argv[i]);
    LocalFree(argv);
    Append(L"args: " + args);
  }
  wchar_t greeting[256] = {};
  if (GetEnvironmentVariableW(L"TESSIK_STANDIN_GREETING", greeting, 256) != 0) Append(std::wstring(L"env: ") + greeting);
  if (const std::wstring fromRegistry = ReadGreeting(); !fromRegistry.empty()) Append(L"reg: " + fromRegistry);
}

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      Create(window);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == kPickId && HIWORD(wParam) == CBN_SELCHANGE) {
        Append(L"pick: " + TextOf(reinterpret_cast<HWND>(lParam)));
        return 0;
      }
      if (LOWORD(wParam) == kLoudId && HIWORD(wParam) == BN_CLICKED) {
        const bool on = SendMessageW(reinterpret_cast<HWND>(lParam), BM_GETCHECK, 0, 0) == BST_CHECKED;
        Append(on ? L"loud: on" : L"loud: off");
        return 0;
      }
      if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
          case kSendId:
            Append(L"send: " + TextOf(g_input));
            return 0;
          case kBoxId:
            MessageBoxW(window, L"你好，世界", L"提示", MB_OK | MB_ICONINFORMATION);
            Append(L"box closed");
            return 0;
          case kSaveId:
            SaveInput();
            return 0;
          default:
            break;
        }
      }
      break;
    case WM_DESTROY:
      PostQuitMessage(kExitCode);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = MainProc;
  cls.hInstance = instance;
  cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  cls.lpszClassName = L"TessikStandIn";
  if (!RegisterClassExW(&cls)) return 1;
  HWND window = CreateWindowExW(0, cls.lpszClassName, L"Ovra网络测试器", WS_OVERLAPPEDWINDOW, 100, 100, 490, 360,
                                nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  ShowWindow(window, show);
  UpdateWindow(window);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

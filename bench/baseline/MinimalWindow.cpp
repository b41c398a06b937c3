// The baselines of the start-up benchmark: the smallest program that looks like ours from the
// outside. One always-on-top window of the main window's size with what its design shows at
// start-up: the log (a multi-line EDIT), the editable combo box with "127.0.0.1" and a bar of
// six push buttons with the program's captions, in the design's fonts ("宋体" 9 pt for the
// log, the box and five buttons, "MS Sans Serif" 8 pt for "测试"); no resources. Built with
// the same compiler and flags as tessik.exe:
//
//   StartupBaseline.exe         just that
//   StartupBaselineJob.exe      (TESSIK_BASELINE_JOB_NEEDS) plus what a network tester cannot
//                               do without: WinSock started, icmp.dll loaded with an echo
//                               handle open, and one tray icon added; all released on close
//   StartupBaselineJobV6.exe    the job baseline with tessik.exe's manifest (Manifest.rc)
//
// The window's caption is the executable's kind ("Baseline" or "Baseline job"), so the
// benchmark can find it. Closing the window (WM_CLOSE) ends the program with exit code 0.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifdef TESSIK_BASELINE_JOB_NEEDS
#include <winsock2.h>
#endif
#include <windows.h>
#ifdef TESSIK_BASELINE_JOB_NEEDS
#include <shellapi.h>
#endif

namespace {

#ifdef TESSIK_BASELINE_JOB_NEEDS
constexpr wchar_t kCaption[] = L"Baseline job";
constexpr UINT kTrayMessage = WM_APP + 1;
#else
constexpr wchar_t kCaption[] = L"Baseline";
#endif
constexpr wchar_t kClassName[] = L"TessikStartupBaseline";
constexpr const wchar_t* kButtons[] = {L"测试", L"信息", L"清屏", L"设置", L"关于", L"退出"};

// The design's two fonts, made with the window and deleted after it.
HFONT songFont = nullptr;
HFONT latinFont = nullptr;

HFONT MakeFont(int pixels, BYTE charset, const wchar_t* face) {
  return ::CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, charset, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}

void SetFont(HWND control, HFONT font) { ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE); }

#ifdef TESSIK_BASELINE_JOB_NEEDS
// What the job needs open while it runs, in the order the program itself acquires it.
class JobNeeds {
 public:
  using CreateFileFn = HANDLE(WINAPI*)();
  using CloseHandleFn = BOOL(WINAPI*)(HANDLE);

  void Acquire(HWND window) {
    WSADATA data;
    winsock_ = ::WSAStartup(MAKEWORD(2, 0), &data) == 0;
    icmp_ = ::LoadLibraryW(L"icmp.dll");
    if (icmp_) {
      const auto create = reinterpret_cast<CreateFileFn>(reinterpret_cast<void*>(::GetProcAddress(icmp_, "IcmpCreateFile")));
      close_ = reinterpret_cast<CloseHandleFn>(reinterpret_cast<void*>(::GetProcAddress(icmp_, "IcmpCloseHandle")));
      if (create && close_) echo_ = create();
    }
    tray_.cbSize = sizeof tray_;
    tray_.hWnd = window;
    tray_.uID = 1;
    tray_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    tray_.uCallbackMessage = kTrayMessage;
    tray_.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
    ::lstrcpynW(tray_.szTip, kCaption, ARRAYSIZE(tray_.szTip));
    trayAdded_ = ::Shell_NotifyIconW(NIM_ADD, &tray_) != FALSE;
  }

  void Release() {
    if (trayAdded_) ::Shell_NotifyIconW(NIM_DELETE, &tray_);
    trayAdded_ = false;
    if (echo_ && echo_ != INVALID_HANDLE_VALUE) close_(echo_);
    echo_ = nullptr;
    if (icmp_) ::FreeLibrary(icmp_);
    icmp_ = nullptr;
    if (winsock_) ::WSACleanup();
    winsock_ = false;
  }

 private:
  bool winsock_ = false;
  HMODULE icmp_ = nullptr;
  CloseHandleFn close_ = nullptr;
  HANDLE echo_ = nullptr;
  NOTIFYICONDATAW tray_{};
  bool trayAdded_ = false;
};

JobNeeds needs;
#endif

void CreateControls(HWND window, HINSTANCE instance) {
  songFont = MakeFont(12, GB2312_CHARSET, L"宋体");
  latinFont = MakeFont(11, ANSI_CHARSET, L"MS Sans Serif");
  const HWND log = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                                     WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
                                     0, 0, 377, 133, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(100)),
                                     instance, nullptr);
  SetFont(log, songFont);
  ::SendMessageW(log, EM_SETLIMITTEXT, 0, 0);
  const HWND target = ::CreateWindowExW(0, L"COMBOBOX", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWN, 0,
                                        136, 110, 200, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(101)),
                                        instance, nullptr);
  SetFont(target, songFont);
  ::SetWindowTextW(target, L"127.0.0.1");
  int left = 115;
  int id = 102;
  for (const wchar_t* caption : kButtons) {
    const HWND button = ::CreateWindowExW(0, L"BUTTON", caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                                          left, 135, 40, 21, window,
                                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    SetFont(button, id == 102 ? latinFont : songFont);
    left += 44;
    ++id;
  }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      CreateControls(window, reinterpret_cast<const CREATESTRUCTW*>(lParam)->hInstance);
#ifdef TESSIK_BASELINE_JOB_NEEDS
      needs.Acquire(window);
#endif
      return 0;
    case WM_DESTROY:
#ifdef TESSIK_BASELINE_JOB_NEEDS
      needs.Release();
#endif
      ::PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      // The controls have let go of the fonts.
      ::DeleteObject(songFont);
      ::DeleteObject(latinFont);
      return ::DefWindowProcW(window, message, wParam, lParam);
    default:
      return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  windowClass.lpszClassName = kClassName;
  if (!::RegisterClassExW(&windowClass)) return 1;

  RECT frame{0, 0, 377, 161};
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  ::AdjustWindowRectEx(&frame, style, FALSE, WS_EX_TOPMOST);
  HWND window = ::CreateWindowExW(WS_EX_TOPMOST, kClassName, kCaption, style, CW_USEDEFAULT, CW_USEDEFAULT,
                                  frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance,
                                  nullptr);
  if (!window) return 1;
  ::ShowWindow(window, show);
  ::UpdateWindow(window);

  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

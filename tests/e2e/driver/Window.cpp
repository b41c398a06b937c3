#include "Window.h"

#include <algorithm>

#include "Text.h"

namespace tessik::e2e {
namespace {

bool SameNoCase(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

std::wstring WideClassOf(HWND window) {
  wchar_t name[256] = {};
  const int length = ::GetClassNameW(window, name, 256);
  return std::wstring(name, static_cast<size_t>(std::max(length, 0)));
}

struct Filter {
  std::wstring className;
  std::wstring text;
  bool anyClass;
  bool anyText;

  Filter(std::string_view cls, std::string_view txt)
      : className(Widen(cls)), text(Widen(txt)), anyClass(cls.empty()), anyText(txt.empty()) {}

  [[nodiscard]] bool Matches(HWND window) const {
    if (!anyClass && !SameNoCase(WideClassOf(window), className)) return false;
    return anyText || Widen(GetText(window)) == text;
  }
};

struct TopSearch {
  DWORD processId;
  std::vector<HWND>* found;
};

BOOL CALLBACK CollectTop(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<TopSearch*>(param);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner == search->processId) search->found->push_back(window);
  return TRUE;
}

BOOL CALLBACK CollectChild(HWND window, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
  return TRUE;
}

std::vector<HWND> Descendants(HWND parent) {
  std::vector<HWND> all;
  ::EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&all));
  return all;
}

LPARAM KeyLParam(UINT virtualKey, bool up) {
  const UINT scan = ::MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
  UINT bits = 1u | (scan << 16);
  switch (virtualKey) {
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN:
    case VK_HOME: case VK_END: case VK_PRIOR: case VK_NEXT:
    case VK_INSERT: case VK_DELETE:
      bits |= 1u << 24;  // extended key
      break;
    default:
      break;
  }
  if (up) bits |= (1u << 30) | (1u << 31);
  return static_cast<LPARAM>(bits);
}

}  // namespace

std::string ClassOf(HWND window) { return Narrow(WideClassOf(window)); }

bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result,
          std::chrono::milliseconds timeout) {
  DWORD_PTR answer = 0;
  const LRESULT ok = ::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                                           static_cast<UINT>(timeout.count()), &answer);
  if (result != nullptr) *result = static_cast<LRESULT>(answer);
  return ok != 0;
}

bool Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ::PostMessageW(window, message, wParam, lParam) != FALSE;
}

std::string GetText(HWND window) {
  LRESULT length = 0;
  if (window == nullptr || !Send(window, WM_GETTEXTLENGTH, 0, 0, &length) || length <= 0) return {};
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  LRESULT copied = 0;
  if (!Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), &copied)) return {};
  text.resize(static_cast<size_t>(std::clamp<LRESULT>(copied, 0, length)));
  return Narrow(text);
}

bool SetText(HWND window, std::string_view text) {
  const std::wstring wide = Widen(text);
  LRESULT ok = 0;
  return Send(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()), &ok) && ok != 0;
}

bool IsVisible(HWND window) { return window != nullptr && ::IsWindowVisible(window) != FALSE; }

bool IsEnabled(HWND window) { return window != nullptr && ::IsWindowEnabled(window) != FALSE; }

int ControlId(HWND window) { return ::GetDlgCtrlID(window); }

bool WaitGone(HWND window, std::chrono::milliseconds timeout) {
  return WaitUntil([&] { return ::IsWindow(window) == FALSE; }, timeout);
}

bool IsChecked(HWND button) {
  LRESULT state = 0;
  return Send(button, BM_GETCHECK, 0, 0, &state) && state == BST_CHECKED;
}

std::vector<std::string> ComboItems(HWND combo) {
  std::vector<std::string> items;
  LRESULT count = 0;
  if (!Send(combo, CB_GETCOUNT, 0, 0, &count)) return items;
  for (LRESULT i = 0; i < count; ++i) {
    LRESULT length = 0;
    if (!Send(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0, &length) || length < 0) break;
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    LRESULT copied = 0;
    if (!Send(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()), &copied)) break;
    text.resize(static_cast<size_t>(std::clamp<LRESULT>(copied, 0, length)));
    items.push_back(Narrow(text));
  }
  return items;
}

int ComboSelection(HWND combo) {
  LRESULT index = CB_ERR;
  return Send(combo, CB_GETCURSEL, 0, 0, &index) ? static_cast<int>(index) : CB_ERR;
}

bool ComboSelect(HWND combo, int index) {
  LRESULT result = CB_ERR;
  if (!Send(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0, &result) || result != index) return false;
  // CB_SETCURSEL alone does not notify; a user's choice does.
  const auto id = static_cast<WORD>(::GetDlgCtrlID(combo));
  return Post(::GetParent(combo), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

std::vector<HWND> TopWindows(DWORD processId) {
  std::vector<HWND> found;
  TopSearch search{processId, &found};
  ::EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&search));
  return found;
}

HWND FindTopWindow(DWORD processId, std::string_view caption, std::string_view className) {
  const Filter filter(className, caption);
  for (HWND window : TopWindows(processId)) {
    if (filter.Matches(window)) return window;
  }
  return nullptr;
}

HWND WaitTopWindow(DWORD processId, std::string_view caption, std::chrono::milliseconds timeout,
                   std::string_view className) {
  HWND found = nullptr;
  WaitUntil([&] { return (found = FindTopWindow(processId, caption, className)) != nullptr; }, timeout);
  return found;
}

HWND WaitDialog(DWORD processId, std::string_view caption, std::chrono::milliseconds timeout) {
  return WaitTopWindow(processId, caption, timeout, kDialogClass);
}

std::vector<HWND> FindChildren(HWND parent, std::string_view className, std::string_view text) {
  const Filter filter(className, text);
  std::vector<HWND> matches;
  for (HWND child : Descendants(parent)) {
    if (filter.Matches(child)) matches.push_back(child);
  }
  return matches;
}

HWND FindChild(HWND parent, std::string_view className, std::string_view text, size_t index) {
  const std::vector<HWND> matches = FindChildren(parent, className, text);
  return index < matches.size() ? matches[index] : nullptr;
}

HWND FindChildById(HWND parent, int id) {
  for (HWND child : Descendants(parent)) {
    if (::GetDlgCtrlID(child) == id) return child;
  }
  return nullptr;
}

bool Click(HWND button) { return button != nullptr && Post(button, BM_CLICK); }

bool ClickAndWait(HWND button, std::chrono::milliseconds timeout) {
  return button != nullptr && Send(button, BM_CLICK, 0, 0, nullptr, timeout);
}

bool TypeText(HWND window, std::string_view text) {
  if (window == nullptr) return false;
  for (wchar_t unit : Widen(text)) {
    if (!Post(window, WM_CHAR, unit, 1)) return false;
  }
  return true;
}

bool PressKey(HWND window, UINT virtualKey) {
  return window != nullptr && Post(window, WM_KEYDOWN, virtualKey, KeyLParam(virtualKey, false)) &&
         Post(window, WM_KEYUP, virtualKey, KeyLParam(virtualKey, true));
}

bool RequestClose(HWND window) { return window != nullptr && Post(window, WM_CLOSE); }

bool WaitTextContains(HWND window, std::string_view needle, std::chrono::milliseconds timeout) {
  return WaitUntil([&] { return GetText(window).find(needle) != std::string::npos; }, timeout);
}

std::string MessageBoxText(HWND dialog) {
  // A message box's text is the static control with id 0xFFFF; the icon is a static too.
  std::string fallback;
  for (HWND child : FindChildren(dialog, "Static")) {
    const LONG_PTR style = ::GetWindowLongPtrW(child, GWL_STYLE);
    if ((style & SS_TYPEMASK) == SS_ICON) continue;
    std::string text = GetText(child);
    if (::GetDlgCtrlID(child) == 0xFFFF) return text;
    if (fallback.empty()) fallback = std::move(text);
  }
  return fallback;
}

bool PressDialogButton(HWND dialog, int buttonId) {
  if (dialog == nullptr) return false;
  // WM_COMMAND to the dialog itself works whether or not it is the active window.
  HWND button = ::GetDlgItem(dialog, buttonId);
  return Post(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(buttonId), BN_CLICKED),
              reinterpret_cast<LPARAM>(button));
}

}  // namespace tessik::e2e

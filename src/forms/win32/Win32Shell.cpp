#include "forms/win32/Win32Shell.h"


#include <algorithm>

#include "forms/win32/Utf16.h"

namespace forms::win32 {

namespace {

// At most `units` UTF-16 units, never ending in the first half of a surrogate pair.
std::wstring TruncatedTip(const std::string& tip, std::size_t units) {
  std::wstring wide = Widen(tip);
  if (wide.size() <= units) return wide;
  std::size_t keep = units;
  if (keep > 0 && wide[keep - 1] >= 0xD800 && wide[keep - 1] <= 0xDBFF) --keep;
  wide.resize(keep);
  return wide;
}

}  // namespace

Win32Shell::Win32Shell(HINSTANCE instance)
    : instance_(instance), taskbarCreated_(::RegisterWindowMessageW(L"TaskbarCreated")) {}

bool Win32Shell::NotifyIcon(TrayAction action, const TrayRecord& record) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = reinterpret_cast<HWND>(record.Window);
  data.uID = record.Id;
  data.uFlags = record.Flags;
  data.uCallbackMessage = record.CallbackMessage;
  if (!record.IconName.empty()) {
    // The small-icon size, so the tray does not shrink a large frame.
    data.hIcon = static_cast<HICON>(::LoadImageW(instance_, Widen(record.IconName).c_str(), IMAGE_ICON,
                                                 ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON),
                                                 LR_SHARED));
  }
  constexpr std::size_t tipCapacity = sizeof data.szTip / sizeof data.szTip[0];
  const std::wstring tip = TruncatedTip(record.Tip, std::min<std::size_t>(127, tipCapacity - 1));
  std::copy(tip.begin(), tip.end(), data.szTip);
  data.szTip[tip.size()] = L'\0';
  return ::Shell_NotifyIconW(static_cast<DWORD>(action), &data) != FALSE;
}

void Win32Shell::Open(const std::string& target) {
  ::ShellExecuteW(nullptr, L"open", Widen(target).c_str(), L"", L"", SW_SHOWNORMAL);
}

}  // namespace forms::win32

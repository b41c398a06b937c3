#include "forms/win32/Win32Shell.h"

#include <algorithm>

#include "forms/Text.h"
#include "forms/win32/Win32Words.h"
#include "win32/Utf16.h"

namespace forms::win32 {

using tessik::win32::Widen;

Win32Shell::Win32Shell(HINSTANCE instance)
    : instance_(instance), taskbarCreated_(::RegisterWindowMessageW(L"TaskbarCreated")) {}

bool Win32Shell::NotifyIcon(TrayAction action, const TrayRecord& record) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = reinterpret_cast<HWND>(record.Window);
  data.uID = record.Id;
  data.uFlags = TrayFlagsOf(record.Flags);
  data.uCallbackMessage = record.CallbackMessage;
  if (!record.IconName.empty()) data.hIcon = TrayIcon(record.IconName);
  constexpr std::size_t tipCapacity = sizeof data.szTip / sizeof data.szTip[0];
  constexpr std::size_t tipLimit = std::min<std::size_t>(127, tipCapacity - 1);
  // The tip fits the record whatever the caller passed, never ending in half a character;
  // malformed UTF-8 may widen to more units than it counts as, so the bound is kept again.
  const std::wstring tip = Widen(TruncateToUtf16Units(record.Tip, tipLimit));
  const std::size_t length = std::min(tip.size(), tipLimit);
  std::copy_n(tip.begin(), length, data.szTip);
  data.szTip[length] = L'\0';
  // The window's peer reads the icon's presses by its callback message.
  if (action == TrayAction::Delete) ForgetTrayCallback(data.hWnd);
  else if (record.Flags & TrayUsesMessage) NoteTrayCallback(data.hWnd, record.CallbackMessage);
  return ::Shell_NotifyIconW(static_cast<DWORD>(action), &data) != FALSE;
}

HICON Win32Shell::TrayIcon(const std::string& name) {
  if (const auto found = trayIcons_.find(name); found != trayIcons_.end()) return found->second;
  // The small-icon size, so the tray does not shrink a large frame.
  const auto icon = static_cast<HICON>(::LoadImageW(instance_, Widen(name).c_str(), IMAGE_ICON,
                                                    ::GetSystemMetrics(SM_CXSMICON),
                                                    ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  // One that could not be loaded is tried again next time.
  if (icon) trayIcons_.emplace(name, icon);
  return icon;
}

void Win32Shell::Execute(const ShellExecuteRequest& request) {
  // The shell may hand the request to extensions that need COM on this thread.
  com_.Enter();
  ::ShellExecuteW(reinterpret_cast<HWND>(request.Owner), Widen(request.Operation).c_str(),
                  Widen(request.File).c_str(), Widen(request.Parameters).c_str(), Widen(request.Directory).c_str(),
                  request.ShowCommand);
}

}  // namespace forms::win32

#pragma once
// The desktop shell on Win32: the notification-area icon, MessageBeep, ShellExecute.

#include "win32/WinApi.h"

#include <map>
#include <string>

#include "forms/Shell.h"
#include "win32/ComApartment.h"

namespace forms::win32 {

class Win32Shell final : public forms::Shell {
 public:
  // `instance` holds the icon resources named in tray records.
  explicit Win32Shell(HINSTANCE instance);

  bool NotifyIcon(TrayAction action, const TrayRecord& record) override;
  unsigned TaskbarCreatedMessage() const override { return taskbarCreated_; }
  void Beep(unsigned type) override { ::MessageBeep(type); }
  void Execute(const ShellExecuteRequest& request) override;

 private:
  // The record's icon at the small-icon size, loaded once per name: a probe run changes the
  // picture at every reply.
  HICON TrayIcon(const std::string& name);

  HINSTANCE instance_;
  // Shared icons belong to the module, which outlives the shell: never destroyed by us.
  std::map<std::string, HICON> trayIcons_;
  unsigned taskbarCreated_;
  // ole32 from the system folder at once: system code loads it early on its own (Wine's imm32
  // at the first window), through a search that may start beside the executable, and then
  // finds it loaded. The apartment is entered before the first ShellExecute, not at start-up
  // (most runs never open a link), and left when the shell is destroyed at the end of the entry.
  tessik::win32::ComApartment com_;
};

}  // namespace forms::win32

#pragma once
// The desktop shell on Win32: the notification-area icon, MessageBeep, ShellExecute.

#include "win32/WinApi.h"

#include "forms/Shell.h"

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
  HINSTANCE instance_;
  unsigned taskbarCreated_;
};

}  // namespace forms::win32

#pragma once
// The desktop's services on Qt: the notification-area icon on QSystemTrayIcon (the desktop's
// StatusNotifierItem host where there is one, an XEmbed tray otherwise), the beep, and
// addresses opened with the desktop's handler for them.

#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <memory>
#include <string>

#include "forms/Shell.h"

namespace forms::qt {

class QtBackend;

class QtShell final : public Shell {
 public:
  explicit QtShell(QtBackend& backend);
  ~QtShell() override;

  // One icon: its presses come back to the record's window as its callback message, with the
  // id as first and the mouse message (0x201 left press, 0x204 right press, ...) as second
  // parameter, as Windows delivers them.
  bool NotifyIcon(TrayAction action, const TrayRecord& record) override;
  // Sent to every form when a tray host appears after there was none: the host has no icon of
  // ours then, as a restarted Windows taskbar has none.
  unsigned TaskbarCreatedMessage() const override { return kTaskbarCreated; }
  // A tray host of either kind runs now: an XEmbed tray, or a StatusNotifierItem watcher.
  // Looked at anew (Qt docks the icon in a new tray at once, before the next look of the
  // watch), and what is seen counts as the watch's look.
  bool TrayHostPresent() override;
  unsigned TrayHostLostMessage() const override { return kTrayHostLost; }
  // Attached to the icon where it is a StatusNotifierItem, whose panel shows the exported
  // menu itself; on the XEmbed tray the right press opens the window's menu as on Windows.
  void SetTrayMenu(TPopupMenu& menu) override { trayMenu_ = &menu; }
  void Beep(unsigned type) override;
  // Web and mail addresses (and files) to the desktop's handler for them, never through a shell.
  void Execute(const ShellExecuteRequest& request) override;

  // In the range of the messages Windows registers by name, clear of every fixed message.
  static constexpr unsigned kTaskbarCreated = 0xC0DE;
  static constexpr unsigned kTrayHostLost = 0xC0DF;

  // For tests: the icon as the desktop has it.
  const QSystemTrayIcon* Icon() const { return icon_.get(); }
  // For tests: a press on the icon, as the desktop reports it.
  void Activate(QSystemTrayIcon::ActivationReason reason);
  // For tests: the menu the icon exports; none on the XEmbed tray.
  const QMenu* ExportedMenu() const { return exportedMenu_.get(); }

 private:
  void WatchTrayHost();
  void MakeIcon();

  QtBackend& backend_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  TrayRecord record_;
  std::string shownIcon_;  // the picture the icon shows
  bool added_ = false;
  QTimer hostWatch_;
  bool hostSeen_ = false;
  TPopupMenu* trayMenu_ = nullptr;
  std::unique_ptr<QMenu> exportedMenu_;
};

}  // namespace forms::qt

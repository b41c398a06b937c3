#pragma once
// The desktop's services on Qt: the notification-area icon on QSystemTrayIcon (the desktop's
// StatusNotifierItem host where there is one, an XEmbed tray otherwise), the beep, and
// addresses opened with the desktop's handler for them.
//
// The icon exists only while a tray host of its kind runs: made when one appears, dropped
// when it goes. Qt fixes the kind of every icon of the process when its first icon is made
// (a StatusNotifierItem if the watcher runs then, an XEmbed icon otherwise), so none is made
// before a host is there: the first host decides, and a host of the other kind alone cannot
// show our icon later. Made while no host runs, Qt's icon would also warn on stderr.

#include <QMenu>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <memory>
#include <string>

#include "forms/Shell.h"
#include "forms/qt/TrayHostWatch.h"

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
  // Never sent here: the shell makes the icon for a new host itself, from the record it keeps.
  unsigned TaskbarCreatedMessage() const override { return kTaskbarCreated; }
  // Our icon is registered with a host that runs now: the watcher lists our item, or the
  // XEmbed tray that the icon was made for still owns its selection. A watcher alone, or a
  // host of the kind Qt cannot make, is not enough.
  bool TrayHostPresent() override { return registered_; }
  // Sent to every form when the host that had our icon goes.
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

  // Another start of the program asks for the window: as a left press on the icon.
  void ShowRequested() { Activate(QSystemTrayIcon::Trigger); }

  // For tests: the icon as the desktop has it; none while no host of its kind runs.
  const QSystemTrayIcon* Icon() const { return icon_.get(); }
  // For tests: the hosts as the watch reports them.
  void HostsSeen(TrayHosts hosts);
  // For tests: a press on the icon, as the desktop reports it.
  void Activate(QSystemTrayIcon::ActivationReason reason);
  // For tests: the menu the icon exports; none on the XEmbed tray.
  const QMenu* ExportedMenu() const { return exportedMenu_.get(); }

 private:
  enum class Kind { Undecided, StatusNotifier, XEmbed };
  // Whether a host of the kind Qt makes (or would make, before the first icon) runs.
  bool HostForIcon() const;
  void MakeIcon();
  void DropIcon();
  void Registered(bool registered);
  // Asks the watcher whether it lists our item; the answer comes back on the event loop.
  void AskWatcher();
  // Then whether one of the items it lists is this process's.
  void AskOwners(unsigned asked, const QStringList& services);

  QtBackend& backend_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  TrayRecord record_;
  std::string shownIcon_;  // the picture the icon shows
  bool added_ = false;     // the program's icon: added and not deleted
  Kind kind_ = Kind::Undecided;
  TrayHosts hosts_;
  bool registered_ = false;
  // A watcher's word that some item came or went: our item is looked for again.
  QTimer askWatcher_;
  unsigned asked_ = 0;  // the latest question: the answers to earlier ones are stale
  TPopupMenu* trayMenu_ = nullptr;
  std::unique_ptr<QMenu> exportedMenu_;
  std::unique_ptr<TrayHostWatch> watch_;
};

}  // namespace forms::qt

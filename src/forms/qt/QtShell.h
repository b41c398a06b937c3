#pragma once
// The desktop's services on Qt: the notification-area icon, the beep, and addresses opened
// with the desktop's handler for them.
//
// The icon exists only while a tray host runs: made when one appears, dropped when it goes.
// Where a StatusNotifierItem watcher runs, the icon is our own item on the session bus (made
// anew for each watcher). Only an XEmbed tray with no watcher gets Qt's QSystemTrayIcon: Qt
// asks once per process whether a watcher runs, at its first icon, so that icon is made only
// while none does, and every icon of Qt's is an XEmbed icon. Made while no host runs, Qt's
// icon would also warn on stderr.

#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <memory>
#include <string>

#include "forms/Shell.h"
#include "forms/qt/StatusNotifierItem.h"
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
  // XEmbed tray that the icon was made for still owns its selection. A watcher alone is not
  // enough.
  bool TrayHostPresent() override { return registered_; }
  // Sent to every form when the host that had our icon goes.
  unsigned TrayHostLostMessage() const override { return kTrayHostLost; }
  // Exported with the StatusNotifierItem, whose panel shows the menu itself; on the XEmbed
  // tray the right press opens the window's menu as on Windows.
  void SetTrayMenu(TPopupMenu& menu) override { trayMenu_ = &menu; }
  void Beep(unsigned type) override;
  // Web and mail addresses (and files) to the desktop's handler for them, never through a shell.
  void Execute(const ShellExecuteRequest& request) override;

  // In the range of the messages Windows registers by name, clear of every fixed message.
  static constexpr unsigned kTaskbarCreated = 0xC0DE;
  static constexpr unsigned kTrayHostLost = 0xC0DF;

  // Another start of the program asks for the window: as a left press on the icon.
  void ShowRequested() { Press(TrayEvent::LeftPress); }

  // For tests: Qt's icon on the XEmbed tray; none while no XEmbed tray alone runs.
  const QSystemTrayIcon* Icon() const { return icon_.get(); }
  // For tests: our StatusNotifierItem; none while no watcher runs.
  const StatusNotifierItem* Item() const { return item_.get(); }
  // For tests: the hosts as the watch reports them.
  void HostsSeen(TrayHosts hosts);
  // For tests: a press on Qt's icon, as the desktop reports it.
  void Activate(QSystemTrayIcon::ActivationReason reason);

 private:
  // A press on the icon or the item, to the window as the icon's callback message.
  void Press(TrayEvent event);
  // Makes and drops the item and the icon as the hosts and the program's record say.
  void Follow();
  // The record's picture and tooltip on what shows it; `whole` after an Add.
  void ShowRecord(bool whole);
  void MakeIcon();
  void DropIcon();
  void MakeItem();
  void DropItem();
  // Registered: Qt's XEmbed icon is there, or the watcher lists our item.
  void UpdateRegistered();
  // Asks the watcher whether it lists our item; the answer comes back on the event loop.
  void AskWatcher();

  QtBackend& backend_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  std::unique_ptr<StatusNotifierItem> item_;
  bool listed_ = false;  // the watcher lists item_
  TrayRecord record_;
  std::string title_;  // the tip the icon was added with: the item's title
  std::string shownIcon_;  // the picture the icon shows
  bool added_ = false;     // the program's icon: added and not deleted
  TrayHosts hosts_;
  bool registered_ = false;
  // A watcher's word that some item came or went: our item is looked for again.
  QTimer askWatcher_;
  unsigned asked_ = 0;  // the latest question: the answers to earlier ones are stale
  TPopupMenu* trayMenu_ = nullptr;
  std::unique_ptr<TrayHostWatch> watch_;
};

}  // namespace forms::qt

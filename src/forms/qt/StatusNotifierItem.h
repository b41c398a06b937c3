#pragma once
// The program's StatusNotifierItem, exported by the program itself on its session-bus
// connection: a service name org.kde.StatusNotifierItem-<pid>-<n>, the item at
// /StatusNotifierItem and its menu (dbusmenu) at /MenuBar, registered with the watcher that
// runs now. Qt's own item cannot serve here: Qt decides once per process whether a watcher
// exists, so an item of its own would miss every watcher that comes after an XEmbed tray.
//
// One object per watcher: made when a watcher appears, dropped when it goes (its name and
// objects leave the bus with it, and so the watcher forgets the item).

#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace forms {
class TPopupMenu;
}

namespace forms::qt {

class DBusMenuExport;

class StatusNotifierItem {
 public:
  enum class Press { Primary, Secondary, Context };

  // `pressed` runs on the event loop for the host's activations; `menu` (may be none) is
  // exported as the item's menu and outlives the item.
  StatusNotifierItem(QString title, TPopupMenu* menu, std::function<void(Press)> pressed);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // Puts the item on the bus and asks the watcher to list it; false where no bus or name can
  // be had. `answered` runs once the watcher has answered (either way).
  bool Register(std::function<void()> answered);
  // Whether one of the watcher's entries ("service/path", or a bare service) is this item.
  bool ListedIn(const QStringList& entries) const;

  void SetIcon(const QIcon& icon);
  void SetToolTip(const QString& tip);

  // For tests.
  const QString& Service() const { return service_; }
  const QString& ToolTip() const { return tip_; }
  const QIcon& Icon() const { return icon_; }
  bool HasMenu() const { return menu_ != nullptr; }

 private:
  class Object;
  void Emit(const char* signal) const;

  QString service_;
  QString title_;
  QString tip_;
  QIcon icon_;
  TPopupMenu* menu_;
  std::function<void(Press)> pressed_;
  std::unique_ptr<Object> object_;
  std::unique_ptr<DBusMenuExport> menuExport_;
  QObject context_;  // the watcher's answer goes with the item
  bool onBus_ = false;
};

}  // namespace forms::qt

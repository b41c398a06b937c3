#pragma once
// A popup menu of the forms exported over D-Bus as com.canonical.dbusmenu, the way a
// StatusNotifierItem's panel reads and shows the item's menu: one level, the menu's items in
// their order (separators included), each item's id its place in the menu plus one (0 is the
// root). A "clicked" event runs the item's click once the call that carried it is answered.

#include <QDBusVirtualObject>
#include <QString>

namespace forms {
class TPopupMenu;
}

namespace forms::qt {

class DBusMenuExport final : public QDBusVirtualObject {
 public:
  static constexpr char kInterface[] = "com.canonical.dbusmenu";

  // The menu stays the window's: it outlives this export (the shell drops the export first).
  explicit DBusMenuExport(TPopupMenu& menu);

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  TPopupMenu& menu_;
};

}  // namespace forms::qt

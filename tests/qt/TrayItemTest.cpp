// The program's own StatusNotifierItem and its dbusmenu, on a session bus of the test's own
// (run under dbus-run-session): a watcher on a second connection of this process takes the
// item's registration, and a third connection reads and drives the item as a panel does.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <vector>

#include "forms/Application.h"
#include "forms/Controls.h"
#include "forms/Form.h"
#include "forms/Types.h"
#include "forms/qt/QtBackend.h"
#include "forms/qt/QtShell.h"

using namespace forms;

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kMenu = QStringLiteral("com.canonical.dbusmenu");

// A watcher as a panel runs it: it lists each item registered with it, by the name it gave.
class Watcher final : public QDBusVirtualObject {
 public:
  QStringList Items;

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() == QLatin1String("RegisterStatusNotifierItem")) {
      Items << message.arguments().value(0).toString();
      connection.send(message.createReply());
      connection.send(QDBusMessage::createSignal(kWatcherPath, kWatcher, QStringLiteral("StatusNotifierItemRegistered")) << Items.back());
      return true;
    }
    if (message.interface() == kProperties && message.member() == QLatin1String("Get")) {
      connection.send(message.createReply(QVariant::fromValue(QDBusVariant(Items))));
      return true;
    }
    return false;
  }
};

// The main window's part here: the menu and the presses of the icon.
FormDesign TrayFormDesign() {
  FormDesign design;
  design.Name = "TrayForm";
  design.Caption = "tray";
  design.ClientWidth = 100;
  design.ClientHeight = 50;
  design.Menus.push_back({"TrayMenu", {{"One", "关于"}, {"N1", "-"}, {"Two", "a_b"}}});
  return design;
}

class TrayForm final : public TForm {
 public:
  static constexpr unsigned kCallback = 0x465;
  TrayForm() : TForm(TrayFormDesign()) {}
  void Dispatch(TMessage& message) override {
    if (message.Msg == kCallback) Presses.push_back(TrayEventOf(message));
    else if (message.Msg == qt::QtShell::kTrayHostLost) ++HostsLost;
    TForm::Dispatch(message);
  }
  std::vector<TrayEvent> Presses;
  int HostsLost = 0;
};

}  // namespace

class TrayItemTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir settings_;
  std::unique_ptr<qt::QtBackend> backend_;
  std::unique_ptr<TApplication> application_;

  // A call from the panel's connection, answered while the event loop runs (the item lives
  // on this thread).
  static QDBusMessage Call(QDBusConnection& panel, const QString& service, const QString& path, const QString& interface,
                           const QString& method, const QList<QVariant>& args = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(args);
    QDBusPendingCall pending = panel.asyncCall(call);
    for (int i = 0; i < 500 && !pending.isFinished(); ++i) QTest::qWait(10);
    return pending.reply();
  }
  static QVariant Property(QDBusConnection& panel, const QString& service, const QString& path, const QString& interface,
                           const QString& name) {
    const QDBusMessage reply = Call(panel, service, path, kProperties, QStringLiteral("Get"), {interface, name});
    return reply.arguments().value(0).value<QDBusVariant>().variant();
  }

 private Q_SLOTS:
  void initTestCase() { QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session"); }
  void init() {
    backend_ = std::make_unique<qt::QtBackend>(settings_.path());
    application_ = std::make_unique<TApplication>(*backend_);
  }
  void cleanup() {
    application_.reset();
    backend_.reset();
  }

  // A watcher that comes after the program: the item registers with it, reads as the record
  // says, exports the menu, and its presses and menu choices reach the form; the watcher's
  // end drops it and tells the form, and a new watcher gets a new item.
  void itemFollowsTheWatcher() {
    qt::QtShell shell(*backend_);
    TrayForm form;
    application_->BeginRun();
    int clicks[2] = {0, 0};
    TPopupMenu& menu = *form.Menu("TrayMenu");
    menu.Find("One")->OnClick = [&](TObject*) { ++clicks[0]; };
    menu.Find("Two")->OnClick = [&](TObject*) { ++clicks[1]; };
    shell.SetTrayMenu(menu);
    TrayRecord record{form.Handle(), 1, TrayUsesMessage | TrayUsesIcon | TrayUsesTip, TrayForm::kCallback, "TRAYICON_TESSIK", "idle"};
    QVERIFY(!shell.NotifyIcon(TrayAction::Add, record));
    QVERIFY(!shell.Item() && !shell.Icon());

    QDBusConnection watcherBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("watcher"));
    QDBusConnection panel = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("panel"));
    Watcher watcher;
    QVERIFY(watcherBus.registerVirtualObject(kWatcherPath, &watcher));
    QVERIFY(watcherBus.registerService(kWatcher));
    QTRY_VERIFY(shell.TrayHostPresent());
    QVERIFY2(!shell.Icon(), "a watcher runs: no icon of Qt's");
    const QString service = shell.Item()->Service();
    QCOMPARE(watcher.Items, QStringList{service});
    QVERIFY(service.startsWith(QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(QCoreApplication::applicationPid())));

    const QString item = QStringLiteral("/StatusNotifierItem");
    const QString sni = QStringLiteral("org.kde.StatusNotifierItem");
    QCOMPARE(Property(panel, service, item, sni, QStringLiteral("ItemIsMenu")).toBool(), false);
    QCOMPARE(Property(panel, service, item, sni, QStringLiteral("Title")).toString(), QStringLiteral("idle"));
    const QString menuPath = Property(panel, service, item, sni, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    QCOMPARE(menuPath, QStringLiteral("/MenuBar"));
    QCOMPARE(Property(panel, service, menuPath, kMenu, QStringLiteral("Version")).toUInt(), 3u);

    // The tooltip follows each modification, and the panel is told.
    int toolTipsTold = 0;
    QTimer told;
    QObject::connect(&told, &QTimer::timeout, [&] { ++toolTipsTold; });
    QVERIFY(panel.connect(service, item, sni, QStringLiteral("NewToolTip"), &told, SLOT(start())));
    record.Tip = "3";
    QVERIFY(shell.NotifyIcon(TrayAction::Modify, record));
    QTRY_VERIFY(toolTipsTold > 0);
    const QDBusMessage tip = Call(panel, service, item, kProperties, QStringLiteral("Get"), {sni, QStringLiteral("ToolTip")});
    QVERIFY2(tip.signature() == QLatin1String("v"), qPrintable(tip.errorMessage()));
    const QDBusArgument tipArg = tip.arguments().value(0).value<QDBusVariant>().variant().value<QDBusArgument>();
    QCOMPARE(tipArg.currentSignature(), QStringLiteral("(sa(iiay)ss)"));
    QString iconName, title, text;
    tipArg.beginStructure();
    tipArg >> iconName;
    tipArg.beginArray();
    while (!tipArg.atEnd()) {
      tipArg.beginStructure();
      int w = 0, h = 0;
      QByteArray data;
      tipArg >> w >> h >> data;
      tipArg.endStructure();
    }
    tipArg.endArray();
    tipArg >> title >> text;
    tipArg.endStructure();
    QCOMPARE(title, QStringLiteral("3"));

    // The presses, as the form's callback message with the tray event.
    Call(panel, service, item, sni, QStringLiteral("Activate"), {0, 0});
    Call(panel, service, item, sni, QStringLiteral("SecondaryActivate"), {0, 0});
    QTRY_COMPARE(form.Presses, (std::vector<TrayEvent>{TrayEvent::LeftPress, TrayEvent::MiddlePress}));

    // The menu: a choice runs its item once the call is answered; ids the menu never had are
    // refused, and a separator does nothing.
    const QDBusMessage layout =
        Call(panel, service, menuPath, kMenu, QStringLiteral("GetLayout"), {0, -1, QStringList{}});
    QCOMPARE(layout.signature(), QStringLiteral("u(ia{sv}av)"));
    const QDBusMessage group = Call(panel, service, menuPath, kMenu, QStringLiteral("GetGroupProperties"),
                                    {QVariant::fromValue(QList<int>{1, 2, 3, 9}), QStringList{QStringLiteral("label")}});
    QCOMPARE(group.signature(), QStringLiteral("a(ia{sv})"));
    QCOMPARE(Call(panel, service, menuPath, kMenu, QStringLiteral("GetProperty"), {3, QStringLiteral("label")})
                 .arguments().value(0).value<QDBusVariant>().variant().toString(),
             QStringLiteral("a__b"));
    QCOMPARE(Call(panel, service, menuPath, kMenu, QStringLiteral("GetProperty"), {2, QStringLiteral("type")})
                 .arguments().value(0).value<QDBusVariant>().variant().toString(),
             QStringLiteral("separator"));
    const QDBusMessage stale = Call(panel, service, menuPath, kMenu, QStringLiteral("Event"),
                                    {9, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    QCOMPARE(stale.type(), QDBusMessage::ErrorMessage);
    const QDBusMessage shown = Call(panel, service, menuPath, kMenu, QStringLiteral("AboutToShowGroup"),
                                    {QVariant::fromValue(QList<int>{0, 9})});
    QCOMPARE(shown.signature(), QStringLiteral("aiai"));
    QCOMPARE(qdbus_cast<QList<int>>(shown.arguments().value(1)), QList<int>{9});
    Call(panel, service, menuPath, kMenu, QStringLiteral("Event"),
         {2, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    Call(panel, service, menuPath, kMenu, QStringLiteral("Event"),
         {1, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    QTRY_COMPARE(clicks[0], 1);
    QCOMPARE(clicks[1], 0);

    // The watcher goes: no host, the form told; another comes: a new item registers with it.
    QCOMPARE(form.HostsLost, 0);
    watcher.Items.clear();
    QVERIFY(watcherBus.unregisterService(kWatcher));
    QTRY_VERIFY(!shell.Item());
    QVERIFY(!shell.TrayHostPresent());
    QTRY_COMPARE(form.HostsLost, 1);
    QVERIFY(watcherBus.registerService(kWatcher));
    QTRY_VERIFY(shell.TrayHostPresent());
    QVERIFY(shell.Item()->Service() != service);
    QCOMPARE(watcher.Items, QStringList{shell.Item()->Service()});
    // The old item's name left the bus with it.
    QVERIFY(!panel.interface()->isServiceRegistered(service).value());

    // Deleted: the item leaves the bus.
    const QString last = shell.Item()->Service();
    QVERIFY(shell.NotifyIcon(TrayAction::Delete, record));
    QVERIFY(!shell.Item() && !shell.TrayHostPresent());
    QVERIFY(!panel.interface()->isServiceRegistered(last).value());
    watcherBus.unregisterService(kWatcher);
    watcherBus.unregisterObject(kWatcherPath);
    QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
    QDBusConnection::disconnectFromBus(QStringLiteral("panel"));
  }
};

QTEST_MAIN(TrayItemTest)
#include "TrayItemTest.moc"

#include "forms/qt/QtShell.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QUrl>

#include "forms/qt/QtBackend.h"
#include "forms/qt/QtFonts.h"
#include "forms/qt/QtText.h"
#include "forms/Controls.h"
#include "forms/Types.h"

namespace forms::qt {

namespace {

// Qt makes an icon a StatusNotifierItem when the watcher is on the session bus as the icon
// is made, and an XEmbed tray icon otherwise, for the icon's whole life.
bool StatusNotifierWatcherRuns() {
  const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  return bus && bus->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
}

}  // namespace

QtShell::QtShell(QtBackend& backend) : backend_(backend) {
  hostSeen_ = QSystemTrayIcon::isSystemTrayAvailable();
  // The desktop says nothing when its tray host restarts: look once a second.
  hostWatch_.setInterval(1000);
  QObject::connect(&hostWatch_, &QTimer::timeout, &hostWatch_, [this] { WatchTrayHost(); });
  hostWatch_.start();
}

QtShell::~QtShell() = default;

void QtShell::WatchTrayHost() {
  const bool available = QSystemTrayIcon::isSystemTrayAvailable();
  if (available != hostSeen_) backend_.Broadcast({available ? kTaskbarCreated : kTrayHostLost, 0, 0, 0});
  hostSeen_ = available;
}

bool QtShell::TrayHostPresent() {
  WatchTrayHost();
  return hostSeen_;
}

void QtShell::MakeIcon() {
  const bool exported = StatusNotifierWatcherRuns();
  icon_ = std::make_unique<QSystemTrayIcon>();
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                   [this](QSystemTrayIcon::ActivationReason reason) { Activate(reason); });
  // On the XEmbed tray Qt would open an attached menu itself on the right press, beside the
  // window's own: only a StatusNotifierItem carries it.
  if (!exported || !trayMenu_) return;
  exportedMenu_ = std::make_unique<QMenu>();
  for (const auto& [action, item] : AddMenuItems(*exportedMenu_, *trayMenu_)) {
    // Run once the panel's menu has closed, as a Windows menu posts its command: "设置" opens
    // a modal dialog, which must not run inside the D-Bus call that chose it.
    QObject::connect(action, &QAction::triggered, exportedMenu_.get(), [menu = exportedMenu_.get(), item = item] {
      QTimer::singleShot(0, menu, [item] { item->DoClick(); });
    });
  }
  icon_->setContextMenu(exportedMenu_.get());
}

bool QtShell::NotifyIcon(TrayAction action, const TrayRecord& record) {
  switch (action) {
    case TrayAction::Add: {
      if (!icon_) MakeIcon();
      record_ = record;
      icon_->setIcon(backend_.Icon(record.IconName));
      shownIcon_ = record.IconName;
      icon_->setToolTip(ToQt(record.Tip));
      // Added again (a new tray host): docked anew.
      if (icon_->isVisible()) icon_->hide();
      icon_->show();
      added_ = true;
      return QSystemTrayIcon::isSystemTrayAvailable();
    }
    case TrayAction::Modify:
      if (!added_) return false;
      record_ = record;
      // Each probe modifies the icon; setting the same picture again repaints it, which cost
      // more than the rest of the probe together.
      if ((record.Flags & TrayUsesIcon) && record.IconName != shownIcon_) {
        icon_->setIcon(backend_.Icon(record.IconName));
        shownIcon_ = record.IconName;
      }
      if (record.Flags & TrayUsesTip) icon_->setToolTip(ToQt(record.Tip));
      return true;
    case TrayAction::Delete:
      if (!added_) return false;
      icon_->hide();
      added_ = false;
      // The items belong to the window that is going: no click of theirs may come later.
      icon_->setContextMenu(nullptr);
      exportedMenu_.reset();
      return true;
  }
  return false;
}

void QtShell::Activate(QSystemTrayIcon::ActivationReason reason) {
  if (!added_ || !(record_.Flags & TrayUsesMessage)) return;
  TrayEvent event = TrayEvent::Other;
  switch (reason) {
    case QSystemTrayIcon::Trigger: event = TrayEvent::LeftPress; break;
    case QSystemTrayIcon::Context: event = TrayEvent::RightPress; break;
    case QSystemTrayIcon::DoubleClick: event = TrayEvent::LeftDoubleClick; break;
    case QSystemTrayIcon::MiddleClick: event = TrayEvent::MiddlePress; break;
    default: return;
  }
  backend_.Post(record_.Window, TrayMessage(record_.CallbackMessage, record_.Id, event));
}

void QtShell::Beep(unsigned) { QApplication::beep(); }

void QtShell::Execute(const ShellExecuteRequest& request) {
  if (request.Operation != "open" || request.File.empty()) return;
  const QString target = ToQt(request.File);
  QUrl url(target, QUrl::StrictMode);
  // A path, not an address: the file itself.
  if (!url.isValid() || url.scheme().size() < 2) url = QUrl::fromLocalFile(target);
  QDesktopServices::openUrl(url);
}

}  // namespace forms::qt

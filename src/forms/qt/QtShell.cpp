#include "forms/qt/QtShell.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>
#include <memory>

#include "forms/qt/QtBackend.h"
#include "forms/qt/QtFonts.h"
#include "forms/qt/QtText.h"
#include "forms/Controls.h"
#include "forms/Types.h"

namespace forms::qt {

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

// The bus names of the items the watcher lists (each "name/path", or a bare name).
QStringList ItemServices(const QStringList& items) {
  QStringList services;
  for (const QString& item : items) services << item.section(QLatin1Char('/'), 0, 0);
  return services;
}

}  // namespace

QtShell::QtShell(QtBackend& backend) : backend_(backend) {
  askWatcher_.setSingleShot(true);
  askWatcher_.setInterval(0);
  QObject::connect(&askWatcher_, &QTimer::timeout, &askWatcher_, [this] { AskWatcher(); });
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    // The watcher's word that an item came or went; its argument is not needed.
    for (const char* signal : {"StatusNotifierItemRegistered", "StatusNotifierItemUnregistered"})
      bus.connect(kWatcher, kWatcherPath, kWatcher, QString::fromLatin1(signal), &askWatcher_, SLOT(start()));
  }
  watch_ = std::make_unique<TrayHostWatch>([this](TrayHosts hosts) { HostsSeen(hosts); });
  hosts_ = watch_->Hosts();
}

QtShell::~QtShell() = default;

bool QtShell::HostForIcon() const {
  switch (kind_) {
    case Kind::StatusNotifier: return hosts_.StatusNotifier;
    case Kind::XEmbed: return hosts_.XEmbed;
    case Kind::Undecided: break;
  }
  return hosts_.StatusNotifier || hosts_.XEmbed;
}

void QtShell::HostsSeen(TrayHosts hosts) {
  hosts_ = hosts;
  // The host the icon was made for went (a new one of the kind comes as gone, then there).
  if (icon_ && !HostForIcon()) {
    DropIcon();
    Registered(false);
  }
  if (!icon_ && added_ && HostForIcon()) MakeIcon();
}

void QtShell::Registered(bool registered) {
  if (registered == registered_) return;
  registered_ = registered;
  if (!registered) backend_.Broadcast({kTrayHostLost, 0, 0, 0});
}

void QtShell::AskWatcher() {
  if (!icon_ || kind_ != Kind::StatusNotifier) return;
  QDBusMessage get = QDBusMessage::createMethodCall(kWatcher, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get << kWatcher << QStringLiteral("RegisteredStatusNotifierItems");
  const unsigned asked = ++asked_;
  auto* pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get), &askWatcher_);
  QObject::connect(pending, &QDBusPendingCallWatcher::finished, &askWatcher_, [this, asked](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    const QDBusPendingReply<QDBusVariant> reply = *call;
    if (asked != asked_ || !icon_ || kind_ != Kind::StatusNotifier || reply.isError()) return;
    AskOwners(asked, ItemServices(reply.value().variant().toStringList()));
  });
}

void QtShell::AskOwners(unsigned asked, const QStringList& services) {
  if (services.isEmpty()) {
    Registered(false);
    return;
  }
  // Qt's item speaks on a bus connection of its own, so the watcher names that connection:
  // ours is the one of this process.
  auto left = std::make_shared<qsizetype>(services.size());
  auto found = std::make_shared<bool>(false);
  for (const QString& service : services) {
    QDBusMessage pid = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("GetConnectionUnixProcessID"));
    pid << service;
    auto* pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(pid), &askWatcher_);
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, &askWatcher_,
                     [this, asked, left, found](QDBusPendingCallWatcher* call) {
                       call->deleteLater();
                       const QDBusPendingReply<unsigned> reply = *call;
                       if (!reply.isError() && reply.value() == static_cast<unsigned>(QCoreApplication::applicationPid()))
                         *found = true;
                       if (--*left > 0 || asked != asked_ || !icon_) return;
                       Registered(*found);
                     });
  }
}

void QtShell::MakeIcon() {
  // The first icon fixes the kind of every later one (Qt asks for the watcher only once).
  if (kind_ == Kind::Undecided) kind_ = hosts_.StatusNotifier ? Kind::StatusNotifier : Kind::XEmbed;
  icon_ = std::make_unique<QSystemTrayIcon>();
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                   [this](QSystemTrayIcon::ActivationReason reason) { Activate(reason); });
  icon_->setIcon(backend_.Icon(record_.IconName));
  shownIcon_ = record_.IconName;
  icon_->setToolTip(ToQt(record_.Tip));
  // On the XEmbed tray Qt would open an attached menu itself on the right press, beside the
  // window's own: only a StatusNotifierItem carries it.
  if (kind_ == Kind::StatusNotifier && trayMenu_) {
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
  icon_->show();
  if (kind_ == Kind::StatusNotifier) AskWatcher();
  else Registered(true);
}

void QtShell::DropIcon() {
  if (!icon_) return;
  ++asked_;
  icon_->hide();
  // The items belong to the window: no click of theirs may come later.
  icon_->setContextMenu(nullptr);
  icon_.reset();
  exportedMenu_.reset();
}

bool QtShell::NotifyIcon(TrayAction action, const TrayRecord& record) {
  switch (action) {
    case TrayAction::Add:
      record_ = record;
      added_ = true;
      if (icon_) {
        icon_->setIcon(backend_.Icon(record.IconName));
        shownIcon_ = record.IconName;
        icon_->setToolTip(ToQt(record.Tip));
      } else if (HostForIcon()) {
        MakeIcon();
      }
      return icon_ != nullptr;
    case TrayAction::Modify:
      if (!added_) return false;
      record_ = record;
      if (!icon_) return true;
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
      added_ = false;
      DropIcon();
      registered_ = false;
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

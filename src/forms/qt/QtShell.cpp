#include "forms/qt/QtShell.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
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

void QtShell::HostsSeen(TrayHosts hosts) {
  hosts_ = hosts;
  Follow();
}

void QtShell::Follow() {
  if (!added_) return;
  // Our item for every watcher (a new watcher comes as gone, then there).
  if (item_ && !hosts_.StatusNotifier) DropItem();
  if (!item_ && hosts_.StatusNotifier) MakeItem();
  // Qt's icon on the XEmbed tray, kept while a new watcher has not yet listed our item, so that
  // the window keeps a way back meanwhile. It is made only while no watcher runs: the bus is
  // asked too, so that a watcher whose word is still on its way cannot fix Qt's choice.
  const bool xembed = hosts_.XEmbed && !(item_ && listed_);
  if (icon_ && !xembed) DropIcon();
  if (!icon_ && xembed && !hosts_.StatusNotifier) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
    if (!names || !names->isServiceRegistered(kWatcher).value()) MakeIcon();
  }
  UpdateRegistered();
}

void QtShell::UpdateRegistered() {
  const bool registered = added_ && (icon_ || listed_);
  if (registered == registered_) return;
  registered_ = registered;
  if (!registered) backend_.Broadcast({kTrayHostLost, 0, 0, 0});
}

void QtShell::AskWatcher() {
  if (!item_) return;
  QDBusMessage get = QDBusMessage::createMethodCall(kWatcher, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get << kWatcher << QStringLiteral("RegisteredStatusNotifierItems");
  const unsigned asked = ++asked_;
  auto* pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get), &askWatcher_);
  QObject::connect(pending, &QDBusPendingCallWatcher::finished, &askWatcher_, [this, asked](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    const QDBusPendingReply<QDBusVariant> reply = *call;
    if (asked != asked_ || !item_ || reply.isError()) return;
    listed_ = item_->ListedIn(reply.value().variant().toStringList());
    Follow();
  });
}

void QtShell::MakeItem() {
  item_ = std::make_unique<StatusNotifierItem>(ToQt(title_), trayMenu_, [this](StatusNotifierItem::Press press) {
    switch (press) {
      case StatusNotifierItem::Press::Primary: Press(TrayEvent::LeftPress); break;
      case StatusNotifierItem::Press::Secondary: Press(TrayEvent::MiddlePress); break;
      case StatusNotifierItem::Press::Context: Press(TrayEvent::RightPress); break;
    }
  });
  item_->SetIcon(backend_.Icon(record_.IconName));
  shownIcon_ = record_.IconName;
  item_->SetToolTip(ToQt(record_.Tip));
  listed_ = false;
  // The watcher's answer, and its word that an item came, each ask whether ours is listed.
  item_->Register([this] { askWatcher_.start(); });
}

void QtShell::DropItem() {
  ++asked_;
  item_.reset();
  listed_ = false;
}

void QtShell::MakeIcon() {
  icon_ = std::make_unique<QSystemTrayIcon>();
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                   [this](QSystemTrayIcon::ActivationReason reason) { Activate(reason); });
  icon_->setIcon(backend_.Icon(record_.IconName));
  shownIcon_ = record_.IconName;
  icon_->setToolTip(ToQt(record_.Tip));
  // No menu attached: Qt would open it itself on the right press, beside the window's own.
  icon_->show();
}

void QtShell::DropIcon() {
  if (!icon_) return;
  icon_->hide();
  icon_.reset();
}

bool QtShell::NotifyIcon(TrayAction action, const TrayRecord& record) {
  switch (action) {
    case TrayAction::Add:
      record_ = record;
      title_ = record.Tip;
      added_ = true;
      ShowRecord(true);
      Follow();
      return icon_ || item_;
    case TrayAction::Modify:
      if (!added_) return false;
      record_ = record;
      ShowRecord(false);
      return true;
    case TrayAction::Delete:
      if (!added_) return false;
      added_ = false;
      DropIcon();
      DropItem();
      registered_ = false;
      return true;
  }
  return false;
}

void QtShell::ShowRecord(bool whole) {
  // Each probe modifies the icon; setting the same picture again repaints it, which cost more
  // than the rest of the probe together.
  if ((whole || (record_.Flags & TrayUsesIcon)) && record_.IconName != shownIcon_) {
    const QIcon& picture = backend_.Icon(record_.IconName);
    if (icon_) icon_->setIcon(picture);
    if (item_) item_->SetIcon(picture);
    shownIcon_ = record_.IconName;
  }
  if (whole || (record_.Flags & TrayUsesTip)) {
    if (icon_) icon_->setToolTip(ToQt(record_.Tip));
    if (item_) item_->SetToolTip(ToQt(record_.Tip));
  }
}

void QtShell::Activate(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger: Press(TrayEvent::LeftPress); break;
    case QSystemTrayIcon::Context: Press(TrayEvent::RightPress); break;
    case QSystemTrayIcon::DoubleClick: Press(TrayEvent::LeftDoubleClick); break;
    case QSystemTrayIcon::MiddleClick: Press(TrayEvent::MiddlePress); break;
    default: break;
  }
}

void QtShell::Press(TrayEvent event) {
  if (!added_ || !(record_.Flags & TrayUsesMessage)) return;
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

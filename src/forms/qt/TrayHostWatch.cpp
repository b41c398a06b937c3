#include "forms/qt/TrayHostWatch.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QTimer>
#include <cstdlib>
#include <string>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace forms::qt {

namespace {

constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";

// xcb's replies are malloc'd.
struct FreeReply {
  void operator()(void* reply) const noexcept { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t Atom(xcb_connection_t* connection, const std::string& name) {
  const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_window_t RootOf(xcb_connection_t* connection, int screen) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; it.rem > 0; xcb_screen_next(&it), ++i)
    if (i == screen) return it.data->root;
  return XCB_WINDOW_NONE;
}

// Adds StructureNotify to what this client hears of `window`, keeping what Qt asked for;
// false when the window is gone.
bool HearStructure(xcb_connection_t* connection, xcb_window_t window) {
  const Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
  if (!attributes) return false;
  const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  // Checked, so that a window that went meanwhile gives no error for Qt to print.
  const Reply<xcb_generic_error_t> error(
      xcb_request_check(connection, xcb_change_window_attributes_checked(connection, window, XCB_CW_EVENT_MASK, &mask)));
  return !error;
}

}  // namespace

// The XEmbed tray's manager selection on the screen Qt docks its icons on.
class TrayHostWatch::XEmbedSelection final : public QAbstractNativeEventFilter {
 public:
  XEmbedSelection(xcb_connection_t* connection, int screen, std::function<void(bool)> changed)
      : connection_(connection), changed_(std::move(changed)) {
    root_ = RootOf(connection_, screen);
    selection_ = Atom(connection_, "_NET_SYSTEM_TRAY_S" + std::to_string(screen));
    manager_ = Atom(connection_, "MANAGER");
    // A new tray's MANAGER message goes to the root with StructureNotify.
    if (root_ != XCB_WINDOW_NONE) HearStructure(connection_, root_);
    FollowOwner();
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~XEmbedSelection() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

  bool Owned() const { return owner_ != XCB_WINDOW_NONE; }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7F) {
      case XCB_CLIENT_MESSAGE: {
        const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (client->window == root_ && client->type == manager_ && client->format == 32 &&
            client->data.data32[1] == selection_)
          Changed();
        break;
      }
      case XCB_DESTROY_NOTIFY:
        if (owner_ != XCB_WINDOW_NONE &&
            reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == owner_)
          Changed();
        break;
      default:
        break;
    }
    // Qt's own tray code hears them as well.
    return false;
  }

 private:
  void Changed() {
    const bool before = Owned();
    FollowOwner();
    if (before != Owned() || Owned()) changed_(Owned());
  }

  // The owner now, and its end to be told: an owner that went before we could listen is none.
  void FollowOwner() {
    owner_ = XCB_WINDOW_NONE;
    if (selection_ == XCB_ATOM_NONE) return;
    for (int attempt = 0; attempt < 3; ++attempt) {
      const Reply<xcb_get_selection_owner_reply_t> reply(
          xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection_), nullptr));
      const xcb_window_t owner = reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
      if (owner == XCB_WINDOW_NONE) return;
      if (HearStructure(connection_, owner)) {
        owner_ = owner;
        return;
      }
    }
  }

  xcb_connection_t* connection_;
  std::function<void(bool)> changed_;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  xcb_atom_t selection_ = XCB_ATOM_NONE;
  xcb_atom_t manager_ = XCB_ATOM_NONE;
  xcb_window_t owner_ = XCB_WINDOW_NONE;
};

TrayHostWatch::TrayHostWatch(std::function<void(TrayHosts)> changed) : changed_(std::move(changed)) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    watcher_ = std::make_unique<QDBusServiceWatcher>(QString::fromLatin1(kWatcherName), bus,
                                                     QDBusServiceWatcher::WatchForOwnerChange);
    QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, watcher_.get(),
                     [this](const QString&, const QString& oldOwner, const QString& newOwner) {
                       TrayHosts hosts = hosts_;
                       // Taken over by another watcher: the old one's items went with it.
                       if (!oldOwner.isEmpty() && !newOwner.isEmpty()) {
                         hosts.StatusNotifier = false;
                         Set(hosts);
                       }
                       hosts.StatusNotifier = !newOwner.isEmpty();
                       Set(hosts);
                     });
    // Asked once after the watch is set, so that no change falls between the two.
    if (const QDBusConnectionInterface* names = bus.interface())
      hosts_.StatusNotifier = names->isServiceRegistered(QString::fromLatin1(kWatcherName)).value();
  }
  if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
    if (x11->connection() && x11->display()) {
      xembed_ = std::make_unique<XEmbedSelection>(x11->connection(), XDefaultScreen(x11->display()), [this](bool owned) {
        // Told from the event loop, not from inside Qt's handling of the X event: what is told
        // may delete a tray icon, whose X11 window Qt's own handling of the event may look at.
        QTimer::singleShot(0, &context_, [this, owned] {
          TrayHosts hosts = hosts_;
          hosts.XEmbed = owned;
          // A new owner while one was seen: a new tray, which knows no icon of ours.
          if (owned && hosts_.XEmbed) {
            hosts_.XEmbed = false;
            changed_(hosts_);
          }
          Set(hosts);
        });
      });
      hosts_.XEmbed = xembed_->Owned();
    }
  }
}

TrayHostWatch::~TrayHostWatch() = default;

void TrayHostWatch::Set(TrayHosts hosts) {
  if (hosts == hosts_) return;
  hosts_ = hosts;
  changed_(hosts_);
}

}  // namespace forms::qt

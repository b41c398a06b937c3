/*
 * Puts one tray item on the session bus and answers the host's calls on it. Register places the
 * objects, claims the service name, then asks the watcher to list the item; the destructor undoes
 * this, name first. In between, the host pulls state: property reads go through the nested Object
 * to the item's current title, tip and icon, and the setters store a value and send a signal that
 * carries none. Presses travel the other way, from handleMessage through a zero timer to the
 * callback given at construction. onBus_ gates the signals, the listing check and the cleanup.
 */
#include "forms/qt/StatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QImage>
#include <QList>
#include <QTimer>
#include <QVariantMap>
#include <QtEndian>

#include "forms/qt/DBusMenuExport.h"

namespace forms::qt {

namespace {

// A picture as the item protocol carries it: (iiay), ARGB32 in network byte order.
struct ItemPixmap {
  int Width = 0;
  int Height = 0;
  // Rows from top to bottom without padding, four bytes a pixel, so the length is Width * Height *
  // 4.
  QByteArray Data;
};

// The tooltip: (sa(iiay)ss), icon name, pictures, title, text.
struct ItemToolTip {
  QString IconName;
  QList<ItemPixmap> Pixmaps;
  QString Title;
  QString Text;
};

}  // namespace

}  // namespace forms::qt

// The macro specialises a Qt template and has to stand at global scope, which is why the
// namespaces close above and open again below.
Q_DECLARE_METATYPE(forms::qt::ItemPixmap)
Q_DECLARE_METATYPE(forms::qt::ItemToolTip)

namespace forms::qt {

namespace {

// The order and types of the fields are the wire signature: two ints and a byte array between the
// structure marks give (iiay). Reordering them, or dropping a mark, changes what the host has to
// parse.
QDBusArgument& operator<<(QDBusArgument& out, const ItemPixmap& pixmap) {
  out.beginStructure();
  out << pixmap.Width << pixmap.Height << pixmap.Data;
  out.endStructure();
  return out;
}

// qDBusRegisterMetaType needs both directions, so the reading operator has to exist and mirror the
// writing one field for field.
const QDBusArgument& operator>>(const QDBusArgument& in, ItemPixmap& pixmap) {
  in.beginStructure();
  in >> pixmap.Width >> pixmap.Height >> pixmap.Data;
  in.endStructure();
  return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const ItemToolTip& tip) {
  out.beginStructure();
  out << tip.IconName << tip.Pixmaps << tip.Title << tip.Text;
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, ItemToolTip& tip) {
  in.beginStructure();
  in >> tip.IconName >> tip.Pixmaps >> tip.Title >> tip.Text;
  in.endStructure();
  return in;
}

// Until these types are registered QtDBus cannot marshal a QVariant that holds them, so the
// constructor calls this before a property can be asked for. The static makes later items skip the
// work.
void RegisterTypes() {
  static const bool registered = [] {
    qDBusRegisterMetaType<ItemPixmap>();
    qDBusRegisterMetaType<QList<ItemPixmap>>();
    qDBusRegisterMetaType<ItemToolTip>();
    return true;
  }();
  (void)registered;
}

const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Every size the picture has (the embedded icons hold several), each as the host reads it.
QList<ItemPixmap> Pixmaps(const QIcon& icon) {
  QList<QSize> sizes = icon.availableSizes();
  // An icon that is not null may still report no sizes, as a scalable one can; it is then rendered
  // at these common ones, since an empty list would leave the host without a picture. A null icon
  // gives an empty list.
  if (sizes.isEmpty() && !icon.isNull()) sizes = {QSize(16, 16), QSize(22, 22), QSize(32, 32), QSize(48, 48)};
  QList<ItemPixmap> pixmaps;
  for (const QSize& size : sizes) {
    // The format is fixed to 32 bits with alpha not premultiplied, so the loop below can read each
    // row as QRgb. The dimensions sent are taken from this image, not from the size asked for,
    // because QIcon may return a smaller picture.
    const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) continue;
    ItemPixmap pixmap{image.width(), image.height(), {}};
    // Widened before multiplying so that the product is not computed in int. A 22 by 22 picture
    // takes 22 * 22 * 4 = 1936 bytes.
    pixmap.Data.resize(static_cast<qsizetype>(image.width()) * image.height() * 4);
    auto* out = reinterpret_cast<uchar*>(pixmap.Data.data());
    for (int y = 0; y < image.height(); ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      // A QRgb is a number, 0xAARRGGBB, whose bytes in memory depend on the machine. Written
      // big-endian, 0x80FF0000 becomes 80 FF 00 00: alpha, red, green, blue.
      for (int x = 0; x < image.width(); ++x, out += 4) qToBigEndian<quint32>(line[x], out);
    }
    pixmaps.append(pixmap);
  }
  return pixmaps;
}

// Counts from 1 within the process, so that each item made has a service name of its own, even
// while an earlier name is being given up.
int NextItemNumber() {
  static int number = 0;
  return ++number;
}

}  // namespace

// The object at /StatusNotifierItem: its properties read from the item, its methods the host's
// presses, each answered at once and acted on after, outside the bus's dispatch.
class StatusNotifierItem::Object final : public QDBusVirtualObject {
 public:
  explicit Object(StatusNotifierItem& item) : item_(item) {}

  // Hosts may rely on this text, so its property names and types have to agree with what Property
  // returns and with the list in GetAll.
  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.kde.StatusNotifierItem\">"
        "<property name=\"Category\" type=\"s\" access=\"read\"/>"
        "<property name=\"Id\" type=\"s\" access=\"read\"/>"
        "<property name=\"Title\" type=\"s\" access=\"read\"/>"
        "<property name=\"Status\" type=\"s\" access=\"read\"/>"
        "<property name=\"WindowId\" type=\"i\" access=\"read\"/>"
        "<property name=\"IconName\" type=\"s\" access=\"read\"/>"
        "<property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
        "<property name=\"OverlayIconName\" type=\"s\" access=\"read\"/>"
        "<property name=\"OverlayIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
        "<property name=\"AttentionIconName\" type=\"s\" access=\"read\"/>"
        "<property name=\"AttentionIconPixmap\" type=\"a(iiay)\" access=\"read\"/>"
        "<property name=\"AttentionMovieName\" type=\"s\" access=\"read\"/>"
        "<property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>"
        "<property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>"
        "<property name=\"Menu\" type=\"o\" access=\"read\"/>"
        "<method name=\"ContextMenu\"><arg name=\"x\" type=\"i\" direction=\"in\"/><arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
        "<method name=\"Activate\"><arg name=\"x\" type=\"i\" direction=\"in\"/><arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
        "<method name=\"SecondaryActivate\"><arg name=\"x\" type=\"i\" direction=\"in\"/><arg name=\"y\" type=\"i\" direction=\"in\"/></method>"
        "<method name=\"Scroll\"><arg name=\"delta\" type=\"i\" direction=\"in\"/><arg name=\"orientation\" type=\"s\" direction=\"in\"/></method>"
        "<signal name=\"NewTitle\"/><signal name=\"NewIcon\"/><signal name=\"NewAttentionIcon\"/>"
        "<signal name=\"NewOverlayIcon\"/><signal name=\"NewToolTip\"/>"
        "<signal name=\"NewStatus\"><arg name=\"status\" type=\"s\"/></signal>"
        "</interface>");
  }

  // Returning true means a reply has been sent here; false leaves the message to QtDBus, which
  // answers the caller with an error.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    const QString member = message.member();
    const QList<QVariant> args = message.arguments();
    if (message.interface() == kProperties) {
      if (member == QLatin1String("Get") && args.size() == 2 && args[0].toString() == kItemInterface) {
        const QVariant value = Property(args[1].toString());
        // Property gives an invalid QVariant just for names it does not know. An empty string or
        // an empty list is still a valid variant, so those are sent as values.
        if (!value.isValid()) {
          connection.send(message.createErrorReply(QDBusError::UnknownProperty, args[1].toString()));
          return true;
        }
        // Get is declared to return a variant, hence the QDBusVariant wrapper; without it the bare
        // type would go out and the signature would not match.
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        return true;
      }
      if (member == QLatin1String("GetAll") && args.size() == 1) {
        // Stays empty when another interface is named, and is sent like that rather than as an
        // error.
        QVariantMap all;
        if (args[0].toString() == kItemInterface)
          for (const char* name : {"Category", "Id", "Title", "Status", "WindowId", "IconName", "IconPixmap",
                                   "OverlayIconName", "OverlayIconPixmap", "AttentionIconName", "AttentionIconPixmap",
                                   "AttentionMovieName", "ToolTip", "ItemIsMenu", "Menu"})
            all.insert(QString::fromLatin1(name), Property(QString::fromLatin1(name)));
        connection.send(message.createReply(QVariant::fromValue(all)));
        return true;
      }
      if (member == QLatin1String("Set")) {
        connection.send(message.createErrorReply(QDBusError::PropertyReadOnly, QStringLiteral("read-only")));
        return true;
      }
      return false;
    }
    // D-Bus lets a caller leave the interface out; such a call is matched by its member name
    // alone.
    if (!message.interface().isEmpty() && message.interface() != kItemInterface) return false;
    Press press;
    if (member == QLatin1String("Activate")) press = Press::Primary;
    else if (member == QLatin1String("SecondaryActivate")) press = Press::Secondary;
    else if (member == QLatin1String("ContextMenu")) press = Press::Context;
    else if (member == QLatin1String("Scroll")) {
      // Acknowledged and otherwise ignored, so the host gets no error for turning the wheel.
      connection.send(message.createReply());
      return true;
    } else {
      return false;
    }
    connection.send(message.createReply());
    // With this object as the timer's context, a press still waiting when the item is destroyed is
    // dropped, and item_ is not touched after its end.
    QTimer::singleShot(0, this, [this, press] {
      if (item_.pressed_) item_.pressed_(press);
    });
    return true;
  }

 private:
  QVariant Property(const QString& name) const {
    if (name == QLatin1String("Category")) return QStringLiteral("ApplicationStatus");
    if (name == QLatin1String("Id")) return QCoreApplication::applicationName();
    if (name == QLatin1String("Title")) return item_.title_;
    if (name == QLatin1String("Status")) return QStringLiteral("Active");
    if (name == QLatin1String("WindowId")) return 0;
    if (name == QLatin1String("IconPixmap")) return QVariant::fromValue(Pixmaps(item_.icon_));
    if (name == QLatin1String("IconName") || name == QLatin1String("OverlayIconName") ||
        name == QLatin1String("AttentionIconName") || name == QLatin1String("AttentionMovieName"))
      return QString();
    if (name == QLatin1String("OverlayIconPixmap") || name == QLatin1String("AttentionIconPixmap"))
      return QVariant::fromValue(QList<ItemPixmap>{});
    // The tip travels as the tooltip's title; icon name, pictures and body text stay empty.
    if (name == QLatin1String("ToolTip")) return QVariant::fromValue(ItemToolTip{{}, {}, item_.tip_, {}});
    if (name == QLatin1String("ItemIsMenu")) return false;
    if (name == QLatin1String("Menu"))
      return QVariant::fromValue(QDBusObjectPath(item_.menu_ ? kMenuPath : QStringLiteral("/NO_DBUSMENU")));
    return {};
  }

  // The item owns this object through object_, so the reference holds for the object's whole life.
  StatusNotifierItem& item_;
};

StatusNotifierItem::StatusNotifierItem(QString title, TPopupMenu* menu, std::function<void(Press)> pressed)
    : title_(std::move(title)), menu_(menu), pressed_(std::move(pressed)) {
  RegisterTypes();
  service_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(NextItemNumber());
}

StatusNotifierItem::~StatusNotifierItem() {
  if (!onBus_) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  // The name first: the watcher forgets the item as the name goes.
  if (QDBusConnectionInterface* names = bus.interface()) names->unregisterService(service_);
  bus.unregisterObject(kItemPath);
  // Set just when the export took the path, so nothing else's object is removed from it.
  if (menuExport_) bus.unregisterObject(kMenuPath);
}

bool StatusNotifierItem::Register(std::function<void()> answered) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
  // An item goes on the bus once: after the objects are placed, a further call returns false, even
  // if the name was refused.
  if (!names || onBus_) return false;
  object_ = std::make_unique<Object>(*this);
  // The path is the same for every item on this shared connection, so a second item fails here
  // while the first still holds it. onBus_ is still false then and the destructor has nothing to
  // undo.
  if (!bus.registerVirtualObject(kItemPath, object_.get(), QDBusConnection::SingleNode)) {
    object_.reset();
    return false;
  }
  if (menu_) {
    menuExport_ = std::make_unique<DBusMenuExport>(*menu_);
    if (!bus.registerVirtualObject(kMenuPath, menuExport_.get(), QDBusConnection::SingleNode)) menuExport_.reset();
  }
  // Set before the name is claimed, so that if the claim fails the destructor still takes the
  // objects off the bus. The objects come before the name and the watcher's call because a host
  // may read them as soon as it hears of the item.
  onBus_ = true;
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
      names->registerService(service_, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
  // Without queueing, a name held elsewhere fails at once instead of being granted at some later
  // time.
  if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(kWatcher, kWatcherPath, kWatcher, QStringLiteral("RegisterStatusNotifierItem"));
  call << service_;
  // Asynchronous, so the event loop is not held up by a slow watcher. True from this method
  // therefore means the request was sent, not that the item is listed; ListedIn tells that.
  auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(call), &context_);
  QObject::connect(pending, &QDBusPendingCallWatcher::finished, &context_,
                   [answered = std::move(answered)](QDBusPendingCallWatcher* done) {
                     done->deleteLater();
                     if (answered) answered();
                   });
  return true;
}

// Watchers may list an item by its service name or by the connection's unique name. Both
// "org.kde.StatusNotifierItem-4321-1/StatusNotifierItem" and ":1.57/StatusNotifierItem" are cut at
// the first slash, leaving the part to compare. The check for an empty unique name keeps an entry
// that starts with a slash from matching.
bool StatusNotifierItem::ListedIn(const QStringList& entries) const {
  if (!onBus_) return false;
  const QString unique = QDBusConnection::sessionBus().baseService();
  for (const QString& entry : entries) {
    const QString service = entry.section(QLatin1Char('/'), 0, 0);
    if (service == service_ || (!unique.isEmpty() && service == unique)) return true;
  }
  return false;
}

// QIcon has no equality to test, so unlike the tooltip each call signals, even with the same icon.
void StatusNotifierItem::SetIcon(const QIcon& icon) {
  icon_ = icon;
  Emit("NewIcon");
}

void StatusNotifierItem::SetToolTip(const QString& tip) {
  if (tip == tip_) return;
  // Stored before the signal, since the host answers it by reading the property again.
  tip_ = tip;
  Emit("NewToolTip");
}

void StatusNotifierItem::Emit(const char* signal) const {
  // Before Register nothing is sent; values set by then are found when the host first reads the
  // properties.
  if (!onBus_) return;
  QDBusConnection::sessionBus().send(QDBusMessage::createSignal(kItemPath, kItemInterface, QString::fromLatin1(signal)));
}

}  // namespace forms::qt

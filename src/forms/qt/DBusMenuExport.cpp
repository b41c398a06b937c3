/*
 * Answers the D-Bus calls with which a panel reads a popup menu and reports the user's choice in
 * it. Each call arrives in handleMessage, which picks a branch by interface, member and argument
 * count, checks item ids with Known, builds the answer from the menu as it stands and sends the
 * reply itself. The two structs and their stream operators fix the wire form of the larger
 * replies, and the constructor registers them with QtDBus before a call can need them. Nothing is
 * kept between calls but the reference to the menu.
 */
#include "forms/qt/DBusMenuExport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QList>
#include <QTimer>
#include <QVariantMap>

#include "forms/Controls.h"
#include "forms/qt/QtText.h"

namespace forms::qt {

namespace {

// An item of the layout: (ia{sv}av), its children each a variant holding one such item.
struct MenuLayoutItem {
  int Id = 0;
  QVariantMap Properties;
  // A struct may hold a QList of its own type because the list keeps its elements on the heap.
  QList<MenuLayoutItem> Children;
};

// An item's properties as GetGroupProperties gives them: (ia{sv}).
struct MenuItemProperties {
  int Id = 0;
  QVariantMap Properties;
};

}  // namespace

}  // namespace forms::qt

// The macro has to stand at global scope and before the first QVariant::fromValue of these types,
// so the namespace is closed and opened again around it.
Q_DECLARE_METATYPE(forms::qt::MenuLayoutItem)
Q_DECLARE_METATYPE(forms::qt::MenuItemProperties)

namespace forms::qt {

namespace {

// The order of the calls is the wire signature, so it must stay in step with the "(ia{sv}av)" that
// introspect declares. Children recurse through the variant: marshalling each one comes back to
// this operator.
QDBusArgument& operator<<(QDBusArgument& out, const MenuLayoutItem& item) {
  out.beginStructure();
  out << item.Id << item.Properties;
  // The element type is named up front, so an item without children still sends a correctly typed
  // empty array.
  out.beginArray(QMetaType::fromType<QDBusVariant>());
  for (const MenuLayoutItem& child : item.Children) out << QDBusVariant(QVariant::fromValue(child));
  out.endArray();
  out.endStructure();
  return out;
}

// Never read from the bus; QtDBus wants both directions of a registered type.
const QDBusArgument& operator>>(const QDBusArgument& in, MenuLayoutItem& item) {
  in.beginStructure();
  in >> item.Id >> item.Properties;
  in.beginArray();
  // Each child has to be extracted even though it is dropped, since only reading moves the
  // argument towards atEnd.
  while (!in.atEnd()) {
    QDBusVariant child;
    in >> child;
  }
  in.endArray();
  in.endStructure();
  return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const MenuItemProperties& item) {
  out.beginStructure();
  out << item.Id << item.Properties;
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, MenuItemProperties& item) {
  in.beginStructure();
  in >> item.Id >> item.Properties;
  in.endStructure();
  return in;
}

// The initialiser of the static runs once, however many exports are constructed. The list of
// MenuItemProperties is registered besides its element, because GetGroupProperties replies with
// the whole list as one argument.
void RegisterTypes() {
  static const bool registered = [] {
    qDBusRegisterMetaType<MenuLayoutItem>();
    qDBusRegisterMetaType<MenuItemProperties>();
    qDBusRegisterMetaType<QList<MenuItemProperties>>();
    return true;
  }();
  (void)registered;
}

const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// The version of the menu protocol this export speaks.
constexpr unsigned kVersion = 3;
// The menu never changes while exported: one revision.
constexpr unsigned kRevision = 1;

// dbusmenu reads "_" as the access key's mark: a caption's own underscores are doubled.
QString Label(const TMenuItem& item) { return ToQt(item.Caption()).replace(QLatin1Char('_'), QStringLiteral("__")); }

// The id must have passed Known, as the index is not checked here: id 3 reads Items()[2].
QVariantMap AllProperties(const TPopupMenu& menu, int id) {
  QVariantMap properties;
  // The root has no item behind it, and id - 1 would be no valid index, so it is answered before
  // the lookup.
  if (id == 0) {
    properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    return properties;
  }
  const TMenuItem& item = *menu.Items()[static_cast<std::size_t>(id - 1)];
  if (item.IsSeparator()) {
    properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
  } else {
    properties.insert(QStringLiteral("label"), Label(item));
    properties.insert(QStringLiteral("enabled"), true);
    properties.insert(QStringLiteral("visible"), true);
  }
  return properties;
}

// Only the names asked for; an empty list asks for all.
QVariantMap Properties(const TPopupMenu& menu, int id, const QStringList& names) {
  // A requested name that the item does not have is left out without an error: asking a separator
  // for "type" and "label" gives only "type".
  QVariantMap all = AllProperties(menu, id);
  if (names.isEmpty()) return all;
  QVariantMap chosen;
  for (const QString& name : names)
    if (all.contains(name)) chosen.insert(name, all.value(name));
  return chosen;
}

// Both ends are included: in a menu of five items the ids 0 to 5 are known, -1 and 6 are not.
bool Known(const TPopupMenu& menu, int id) { return id >= 0 && static_cast<std::size_t>(id) <= menu.Items().size(); }

// An invalid QVariant stands for an unknown name, which the Get branch turns into an error reply.
// The version is passed on as an unsigned, to match the type "u" in introspect.
QVariant MenuProperty(const QString& name) {
  if (name == QLatin1String("Version")) return QVariant::fromValue(kVersion);
  if (name == QLatin1String("TextDirection")) return QStringLiteral("ltr");
  if (name == QLatin1String("Status")) return QStringLiteral("normal");
  if (name == QLatin1String("IconThemePath")) return QStringList{};
  return {};
}

}  // namespace

DBusMenuExport::DBusMenuExport(TPopupMenu& menu) : menu_(menu) { RegisterTypes(); }

// The signatures here must match what the branches of handleMessage read and send. The path is not
// looked at, so each gets the same text.
QString DBusMenuExport::introspect(const QString&) const {
  return QStringLiteral(
      "<interface name=\"com.canonical.dbusmenu\">"
      "<property name=\"Version\" type=\"u\" access=\"read\"/>"
      "<property name=\"TextDirection\" type=\"s\" access=\"read\"/>"
      "<property name=\"Status\" type=\"s\" access=\"read\"/>"
      "<property name=\"IconThemePath\" type=\"as\" access=\"read\"/>"
      "<method name=\"GetLayout\"><arg type=\"i\" name=\"parentId\" direction=\"in\"/>"
      "<arg type=\"i\" name=\"recursionDepth\" direction=\"in\"/><arg type=\"as\" name=\"propertyNames\" direction=\"in\"/>"
      "<arg type=\"u\" name=\"revision\" direction=\"out\"/><arg type=\"(ia{sv}av)\" name=\"layout\" direction=\"out\"/></method>"
      "<method name=\"GetGroupProperties\"><arg type=\"ai\" name=\"ids\" direction=\"in\"/>"
      "<arg type=\"as\" name=\"propertyNames\" direction=\"in\"/><arg type=\"a(ia{sv})\" name=\"properties\" direction=\"out\"/></method>"
      "<method name=\"GetProperty\"><arg type=\"i\" name=\"id\" direction=\"in\"/><arg type=\"s\" name=\"name\" direction=\"in\"/>"
      "<arg type=\"v\" name=\"value\" direction=\"out\"/></method>"
      "<method name=\"Event\"><arg type=\"i\" name=\"id\" direction=\"in\"/><arg type=\"s\" name=\"eventId\" direction=\"in\"/>"
      "<arg type=\"v\" name=\"data\" direction=\"in\"/><arg type=\"u\" name=\"timestamp\" direction=\"in\"/></method>"
      "<method name=\"EventGroup\"><arg type=\"a(isvu)\" name=\"events\" direction=\"in\"/>"
      "<arg type=\"ai\" name=\"idErrors\" direction=\"out\"/></method>"
      "<method name=\"AboutToShow\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
      "<arg type=\"b\" name=\"needUpdate\" direction=\"out\"/></method>"
      "<method name=\"AboutToShowGroup\"><arg type=\"ai\" name=\"ids\" direction=\"in\"/>"
      "<arg type=\"ai\" name=\"updatesNeeded\" direction=\"out\"/><arg type=\"ai\" name=\"idErrors\" direction=\"out\"/></method>"
      "<signal name=\"ItemsPropertiesUpdated\"><arg type=\"a(ia{sv})\" name=\"updatedProps\"/>"
      "<arg type=\"a(ias)\" name=\"removedProps\"/></signal>"
      "<signal name=\"LayoutUpdated\"><arg type=\"u\" name=\"revision\"/><arg type=\"i\" name=\"parent\"/></signal>"
      "<signal name=\"ItemActivationRequested\"><arg type=\"i\" name=\"id\"/><arg type=\"u\" name=\"timestamp\"/></signal>"
      "</interface>");
}

// True means that a reply has been sent; false leaves the message to QtDBus. Each branch tests the
// number of arguments along with the name, which keeps the args[i] below it in range.
bool DBusMenuExport::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  if (message.type() != QDBusMessage::MethodCallMessage) return false;
  const QString member = message.member();
  const QList<QVariant> args = message.arguments();
  // Returns true because an error reply is an answer too, so a branch can end with "return
  // fail(...)".
  const auto fail = [&](const QString& why) {
    connection.send(message.createErrorReply(QDBusError::InvalidArgs, why));
    return true;
  };

  // Property calls carry an interface of their own, so they are dealt with before the check below
  // that turns away all but the menu's.
  if (message.interface() == kProperties) {
    if (member == QLatin1String("Get") && args.size() == 2 && args[0].toString() == QLatin1String(kInterface)) {
      const QVariant value = MenuProperty(args[1].toString());
      if (!value.isValid()) return fail(QStringLiteral("no such property"));
      // Get is declared to return a variant; without the QDBusVariant around it the bare value
      // would go out with its own type.
      connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
      return true;
    }
    if (member == QLatin1String("GetAll") && args.size() == 1) {
      // An interface other than the menu's gets an empty map, not an error.
      QVariantMap all;
      if (args[0].toString() == QLatin1String(kInterface))
        for (const char* name : {"Version", "TextDirection", "Status", "IconThemePath"})
          all.insert(QString::fromLatin1(name), MenuProperty(QString::fromLatin1(name)));
      connection.send(message.createReply(QVariant::fromValue(all)));
      return true;
    }
    if (member == QLatin1String("Set")) {
      connection.send(message.createErrorReply(QDBusError::PropertyReadOnly, QStringLiteral("read-only")));
      return true;
    }
    return false;
  }
  // D-Bus allows a method call to leave out its interface, so an empty one is accepted.
  if (!message.interface().isEmpty() && message.interface() != QLatin1String(kInterface)) return false;

  if (member == QLatin1String("GetLayout") && args.size() == 3) {
    const int parent = args[0].toInt();
    const int depth = args[1].toInt();
    const QStringList names = qdbus_cast<QStringList>(args[2]);
    if (!Known(menu_, parent)) return fail(QStringLiteral("no such item"));
    // With five items, parent 0 and depth -1 or 1 give the root with children 1 to 5, depth 0
    // gives the root alone, and parent 2 gives that item without children.
    MenuLayoutItem layout{parent, Properties(menu_, parent, names), {}};
    // One level below the root; its items have none.
    if (parent == 0 && depth != 0)
      for (int id = 1; id <= static_cast<int>(menu_.Items().size()); ++id)
        layout.Children.append({id, Properties(menu_, id, names), {}});
    connection.send(message.createReply(QList<QVariant>{QVariant::fromValue(kRevision), QVariant::fromValue(layout)}));
    return true;
  }
  if (member == QLatin1String("GetGroupProperties") && args.size() == 2) {
    const QList<int> ids = qdbus_cast<QList<int>>(args[0]);
    const QStringList names = qdbus_cast<QStringList>(args[1]);
    // Unknown ids are skipped, so one stale id does not cost the caller the properties of the
    // others.
    QList<MenuItemProperties> found;
    for (int id : ids)
      if (Known(menu_, id)) found.append({id, Properties(menu_, id, names)});
    connection.send(message.createReply(QVariant::fromValue(found)));
    return true;
  }
  if (member == QLatin1String("GetProperty") && args.size() == 2) {
    const int id = args[0].toInt();
    if (!Known(menu_, id)) return fail(QStringLiteral("no such item"));
    // A name the item lacks yields an invalid value, for example "label" on a separator, and so
    // ends in the error below.
    const QVariant value = AllProperties(menu_, id).value(args[1].toString());
    if (!value.isValid()) return fail(QStringLiteral("no such property"));
    connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
    return true;
  }
  // Choosing an item: its click runs after the answer, outside the bus's dispatch ("设置" opens
  // a modal dialog), as a Windows menu posts its command.
  const auto event = [this](int id, const QString& what) {
    // Other events, and any event on the root, are dropped without an error; their callers have
    // already been answered.
    if (id < 1 || !Known(menu_, id) || what != QLatin1String("clicked")) return;
    TMenuItem* item = menu_.Items()[static_cast<std::size_t>(id - 1)].get();
    if (item->IsSeparator()) return;
    // The export is the timer's context, so a click still waiting when the export is destroyed
    // never runs. The captured pointer is owned by the menu, which outlives the export.
    QTimer::singleShot(0, this, [item] { item->DoClick(); });
  };
  if (member == QLatin1String("Event") && args.size() == 4) {
    const int id = args[0].toInt();
    if (!Known(menu_, id)) return fail(QStringLiteral("no such item"));
    connection.send(message.createReply());
    event(id, args[1].toString());
    return true;
  }
  if (member == QLatin1String("EventGroup") && args.size() == 1) {
    QList<int> unknown;
    QList<std::pair<int, QString>> events;
    // The array of structures arrives still marshalled, so it is taken apart by hand in the order
    // of its signature a(isvu).
    const QDBusArgument in = args[0].value<QDBusArgument>();
    in.beginArray();
    while (!in.atEnd()) {
      int id = 0;
      QString what;
      QDBusVariant data;
      unsigned timestamp = 0;
      // All four fields are read although only the first two are used, so that the structure is
      // consumed to its end.
      in.beginStructure();
      in >> id >> what >> data >> timestamp;
      in.endStructure();
      if (Known(menu_, id)) events.append({id, what});
      else unknown.append(id);
    }
    in.endArray();
    connection.send(message.createReply(QVariant::fromValue(unknown)));
    // Clicks are queued only after the reply, in the order received. With five items, events for
    // ids 2 and 9 queue the click of 2 and report 9 in idErrors.
    for (const auto& [id, what] : events) event(id, what);
    return true;
  }
  if (member == QLatin1String("AboutToShow") && args.size() == 1) {
    if (!Known(menu_, args[0].toInt())) return fail(QStringLiteral("no such item"));
    // False tells the panel that the layout it has read still holds, in keeping with the single
    // revision.
    connection.send(message.createReply(QVariant::fromValue(false)));
    return true;
  }
  if (member == QLatin1String("AboutToShowGroup") && args.size() == 1) {
    QList<int> unknown;
    for (int id : qdbus_cast<QList<int>>(args[0]))
      if (!Known(menu_, id)) unknown.append(id);
    // Two out arguments: the updates needed, always an empty list, and the ids that are not known.
    connection.send(message.createReply(QList<QVariant>{QVariant::fromValue(QList<int>{}), QVariant::fromValue(unknown)}));
    return true;
  }
  return false;
}

}  // namespace forms::qt

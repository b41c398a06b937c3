#!/usr/bin/python3
"""A StatusNotifierItem watcher and nothing else, for a desktop without a panel (a Wayland
compositor such as Weston): it owns org.kde.StatusNotifierWatcher on the session bus, takes
the items' registrations, lists them and forgets an item whose bus connection ends, as a
panel's watcher does. It shows nothing; the tests read the items over D-Bus themselves.

    /usr/bin/python3 sni_watcher.py     (runs until it is ended)
"""

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"
INTERFACE = f"""
<node>
  <interface name="{NAME}">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


class Watcher:
    def __init__(self):
        self.items = []  # "bus name/object path", in the order they came
        self.bus = None

    def on_bus(self, bus, _name):
        self.bus = bus
        info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
        bus.register_object(PATH, info, self.call, self.get, None)
        bus.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                             "/org/freedesktop/DBus", None, Gio.DBusSignalFlags.NONE, self.owner_changed)

    def call(self, bus, sender, _path, _interface, method, args, invocation):
        if method == "RegisterStatusNotifierItem":
            (service,) = args.unpack()
            # A path alone belongs to the caller's connection; a name is served at the usual path.
            item = f"{sender}{service}" if service.startswith("/") else f"{sender}/StatusNotifierItem"
            if item not in self.items:
                self.items.append(item)
                self.emit("StatusNotifierItemRegistered", item)
        invocation.return_value(None)

    def get(self, _bus, _sender, _path, _interface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", self.items)
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def owner_changed(self, _bus, _sender, _path, _interface, _signal, args):
        name, _old, new = args.unpack()
        if new:
            return
        for item in [i for i in self.items if i.split("/", 1)[0] == name]:
            self.items.remove(item)
            self.emit("StatusNotifierItemUnregistered", item)

    def emit(self, signal, item):
        self.bus.emit_signal(None, PATH, NAME, signal, GLib.Variant("(s)", (item,)))


def main():
    watcher = Watcher()
    Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, watcher.on_bus, None,
                     lambda *_: GLib.MainLoop().quit())
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()

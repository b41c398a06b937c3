"""The Linux program under test, driven as a user and read as a screen reader reads it.

Clicks go through the X server (xdotool) at the places AT-SPI reports; texts, captions and
states come from AT-SPI. The program gets a settings folder of its own (XDG_CONFIG_HOME) and,
for its links, a desktop whose URL handler is a recorder (install_url_recorder).
"""

import re
import time
from pathlib import Path

import screen_reader as sr
from desktop import Timeout, wait_for

TITLE = "Ovra网络测试器"
SETTINGS_TITLE = "Ovra网络测试器设置"
SETTINGS_FILE = Path("Brandel") / "Tessik.conf"
MAIN_BUTTONS = ["测试", "信息", "清屏", "设置", "关于", "退出"]
# What Qt's accessibility makes of a top-level widget that is neither a dialog nor a main window.
MAIN_ROLE = "filler"


def log_lines(text):
    """The log's text as lines: the program's CR LF pairs (and the toolkit's newlines) split them."""
    return re.split(r"\r\n|\n|\u2029", text)


class Program:
    def __init__(self, desktop, executable, config_home: Path, name="tessik", env=None):
        self.desktop = desktop
        config_home.mkdir(parents=True, exist_ok=True)
        self.config_home = config_home
        self.process = desktop.spawn(name, [str(executable)], env={
            "QT_ACCESSIBILITY": "1",
            "XDG_CONFIG_HOME": str(config_home),
            **(env or {}),
        })
        self.pid = self.process.pid
        self._app = None

    @property
    def settings_file(self):
        return self.config_home / SETTINGS_FILE

    # ---------------------------------------------------------------- accessible objects

    def app(self):
        if self._app is None:
            self._app = sr.application(self.pid)
        return self._app

    def windows(self):
        return sr.top_levels(self.app())

    def window(self, title, timeout=10, showing=True, role=None):
        """A top-level window (the main window, a dialog, a message box) by its title."""
        def look():
            for w in self.windows():
                if sr.name(w) == title and (not showing or sr.showing(w)) and (role is None or sr.role(w) == role):
                    return w
            return None
        try:
            return wait_for(look, timeout, f"a window {title!r}" + (f" ({role})" if role else ""))
        except Timeout as error:
            raise Timeout(f"{error}; the program has: {self.describe_windows()}") from None

    def describe_windows(self):
        return "; ".join(f"{sr.role(w)} {sr.name(w)!r} showing={sr.showing(w)}" for w in self.windows())

    def main_window(self, timeout=15):
        return self.window(TITLE, timeout, role=MAIN_ROLE)

    def main_window_object(self):
        """The main window whether shown or hidden."""
        return self.window(TITLE, 10, showing=False, role=MAIN_ROLE)

    def x_window(self, window):
        """The X window of a top-level accessible object, by its title."""
        ids = [w for w, title in self.desktop.windows_of(self.pid) if title == sr.name(window)]
        assert ids, f"no X window titled {sr.name(window)!r}"
        if len(ids) > 1:
            # The error box has the main window's title: told apart by where it is.
            placed = [w for w in ids if self.desktop.client_position(w) == sr.extents(window)[:2]]
            ids = placed or ids
        return ids[0]

    def wait_in_place(self, window, timeout=5):
        """Waits until the window is on the screen where the program places it. Mapped anew
        (shown from the tray, restored), a window may first appear where the window manager
        puts new windows and only then move to its own place; a click before that would miss."""
        def in_place():
            wid = self.x_window(window)
            return (self.desktop.map_state(wid) == "IsViewable" and
                    self.desktop.client_position(wid) == sr.extents(window)[:2])
        wait_for(in_place, timeout, f"{sr.name(window)!r} to settle where the program placed it")

    def log_object(self):
        main = self.main_window_object()
        memo = sr.find(main, where=lambda a: sr.role(a) == "text" and "multi line" in sr.states(a))
        assert memo is not None, f"no multi-line text (the log) in the main window:\n{sr.describe(main)}"
        return memo

    def log(self):
        return sr.text(self.log_object())

    def wait_log(self, condition, timeout, what):
        try:
            return wait_for(lambda: condition(self.log()), timeout, what)
        except Timeout as error:
            raise Timeout(f"{error}; the log holds {self.log()!r}") from None

    def button(self, caption, within=None, timeout=5):
        root = within if within is not None else self.main_window()
        try:
            return wait_for(lambda: sr.find(root, "push button", caption, where=sr.showing), timeout,
                            f"a button {caption!r}")
        except Timeout as error:
            raise Timeout(f"{error}:\n{sr.describe(root)}") from None

    def captions(self, within=None):
        root = within if within is not None else self.main_window()
        return [sr.name(b) for b in sr.find_all(root, "push button", where=sr.showing)]

    def target_box(self):
        box = sr.find(self.main_window(), "combo box")
        assert box is not None, "no combo box (the target) in the main window"
        return box

    def target_edit(self):
        edit = sr.find(self.target_box(), "text")
        assert edit is not None, f"the target box has no edit:\n{sr.describe(self.target_box())}"
        return edit

    def click(self, acc, button=1):
        self.desktop.click_centre(sr.extents(acc), button)

    def press(self, caption, within=None):
        self.click(self.button(caption, within))

    def replace_text(self, edit, new_text):
        """Types into an edit as a user does: click into it, select all, type."""
        self.click(edit)
        wait_for(lambda: "focused" in sr.states(edit), 5, f"focus in the edit holding {sr.text(edit)!r}")
        self.desktop.key("ctrl+a")
        if new_text:
            self.desktop.type_text(new_text)
        else:
            self.desktop.key("BackSpace")
        wait_for(lambda: sr.text(edit) == new_text, 5, f"the edit to read {new_text!r} (it reads {sr.text(edit)!r})")

    # ---------------------------------------------------------------- message boxes

    def message_box(self, caption, timeout=10):
        """A message box: (its window, its text)."""
        # The application's error box has the main window's title: told apart by its role.
        box = self.window(caption, timeout, role="alert")
        labels = [sr.name(a) or sr.text(a) for a in sr.find_all(box, "label")]
        return box, "\n".join(l for l in labels if l)

    def close_message_box(self, box):
        """Clicks the box's one button (its caption is the desktop's word for OK)."""
        buttons = sr.find_all(box, "push button", where=sr.showing)
        assert len(buttons) == 1, f"a message box with one button expected:\n{sr.describe(box)}"
        self.click(buttons[0])
        return sr.name(buttons[0])

    # ---------------------------------------------------------------- tray

    def tray_icon(self, timeout=10):
        """The program's icon in the tray host: (x, y, width, height) on the screen."""
        def docked():
            icons = [i for i in self.desktop.tray_icons() if i[3] > 1 and i[4] > 1]
            return icons[0][1:] if len(icons) == 1 else None
        try:
            return wait_for(docked, timeout, "the program's icon in the tray")
        except Timeout as error:
            raise Timeout(f"{error}; tray holds {self.desktop.tray_icons()}") from None

    def click_tray(self, button):
        self.desktop.click_centre(self.tray_icon(), button)

    def open_tray_menu(self, attempts=3):
        """Right-clicks the tray icon; returns the menu's items [(caption, object)] as a screen
        reader meets them: the menu announces itself when the keyboard moves onto its first item.

        The menu is a popup: it is not among the application's windows, so it is found the way
        a screen reader finds it, by the focus moving onto an item. A right click that opened
        no menu is made again, up to attempts times, and said so."""
        events = sr.Events("object:state-changed:focused")
        try:
            for attempt in range(1, attempts + 1):
                self.click_tray(3)
                deadline = time.monotonic() + 3
                while time.monotonic() < deadline:
                    self.desktop.key("Down")
                    try:
                        event = events.wait(lambda e: sr.role(e.source) == "menu item" and e.detail1 == 1, 0.5,
                                            "a menu item to take the focus")
                    except Timeout:
                        continue
                    if attempt > 1:
                        print(f"open_tray_menu: the menu opened at right click {attempt}")
                    menu = event.source.parent
                    return [(sr.name(item), item) for item in sr.children(menu)]
            raise Timeout(f"no menu took the focus after {attempts} right clicks on the tray icon")
        finally:
            events.close()

    # ---------------------------------------------------------------- StatusNotifierItem

    def sni_item(self, timeout=10):
        """The program's item on the watcher: (bus name, object path)."""
        def registered():
            for entry in self.desktop.sni_items():
                bus, _, path = entry.partition("/")
                if self.desktop.bus_name_pid(bus) == self.pid:
                    return bus, "/" + path
            return None
        return wait_for(registered, timeout, f"the program's item among {self.desktop.sni_items()}")

    def sni_property(self, item, name):
        bus, path = item
        return self.desktop.gdbus("--dest", bus, "--object-path", path, "--method",
                                  "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", name)

    def sni_menu_labels(self, item):
        """The exported menu's top level as dbusmenu gives it: its labels, "-" for a separator."""
        bus, _ = item
        path = re.search(r"objectpath '([^']+)'", self.sni_property(item, "Menu")).group(1)
        assert path != "/NO_DBUSMENU", "the item exports no menu"
        layout = self.desktop.gdbus("--dest", bus, "--object-path", path, "--method",
                                    # all levels: int32 -1, since a bare -1 reads to gdbus as an option
                                    "com.canonical.dbusmenu.GetLayout", "0", "int32 -1", "@as []")
        labels = []
        # Each child: (id, {properties}, [children]); a separator has type 'separator'.
        for child in re.findall(r"<\(\d+, \{(.*?)\}, @?a?v? ?\[", layout):
            if "'type': <'separator'>" in child:
                labels.append("-")
            else:
                label = re.search(r"'label': <'([^']*)'>", child)
                labels.append(label.group(1) if label else None)
        return labels

    def sni_menu_click(self, item, caption):
        """What a panel sends when its user chooses the exported menu's item `caption`."""
        bus, _ = item
        path = re.search(r"objectpath '([^']+)'", self.sni_property(item, "Menu")).group(1)
        layout = self.desktop.gdbus("--dest", bus, "--object-path", path, "--method",
                                    "com.canonical.dbusmenu.GetLayout", "0", "int32 -1", "@as []")
        ids = [int(i) for i, props in re.findall(r"<\((\d+), \{(.*?)\}", layout) if f"'label': <'{caption}'>" in props]
        assert len(ids) == 1, f"one item {caption!r} expected in the exported menu: {layout}"
        self.desktop.gdbus("--dest", bus, "--object-path", path, "--method", "com.canonical.dbusmenu.Event",
                           str(ids[0]), "clicked", "<int32 0>", "0")

    def sni_activate(self, item):
        """What a panel sends on a left click of the item."""
        bus, path = item
        self.desktop.gdbus("--dest", bus, "--object-path", path, "--method", "org.kde.StatusNotifierItem.Activate",
                           "0", "0")

    # ---------------------------------------------------------------- the end

    def wait_exit(self, timeout=10):
        code = self.process.wait(timeout)
        if code is None:
            raise Timeout(f"the program did not end within {timeout} s")
        return code

    def stop(self):
        return self.process.stop()


def read_settings_file(path: Path):
    """The settings file's keys and values in their order: [(key, value)]."""
    pairs = []
    for line in path.read_text(encoding="utf-8").splitlines():
        line = line.strip()
        if not line or line.startswith(("[", "#", ";")) or "=" not in line:
            continue
        key, value = line.split("=", 1)
        pairs.append((key.strip(), value.strip()))
    return pairs


def install_url_recorder(desktop, record: Path):
    """Makes a recorder the desktop's handler of web and mail addresses, as a desktop's
    "default applications" setting does: xdg-open then hands every link to it. $BROWSER names
    a second recorder that marks what it gets, so a link that took that way is seen too."""
    bin_dir = desktop.work / "bin"
    bin_dir.mkdir(exist_ok=True)
    recorder = bin_dir / "url-recorder"
    recorder.write_text(f'#!/bin/sh\nfor a in "$@"; do printf "%s\\n" "$a" >> "{record}"; done\n')
    recorder.chmod(0o755)
    fallback = bin_dir / "browser-recorder"
    fallback.write_text(f'#!/bin/sh\nfor a in "$@"; do printf "BROWSER %s\\n" "$a" >> "{record}"; done\n')
    fallback.chmod(0o755)
    apps = Path(desktop.env["XDG_DATA_HOME"]) / "applications"
    apps.mkdir(parents=True, exist_ok=True)
    schemes = ["x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto"]
    (apps / "tessik-url-recorder.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=URL recorder\n"
        f"Exec={recorder} %u\nNoDisplay=true\nMimeType={';'.join(schemes)};\n")
    defaults = "[Default Applications]\n" + "".join(f"{s}=tessik-url-recorder.desktop\n" for s in schemes)
    for folder in (Path(desktop.env["XDG_CONFIG_HOME"]), apps):
        (folder / "mimeapps.list").write_text(defaults)
    return {"BROWSER": str(fallback)}

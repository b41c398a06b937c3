"""The program as a screen reader sees it: its accessible objects over AT-SPI.

Needs /usr/bin/python3 with python3-pyatspi, and the session bus of a Desktop in os.environ
before the first use (libatspi finds the accessibility bus through it when it is loaded).
"""

import os
import time

from desktop import Timeout, wait_for

_atspi = None


def atspi():
    """pyatspi, loaded on first use, once the session bus is known."""
    global _atspi
    if _atspi is None:
        if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
            raise RuntimeError("screen_reader: no session bus in the environment yet")
        import pyatspi
        _atspi = pyatspi
    return _atspi


def _safe(call, default=None):
    try:
        return call()
    except Exception:  # an object that went away while it was read
        return default


def role(acc):
    return _safe(acc.getRoleName, "")


def name(acc):
    return _safe(lambda: acc.name, "") or ""


def children(acc):
    count = _safe(lambda: acc.childCount, 0) or 0
    return [c for c in (_safe(lambda i=i: acc.getChildAtIndex(i)) for i in range(count)) if c is not None]


def states(acc):
    state_set = _safe(acc.getState)
    if state_set is None:
        return set()
    return {atspi().stateToString(s) for s in state_set.getStates()}


def showing(acc):
    return "showing" in states(acc)


def text(acc):
    """The whole text of a text object (an edit, the log, a label)."""
    def read():
        t = acc.queryText()
        return t.getText(0, t.characterCount)
    return _safe(read, "")


def extents(acc):
    """(x, y, width, height) on the screen."""
    ext = acc.queryComponent().getExtents(atspi().DESKTOP_COORDS)
    return ext.x, ext.y, ext.width, ext.height


def actions(acc):
    act = _safe(acc.queryAction)
    if act is None:
        return []
    return [act.getName(i) for i in range(act.nActions)]


def do_action(acc, *names):
    """Performs the first of the named actions the object offers (as a screen reader's "activate")."""
    act = acc.queryAction()
    offered = [act.getName(i) for i in range(act.nActions)]
    for wanted in names:
        if wanted in offered:
            return act.doAction(offered.index(wanted))
    raise AssertionError(f"{role(acc)} {name(acc)!r} offers {offered}, none of {names}")


def walk(acc, depth=0, max_depth=12):
    yield acc
    if depth < max_depth:
        for child in children(acc):
            yield from walk(child, depth + 1, max_depth)


def find_all(root, role_name=None, name_is=None, where=None):
    found = []
    for acc in walk(root):
        if role_name is not None and role(acc) != role_name:
            continue
        if name_is is not None and name(acc) != name_is:
            continue
        if where is not None and not where(acc):
            continue
        found.append(acc)
    return found


def find(root, role_name=None, name_is=None, where=None):
    matches = find_all(root, role_name, name_is, where)
    return matches[0] if matches else None


def describe(acc, depth=0, max_depth=8):
    """The object's tree as text, for failure messages."""
    lines = []
    for child_depth, child in _walk_with_depth(acc, depth, max_depth):
        body = text(child)
        extra = f" text={body[:50]!r}" if body else ""
        lines.append("  " * child_depth + f"{role(child)} {name(child)!r}{extra}")
    return "\n".join(lines)


def _walk_with_depth(acc, depth, max_depth):
    yield depth, acc
    if depth < max_depth:
        for child in children(acc):
            yield from _walk_with_depth(child, depth + 1, max_depth)


def application(pid, timeout=15):
    """The accessible application of the process pid, once it has registered."""
    def look():
        desktop = atspi().Registry.getDesktop(0)
        desktop.clearCache()
        for app in children(desktop):
            if _safe(app.get_process_id) == pid:
                return app
        return None
    return wait_for(look, timeout, f"process {pid} on the accessibility bus")


def top_levels(app):
    """The application's windows (dialogs and message boxes among them), fresh from the program."""
    _safe(app.clearCache)
    return children(app)


class Events:
    """Collects AT-SPI events of the given types; pump() delivers the waiting ones."""

    def __init__(self, *types):
        from gi.repository import GLib
        self._context = GLib.MainContext.default()
        self.types = types
        self.seen = []
        atspi().Registry.registerEventListener(self._on_event, *types)

    def _on_event(self, event):
        self.seen.append(event)

    def pump(self, seconds=0.0):
        deadline = time.monotonic() + seconds
        while True:
            while self._context.pending():
                self._context.iteration(False)
            if time.monotonic() >= deadline:
                return
            time.sleep(0.02)

    def wait(self, matches, timeout, what):
        deadline = time.monotonic() + timeout
        while True:
            self.pump()
            for event in self.seen:
                if matches(event):
                    return event
            if time.monotonic() >= deadline:
                raise Timeout(f"timed out after {timeout} s waiting for {what}")
            time.sleep(0.02)

    def close(self):
        atspi().Registry.deregisterEventListener(self._on_event, *self.types)

"""A private desktop for one end-to-end case of the Linux program.

An X server of its own (Xvfb, on a free display it picks itself), a window manager (openbox:
frames, placement, Alt+F4), a tray host (trayer, an XEmbed tray; or xfce4-panel, whose systray
plugin is a StatusNotifierItem host and watcher; or none), a D-Bus session bus and the
accessibility bus on it, switched on as a screen reader switches it on. Every process is
started here in a process group of its own and ended by that group's id, never by name.

The case itself runs in a network namespace of its own (netns.py); nothing here touches the
network.
"""

import fcntl
import os
import re
import secrets
import shutil
import signal
import subprocess
import time
from pathlib import Path

SCREEN = (1024, 768)


# One panel along the top with the systray plugin alone, written where xfconfd reads it, so
# that xfce4-panel starts without its first-run question.
XFCE_PANEL_XML = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="26"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""
WATCHER = "org.kde.StatusNotifierWatcher"
WESTON_BACKGROUND = "204060"


class Timeout(AssertionError):
    pass


def wait_for(condition, timeout, what, interval=0.05):
    """Polls condition() until it returns something true, and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Timeout(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


class Process:
    """A process started in a group of its own, its output in a log file."""

    def __init__(self, name, args, env, logs: Path, **popen):
        self.name = name
        self.log_path = logs / f"{name}.log"
        self._log = open(self.log_path, "wb")
        self.popen = subprocess.Popen(args, env=env, stdout=popen.pop("stdout", self._log),
                                      stderr=self._log, stdin=subprocess.DEVNULL,
                                      start_new_session=True, **popen)
        self.pid = self.popen.pid

    def running(self):
        return self.popen.poll() is None

    def wait(self, timeout):
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self, grace=3.0):
        """Ends the process and whatever it started in its group; returns its exit code."""
        if self.running():
            self._signal_group(signal.SIGTERM)
            if self.wait(grace) is None:
                self._signal_group(signal.SIGKILL)
                self.popen.wait()
        self._log.close()
        return self.popen.returncode

    def _signal_group(self, sig):
        # Only while the leader lives: then the group id is certainly still ours.
        if self.running():
            try:
                os.killpg(self.pid, sig)
            except ProcessLookupError:
                pass

    def output(self):
        return self.log_path.read_text(errors="replace")


def run(args, env=None, check=True, timeout=20):
    result = subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout)
    if check and result.returncode != 0:
        raise RuntimeError(f"{args[0]} failed ({result.returncode}): {result.stderr.strip()}")
    return result.stdout


class Desktop:
    """Start with `with Desktop(work) as desktop:`; desktop.env is the environment for programs."""

    def __init__(self, work: Path, *, tray="trayer", accessibility=True, window_manager="openbox"):
        """tray: "trayer", "xfce4-panel" or None; window_manager: "openbox", "xfwm4" or None."""
        self.work = Path(work)
        self.logs = self.work / "logs"
        self.want_tray = tray
        self.tray_process = None
        self.want_accessibility = accessibility
        self.want_window_manager = window_manager
        self.processes = []
        self.env = {}
        self._display_lock = None

    # ---------------------------------------------------------------- set-up

    def __enter__(self):
        self.logs.mkdir(parents=True, exist_ok=True)
        runtime = self.work / "runtime"
        runtime.mkdir(mode=0o700, exist_ok=True)
        self.env = {
            "PATH": "/usr/bin:/bin:/usr/sbin:/sbin",
            "HOME": str(self.work / "home"),
            "XDG_RUNTIME_DIR": str(runtime),
            "XDG_CONFIG_HOME": str(self.work / "desktop-config"),
            "XDG_DATA_HOME": str(self.work / "desktop-data"),
            "XDG_CACHE_HOME": str(self.work / "cache"),
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            # No dconf service to activate: settings of GLib programs stay in memory.
            "GSETTINGS_BACKEND": "memory",
        }
        for key in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            Path(self.env[key]).mkdir(parents=True, exist_ok=True)
        try:
            self._start_x()
            if self.want_accessibility:
                self._start_buses()
            if self.want_window_manager:
                self._start_window_manager()
            if self.want_tray:
                self.start_tray(self.want_tray)
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        for process in reversed(self.processes):
            process.stop()
        self.processes.clear()
        if self._display_lock is not None:
            os.close(self._display_lock)
            self._display_lock = None

    def spawn(self, name, args, env=None, **popen):
        process = Process(name, args, dict(self.env, **(env or {})), self.logs, **popen)
        self.processes.append(process)
        return process

    def _start_x(self):
        auth = self.work / "xauthority"
        auth.touch(mode=0o600)
        cookie = secrets.token_hex(16)
        number = self._reserve_display()
        display = f":{number}"
        run(["xauth", "-q", "-f", str(auth), "add", display, "MIT-MAGIC-COOKIE-1", cookie])
        read_end, write_end = os.pipe()
        try:
            # A cookie of our own: only clients holding it may connect. -displayfd tells when
            # the server takes clients; -noreset keeps it from resetting whenever its last client
            # leaves, which would turn away a client connecting at that moment.
            xvfb = self.spawn("xvfb", ["Xvfb", display, "-displayfd", str(write_end), "-screen", "0",
                                       f"{SCREEN[0]}x{SCREEN[1]}x24", "-dpi", "96",
                                       "-nolisten", "tcp", "-noreset", "-auth", str(auth)],
                              pass_fds=(write_end,))
        finally:
            os.close(write_end)
        told = b""
        with os.fdopen(read_end, "rb", buffering=0) as pipe:
            while not told.endswith(b"\n"):
                chunk = pipe.read(16)
                if not chunk:
                    raise RuntimeError(f"Xvfb ended: {xvfb.output()}")
                told += chunk
        self.env.update(DISPLAY=display, XAUTHORITY=str(auth))

    def _reserve_display(self):
        """A display number no other X server here uses, held for this desktop's lifetime.

        Xvfb's own choice (-displayfd alone) looks only at the listening sockets it can see,
        and those of a server in another network namespace are out of its sight: servers of
        side-by-side cases would all take :0 and share its socket file and keymap file. So
        the number is taken here, under a lock that every desktop of these tests takes, above
        the numbers that other X servers choose for themselves, and skipping any number whose
        lock or socket file exists."""
        start = 200 + secrets.randbelow(600)
        for offset in range(600):
            number = 200 + (start - 200 + offset) % 600
            handle = os.open(f"/tmp/.tessik-display-{number}.lock", os.O_CREAT | os.O_RDWR, 0o600)
            try:
                fcntl.flock(handle, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                os.close(handle)
                continue
            if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
                os.close(handle)
                continue
            self._display_lock = handle
            return number
        raise RuntimeError("no free X display number between 200 and 799")

    def _start_buses(self):
        bus = self.spawn("dbus", ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                         stdout=subprocess.PIPE)
        address = bus.popen.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError(f"dbus-daemon gave no address: {bus.output()}")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.spawn("at-spi-bus", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        wait_for(lambda: self._bus_has("org.a11y.Bus"), 10, "the accessibility bus")
        # What a screen reader does when it starts: toolkits then expose their widgets.
        run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
             "variant:boolean:true"], env=self.env)

    def _bus_has(self, name):
        out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                              "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
                             env=self.env, capture_output=True, text=True).stdout
        return "boolean true" in out

    def _start_window_manager(self):
        if self.want_window_manager == "xfwm4":
            self.spawn("xfwm4", ["xfwm4", "--compositor=off", "--sm-client-disable"])
        else:
            self.spawn("openbox", ["openbox", "--sm-disable"])
        wait_for(lambda: "window id" in run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], self.env,
                                            check=False),
                 10, "the window manager")

    def start_tray(self, kind="trayer"):
        if kind == "trayer":
            self.tray_process = self.spawn("trayer", [
                "trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                "--SetDockType", "true", "--SetPartialStrut", "true", "--transparent", "false",
                "--tint", "0xd4d0c8"])
            wait_for(self.tray_panel, 10, "the tray host's panel")
        elif kind == "xfce4-panel":
            channel = Path(self.env["XDG_CONFIG_HOME"]) / "xfce4" / "xfconf" / "xfce-perchannel-xml"
            channel.mkdir(parents=True, exist_ok=True)
            (channel / "xfce4-panel.xml").write_text(XFCE_PANEL_XML)
            self.tray_process = self.spawn("xfce4-panel", ["xfce4-panel", "--disable-wm-check"])
            wait_for(lambda: self._bus_has(WATCHER), 15, "xfce4-panel's StatusNotifierItem watcher")
        else:
            raise ValueError(f"no tray host called {kind!r}")

    def start_weston(self):
        """Weston inside this desktop's X server (its X11 backend: input reaches its clients
        through xdotool), a plain background and no panel, so that a client's window is what
        differs from the background; returns the environment of a client on it."""
        config = self.work / "weston.ini"
        config.write_text(f"[core]\nidle-time=0\n[shell]\nbackground-color=0xff{WESTON_BACKGROUND}\n"
                          "panel-position=none\nlocking=false\n")
        self.spawn("weston", ["weston", "--backend=x11-backend.so", "--use-pixman", "--socket=wayland-tessik",
                              f"--config={config}", f"--width={SCREEN[0]}", f"--height={SCREEN[1]}"])
        socket = Path(self.env["XDG_RUNTIME_DIR"]) / "wayland-tessik"
        wait_for(socket.exists, 15, "weston's socket")
        wait_for(lambda: "Weston Compositor" in run(["xwininfo", "-root", "-tree"], self.env, check=False), 10,
                 "weston's window")
        return {"QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": "wayland-tessik"}

    def wayland_window(self):
        """Where a client's window is on Weston's screen, (x, y, width, height), or None: the part
        of the screen that differs from the background (the pointer parked in the corner first,
        painted over)."""
        self.xdotool("mousemove", 0, 0)
        shot = self.work / "weston-screen.png"
        run(["/usr/bin/import", "-window", "root", str(shot)], self.env)
        out = run(["/usr/bin/convert", str(shot), "-fill", f"#{WESTON_BACKGROUND}", "-draw", "rectangle 0,0,31,31",
                   "-fuzz", "2%", "-trim", "info:"])
        match = re.search(r" (\d+)x(\d+) \d+x\d+([+-]\d+)([+-]\d+) ", out)
        if not match:
            return None
        w, h, x, y = map(int, match.groups())
        return (x, y, w, h) if w > 1 and h > 1 else None

    def start_sni_watcher(self):
        """A StatusNotifierItem watcher alone (sni_watcher.py), as a panel that shows nothing."""
        script = Path(__file__).resolve().parent / "sni_watcher.py"
        self.tray_process = self.spawn("sni-watcher", ["/usr/bin/python3", str(script)])
        wait_for(lambda: self._bus_has(WATCHER), 10, "the StatusNotifierItem watcher")

    def stop_tray(self):
        """Ends the tray host, as a crash or a logout of the panel does."""
        self.tray_process.stop()
        self.processes.remove(self.tray_process)
        self.tray_process = None

    # ---------------------------------------------------------------- StatusNotifierItem

    def gdbus(self, *args, check=True):
        return run(["gdbus", "call", "--session", *args], self.env, check=check)

    def sni_items(self):
        """The watcher's RegisteredStatusNotifierItems: ["bus name/object path", ...]."""
        out = self.gdbus("--dest", WATCHER, "--object-path", "/StatusNotifierWatcher", "--method",
                         "org.freedesktop.DBus.Properties.Get", WATCHER, "RegisteredStatusNotifierItems",
                         check=False)
        return re.findall(r"'([^']+)'", out)

    def bus_name_pid(self, name):
        out = self.gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
                         "org.freedesktop.DBus.GetConnectionUnixProcessID", name, check=False)
        match = re.search(r"uint32 (\d+)", out)
        return int(match.group(1)) if match else None

    def xfce_panel_window(self):
        ids = self.xdotool("search", "--onlyvisible", "--classname", "^xfce4-panel$", check=False).split()
        return int(ids[0]) if ids else None

    # ---------------------------------------------------------------- windows

    def xdotool(self, *args, check=True):
        return run(["xdotool", *map(str, args)], self.env, check=check)

    def tray_panel(self):
        ids = self.xdotool("search", "--classname", "^panel$", check=False).split()
        return int(ids[0]) if ids else None

    def tray_icons(self):
        """The docked icons' windows in the tray: [(name, x, y, width, height)] on the screen."""
        panel = self.tray_panel()
        if panel is None:
            return []
        tree = run(["xwininfo", "-tree", "-id", str(panel)], self.env, check=False)
        icons = []
        # e.g.  0x600006 "tessik": ("tessik" "tessik")  22x22+0+0  +1001+1
        for match in re.finditer(r'0x[0-9a-f]+ "([^"]*)": \("[^"]*" "[^"]*"\)\s+(\d+)x(\d+)[+-]\d+[+-]\d+\s+'
                                 r'\+(-?\d+)\+(-?\d+)', tree):
            name, w, h, x, y = match.groups()
            icons.append((name, int(x), int(y), int(w), int(h)))
        return icons

    def windows_of(self, pid):
        """Visible top-level windows of a process: [(window id, title)]."""
        ids = self.xdotool("search", "--onlyvisible", "--pid", pid, check=False).split()
        found = []
        for wid in ids:
            name = self.xdotool("getwindowname", wid, check=False).rstrip("\n")
            found.append((int(wid), name))
        return found

    def active_window(self):
        """The window the window manager has made active (_NET_ACTIVE_WINDOW), or None."""
        out = run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], self.env, check=False)
        match = re.search(r"window id # (0x[0-9a-f]+)", out)
        return int(match.group(1), 16) if match and int(match.group(1), 16) else None

    def map_state(self, wid):
        info = run(["xwininfo", "-id", str(wid)], self.env, check=False)
        match = re.search(r"Map State: (\w+)", info)
        return match.group(1) if match else None

    def client_position(self, wid):
        """Where the window's own area (without the frame) is on the screen: (x, y)."""
        info = run(["xwininfo", "-id", str(wid)], self.env, check=False)
        values = dict(re.findall(r"Absolute upper-left ([XY]):\s+(-?\d+)", info))
        return (int(values["X"]), int(values["Y"])) if len(values) == 2 else None

    def wm_state(self, wid):
        """The ICCCM state the window manager gives the window: Normal, Iconic or Withdrawn."""
        out = run(["xprop", "-id", str(wid), "WM_STATE"], self.env, check=False)
        match = re.search(r"window state: (\w+)", out)
        return match.group(1) if match else "Withdrawn"

    def client_stacking(self):
        """The managed windows bottom to top, as the window manager stacks them
        (_NET_CLIENT_LIST_STACKING)."""
        out = run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], self.env, check=False)
        return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", out)]

    def net_wm_state(self, wid):
        """The window manager's state atoms of a window (_NET_WM_STATE_HIDDEN when minimised)."""
        return run(["xprop", "-id", str(wid), "_NET_WM_STATE"], self.env, check=False)

    def frame_geometry(self, wid):
        """The window with its window manager's frame: (x, y, width, height) on the screen."""
        info = run(["xwininfo", "-id", str(wid)], self.env)
        values = {k: int(v) for k, v in re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info)}
        x, y = values["Absolute upper-left X"], values["Absolute upper-left Y"]
        w, h = values["Width"], values["Height"]
        extents = run(["xprop", "-id", str(wid), "_NET_FRAME_EXTENTS"], self.env, check=False)
        match = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", extents)
        if match:
            left, right, top, bottom = map(int, match.groups())
            x, y, w, h = x - left, y - top, w + left + right, h + top + bottom
        return x, y, w, h

    def click(self, x, y, button=1):
        # One xdotool run: the server takes the move before the click. (--sync would wait for
        # ever when the pointer is already there.)
        self.xdotool("mousemove", int(x), int(y), "click", button)

    def click_centre(self, extents, button=1):
        x, y, w, h = extents
        self.click(x + w // 2, y + h // 2, button)

    def key(self, *keys):
        self.xdotool("key", "--clearmodifiers", *keys)

    def type_text(self, text):
        self.xdotool("type", "--delay", "20", text)

    def screenshot(self, path: Path, crop=None):
        """The whole screen, or the part given as (x, y, width, height), as a small PNG."""
        path.parent.mkdir(parents=True, exist_ok=True)
        raw = path.with_suffix(".raw.png")
        run(["/usr/bin/import", "-window", "root", str(raw)], self.env)
        args = ["/usr/bin/convert", str(raw)]
        if crop:
            x, y, w, h = crop
            args += ["-crop", f"{w}x{h}+{x}+{y}", "+repage"]
        args += ["-strip", "-define", "png:exclude-chunks=date,time", str(path)]
        run(args)
        raw.unlink()
        return path


def thread_switches(pid):
    """Voluntary and involuntary context switches of each of the process's threads so far:
    {thread id: count}."""
    counts = {}
    for status in Path(f"/proc/{pid}/task").glob("*/status"):
        try:
            counts[status.parent.name] = sum(int(line.split()[1]) for line in status.read_text().splitlines()
                                             if line.startswith(("voluntary_ctxt_switches:",
                                                                 "nonvoluntary_ctxt_switches:")))
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    return counts


def wakeups_over(pid, seconds, every=0.25):
    """How often the process woke in the next `seconds`: the context switches of all its
    threads, those started meanwhile from their start. Read every `every` s (reading /proc
    wakes the process not at all), so that a thread that ends counts up to its last reading."""
    first = thread_switches(pid)
    last = dict(first)
    deadline = time.monotonic() + seconds
    while True:
        time.sleep(max(0.0, min(every, deadline - time.monotonic())))
        last.update(thread_switches(pid))
        if time.monotonic() >= deadline:
            break
    return sum(count - first.get(thread, 0) for thread, count in last.items())


def tool_missing(*names):
    return [n for n in names if shutil.which(n, path="/usr/bin:/bin:/usr/sbin:/sbin:/usr/libexec") is None]

#!/usr/bin/python3
"""End-to-end cases of the Linux program, one per run:

    /usr/bin/python3 run_case.py --program build/linux/src/tessik --work DIR CASE
    /usr/bin/python3 run_case.py --list-matches CASE...   (the registered cases equal these)

Each case runs in a network namespace of its own (netns.py) on a private desktop (desktop.py)
and leaves its logs, and its pictures in DIR/shots/, in DIR.
"""

import argparse
import hashlib
import os
import re
import runpy
import shutil
import socket
import stat
import subprocess
import sys
import time
import traceback
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import netns  # noqa: E402
import screen_reader as sr  # noqa: E402
import unprivileged as up  # noqa: E402
from desktop import Desktop, Timeout, wait_for, wakeups_over  # noqa: E402
from tessik import (MAIN_BUTTONS, SETTINGS_TITLE, TITLE, Program, install_url_recorder,  # noqa: E402
                    log_lines, read_settings_file)

VERSION = "1.7.302.1210"
WEB_ADDRESS = "http://tessik.example"
MAIL_ADDRESS = "ovra@tessik.example"
REPLY = re.compile(r"返回字节=30字节 消耗时间=\d+毫秒 TTL=64")
# The stored values and their first-run values, from the program's own table.
DEFAULTS = runpy.run_path(str(Path(__file__).resolve().parents[2] / "scripts" / "settings-table.py"))["stored_values"]()
SETTINGS_LABELS = ["超时参数值=", "发送间隔量=", "数据包大小=", "数据包数量="]
SETTINGS_BUTTONS = ["确定", "取消", "字体设置", "保存设置", "默认设置"]
NO_TRAY_LINE = "没有运行的系统托盘，窗口已最小化到任务栏！"

CASES = {}


def case(*, silent_dns=False, hostname=None, hosts=None, resolv=None, ping_range="0 2147483647", mounts=False,
         tray="trayer", wm="openbox", name=None):
    """tray: the desktop's tray host, "trayer" (XEmbed), "xfce4-panel" (StatusNotifierItem) or None;
    wm: its window manager, "openbox" or "xfwm4"; name: the case's name, else the function's."""
    def register(function):
        CASES[name or function.__name__] = (function, dict(silent_dns=silent_dns, hostname=hostname, hosts=hosts,
                                                           resolv=resolv, ping_range=ping_range, mounts=mounts),
                                            dict(tray=tray, window_manager=wm))
        return function
    return register


class Context:
    def __init__(self, desktop, program_path: Path, work: Path, plugins: Path = None):
        self.desktop = desktop
        self.program_path = program_path
        self.plugins = plugins
        self.work = work
        self.shots = work / "shots"
        self.started = []

    def start(self, config="config", **env):
        program = Program(self.desktop, self.program_path, self.work / config,
                          name=f"tessik-{len(self.started) + 1}", env=env)
        self.started.append(program)
        return program

    def shot(self, name, crop=None):
        return self.desktop.screenshot(self.shots / f"{name}.png", crop)


def expect_equal(got, want, what):
    assert got == want, f"{what}:\n  got  {got!r}\n  want {want!r}"


def frame_of(program, window):
    """The window with its frame, on the screen, for a picture of it."""
    return program.desktop.frame_geometry(program.x_window(window))


def settings_edits(program, dialog):
    """The dialog's four edits by the labels that name them, in the dialog's order."""
    edits = {}
    for label in SETTINGS_LABELS:
        edit = sr.find(dialog, "text", label)
        assert edit is not None, f"no edit named {label!r} in the settings dialog:\n{sr.describe(dialog)}"
        edits[label] = edit
    return [edits[label] for label in SETTINGS_LABELS]


def close_window(program, window, attempts=3):
    """Alt+F4 on the window, as its user presses it: once the window manager has given it the
    focus. Just after a tray started, openbox may not see the key (the window stays as it was,
    the program hears no close): such a press is made again, up to `attempts` times, and said so."""
    for attempt in range(1, attempts + 1):
        if attempt > 1 and not sr.showing(window):
            return  # the last press acted, late
        wait_for(lambda: "active" in sr.states(window), 5, f"{sr.name(window)!r} to have the focus")
        program.desktop.key("alt+F4")
        try:
            wait_for(lambda: not sr.showing(window), 5 if attempt == attempts else 2, f"{sr.name(window)!r} to hide")
        except Timeout:
            if attempt == attempts:
                raise
            continue
        if attempt > 1:
            print(f"close_window: the close acted at Alt+F4 {attempt}")
        return


def expect_above(program, upper, *lower):
    """upper stacks above each of lower in the window manager's stacking list, on the screen."""
    top = program.x_window(upper)
    wait_for(lambda: program.desktop.map_state(top) == "IsViewable", 5, f"{sr.name(upper)!r} on the screen")
    stacking = program.desktop.client_stacking()
    for window in lower:
        below = program.x_window(window)
        assert stacking.index(top) > stacking.index(below), \
            f"{sr.name(upper)!r} ({top:#x}) stacks below {sr.name(window)!r} ({below:#x}): {[hex(w) for w in stacking]}"


def open_settings(program):
    program.press("设置")
    return program.window(SETTINGS_TITLE)


def exit_program(program):
    program.press("退出")
    expect_equal(program.wait_exit(10), 0, "exit code after 退出")


# ---------------------------------------------------------------- probe runs


@case()
def default_run(ctx):
    """A run with the first-start settings to 127.0.0.1: its exact lines, the toggle both ways."""
    program = ctx.start()
    main = program.main_window()
    expect_equal(program.captions(), MAIN_BUTTONS, "the button bar's captions")
    expect_equal(sr.text(program.target_edit()), "127.0.0.1", "the target box")
    expect_equal(sr.extents(main)[2:], (377, 161), "the main window's client size")

    program.press("测试")
    program.button("停止")
    program.wait_log(lambda t: "成功率=" in t, 20, "the run's summary")
    program.button("测试")
    lines = log_lines(program.log())
    expect_equal(lines[:3], ["", "[目标主机IP地址：127.0.0.1]", ""], "the target line")
    replies = lines[3:7]
    assert all(REPLY.fullmatch(line) for line in replies), f"four reply lines expected, got {replies!r}"
    expect_equal(lines[7:], ["", "数据包：发送=4个 接收=4个 丢失=0个 (成功率=100%)", ""], "the summary")
    ctx.shot("main-window", frame_of(program, main))

    # The toggle's other way: a second run stopped after its first reply writes no summary.
    before = len(log_lines(program.log()))
    program.press("测试")
    program.wait_log(lambda t: len(log_lines(t)) > before + 2 and REPLY.fullmatch(log_lines(t)[-2]), 10,
                     "the second run's first reply")
    program.press("停止")
    program.button("测试")
    stopped = program.log()
    time.sleep(1.5)  # more than one interval: a run that went on would have logged again
    expect_equal(program.log(), stopped, "the log after 停止")
    assert "成功率" not in stopped.split("[目标主机IP地址：127.0.0.1]")[-1], "a stopped run wrote a summary"
    exit_program(program)


@case(hosts="127.0.0.1 localhost\nfd7e:55::1 tessik-ipv6-only.test\n")
def ipv6_targets(ctx):
    """IPv6 runs: ::1 as typed, and a name of the case's own hosts file whose only address is one
    the case gives the namespace's loopback; exact lines with the hop limit (64) as TTL."""
    subprocess.run(["ip", "-6", "addr", "add", "fd7e:55::1/128", "dev", "lo", "nodad"], check=True)
    program = ctx.start()
    program.main_window()
    for typed, shown in (("::1", "::1"), ("tessik-ipv6-only.test", "fd7e:55::1")):
        program.press("清屏")
        program.replace_text(program.target_edit(), typed)
        program.desktop.key("Return")
        program.button("停止")
        program.wait_log(lambda t: "成功率=" in t, 20, f"the summary of the run to {typed}")
        program.button("测试")
        lines = log_lines(program.log())
        expect_equal(lines[:3], ["", f"[目标主机IP地址：{shown}]", ""], f"the target line of {typed}")
        replies = lines[3:7]
        assert all(REPLY.fullmatch(line) for line in replies), f"four reply lines expected, got {replies!r}"
        expect_equal(lines[7:], ["", "数据包：发送=4个 接收=4个 丢失=0个 (成功率=100%)", ""], f"the summary of {typed}")
    exit_program(program)


@case(silent_dns=True)
def target_not_found(ctx):
    """A name the resolver cannot find: the not-found line; the button stays 停止 until pressed."""
    program = ctx.start()
    program.main_window()
    program.replace_text(program.target_edit(), "nohost.invalid")
    program.desktop.key("Return")
    program.button("停止")
    program.wait_log(lambda t: "找不到目标主机" in t, 20, "the not-found line")
    expect_equal(log_lines(program.log()), ["", "对不起，找不到目标主机nohost.invalid！", "", ""],
                 "the log after a failed lookup")
    queries = Path(os.environ["TESSIK_DNS_QUERIES"]).read_bytes()
    assert b"nohost" in queries, "the lookup did not ask the namespace's resolver"
    program.button("停止")
    program.press("停止")
    program.button("测试")
    exit_program(program)


# ---------------------------------------------------------------- settings


@case()
def settings_dialog(ctx):
    """The dialog loads the stored settings; a conversion error's box; 取消 shows what took effect."""
    program = ctx.start()
    program.main_window()
    dialog = open_settings(program)
    expect_equal(sorted(program.captions(dialog)), sorted(SETTINGS_BUTTONS), "the dialog's buttons")
    edits = settings_edits(program, dialog)
    expect_equal([sr.text(e) for e in edits], ["4000", "1000", "30", "4"], "the edits at the first showing")
    ctx.shot("settings", frame_of(program, dialog))

    program.replace_text(edits[0], "5000")
    program.replace_text(edits[1], "abc")
    program.press("确定", dialog)
    box, message = program.message_box(TITLE)
    expect_equal(message, "'abc' is not a valid integer value.", "the conversion error's text")
    program.close_message_box(box)
    wait_for(lambda: not sr.showing(box), 5, "the error box to close")
    assert sr.showing(dialog), "the dialog closed after the conversion error"
    expect_equal([sr.text(e) for e in edits], ["5000", "abc", "30", "4"], "the edits after the error")

    # 取消 refills the edits from the settings in effect: the timeout taken before the error.
    program.press("取消", dialog)
    wait_for(lambda: not sr.showing(dialog), 5, "the dialog to close on 取消")
    dialog = open_settings(program)
    expect_equal([sr.text(e) for e in settings_edits(program, dialog)], ["5000", "1000", "30", "4"],
                 "the edits at the next showing")
    program.press("取消", dialog)
    exit_program(program)


@case()
def settings_saved_and_read_back(ctx):
    """保存设置 writes the file; the next start reads it back and runs with it."""
    program = ctx.start()
    program.main_window()
    dialog = open_settings(program)
    edits = settings_edits(program, dialog)
    program.replace_text(edits[1], "300")
    program.replace_text(edits[3], "2")
    program.press("保存设置", dialog)
    wanted = dict(DEFAULTS, interval="300", sent="2")
    wait_for(lambda: dict(read_settings_file(program.settings_file)) == wanted, 5, "the saved values in the file")
    assert sr.showing(dialog), "保存设置 closed the dialog"
    program.press("确定", dialog)
    exit_program(program)

    again = ctx.start()
    again.main_window()
    dialog = open_settings(again)
    expect_equal([sr.text(e) for e in settings_edits(again, dialog)], ["4000", "300", "30", "2"],
                 "the edits after a new start")
    again.press("取消", dialog)
    again.press("测试")
    again.wait_log(lambda t: "成功率=" in t, 10, "the summary of a run with the read-back settings")
    expect_equal(log_lines(again.log())[-2], "数据包：发送=2个 接收=2个 丢失=0个 (成功率=100%)",
                 "the summary of a two-probe run")
    exit_program(again)


@case()
def first_start_defaults(ctx):
    """An empty settings folder: the first start writes the seven defaults, in their order."""
    program = ctx.start()
    program.main_window()
    wait_for(program.settings_file.is_file, 5, f"{program.settings_file}")
    expect_equal(read_settings_file(program.settings_file), DEFAULTS, "the first start's settings file")
    exit_program(program)


@case()
def stored_values_shown_whole(ctx):
    """Stored values longer than the edits' limit show whole; 确定 and 保存设置 convert what the
    edits hold: 4294967295 is out of range, so nothing is applied or written."""
    stored = dict(DEFAULTS, Ftimeout="4294967295", interval="4294967295", sent="4294967295")
    path = ctx.work / "config" / "Brandel" / "Tessik.conf"
    path.parent.mkdir(parents=True)
    content = "[General]\n" + "".join(f"{k}={v}\n" for k, v in stored.items())
    path.write_text(content)
    program = ctx.start()
    program.main_window()
    dialog = open_settings(program)
    edits = settings_edits(program, dialog)
    shown = ["4294967295", "4294967295", "30", "4294967295"]
    expect_equal([sr.text(e) for e in edits], shown, "the edits holding the stored values")
    for button in ("确定", "保存设置"):
        program.press(button, dialog)
        box, message = program.message_box(TITLE)
        expect_equal(message, "'4294967295' is not a valid integer value.", f"the conversion error of {button}")
        expect_above(program, box, dialog, program.main_window_object())
        program.close_message_box(box)
        wait_for(lambda: not sr.showing(box), 5, "the error box to close")
        assert sr.showing(dialog), f"the dialog closed after {button}'s conversion error"
        expect_equal([sr.text(e) for e in edits], shown, f"the edits after {button}")
    expect_equal(path.read_text(), content, "the settings file after 保存设置 failed")
    # 取消 refills the edits from the settings in effect, which the failures left as loaded.
    program.press("取消", dialog)
    wait_for(lambda: not sr.showing(dialog), 5, "the dialog to close on 取消")
    dialog = open_settings(program)
    expect_equal([sr.text(e) for e in settings_edits(program, dialog)], shown, "the edits at the next showing")
    program.press("取消", dialog)
    exit_program(program)


@case()
def damaged_settings_file(ctx):
    """A damaged settings file: the start-up error box, no main window, exit code 0."""
    whole = "[General]\n" + "".join(f"{k}={v}\n" for k, v in DEFAULTS)
    table = [
        ("a value that is not a number", whole.replace("interval=1000", "interval=abc"),
         "Invalid data type for 'interval'"),
        ("a file cut off after Fsize", whole[:whole.index("sent=")], "Failed to get data for 'sent'"),
    ]
    for number, (what, content, message) in enumerate(table):
        path = ctx.work / f"config-{number}" / "Brandel" / "Tessik.conf"
        path.parent.mkdir(parents=True)
        path.write_text(content)
        program = ctx.start(config=f"config-{number}")
        box, text = program.message_box(TITLE, 15)
        expect_equal(text, message, f"the start-up error for {what}")
        expect_equal([(sr.role(w), sr.name(w)) for w in program.windows() if sr.showing(w)], [("alert", TITLE)],
                     f"the windows shown with the error box: the box alone ({what})")
        program.close_message_box(box)
        expect_equal(program.wait_exit(10), 0, f"the exit code after the start-up error ({what})")
        expect_equal(program.desktop.tray_icons(), [], f"the tray after the start-up error ({what})")
        expect_equal(path.read_text(), content, f"the settings file after the failed start ({what})")


# ---------------------------------------------------------------- tray and window state


@case()
def close_to_tray_and_back(ctx):
    """Closing hides the window to the tray; a left click on the tray icon brings it back."""
    program = ctx.start()
    main = program.main_window()
    program.press("信息")
    program.wait_log(lambda t: t.count("=" * 49) == 2, 10, "the host report")
    before = program.log()
    program.tray_icon()

    close_window(program, main)
    assert program.process.running(), "closing the window ended the program"
    program.tray_icon()

    program.click_tray(1)
    wait_for(lambda: sr.showing(main), 5, "the window to come back on a left click")
    program.wait_in_place(main)
    expect_equal(program.log(), before, "the log after hiding and showing")

    # Minimised, then a left click on the icon restores it.
    wid = program.x_window(main)
    program.desktop.xdotool("windowminimize", wid)
    wait_for(lambda: "_NET_WM_STATE_HIDDEN" in program.desktop.net_wm_state(wid), 5, "the window to minimise")
    time.sleep(0.3)  # the program hears of it from the window manager a moment later, as a user's click comes
    program.click_tray(1)
    wait_for(lambda: program.desktop.map_state(wid) == "IsViewable", 5, "the window to restore on a left click")
    program.wait_in_place(main)
    exit_program(program)


@case()
def tray_menu(ctx):
    """The tray menu by a right click: its four items, each doing its work."""
    program = ctx.start()
    main = program.main_window()
    program.tray_icon()

    def choose(caption):
        items = program.open_tray_menu()
        expect_equal([c for c, _ in items if c], ["关于", "显示", "设置", "退出"], "the tray menu's items")
        item = dict(items)[caption]
        program.click(item)

    close_window(program, main)
    items = program.open_tray_menu()
    expect_equal([c for c, _ in items if c], ["关于", "显示", "设置", "退出"], "the tray menu's items")
    menu = items[0][1].parent
    ctx.shot("tray-menu", _menu_picture_area(program, menu))
    program.click(dict(items)["显示"])
    wait_for(lambda: sr.showing(main), 5, "显示 to show the window")
    program.wait_in_place(main)

    choose("设置")
    dialog = program.window(SETTINGS_TITLE)
    program.press("取消", dialog)
    wait_for(lambda: not sr.showing(dialog), 5, "the dialog to close")

    close_window(program, main)
    choose("关于")
    wait_for(lambda: sr.showing(main), 5, "关于 to show the window")
    program.wait_in_place(main)
    program.wait_log(lambda t: VERSION in t, 5, "the About text")

    choose("退出")
    expect_equal(program.wait_exit(10), 0, "the exit code after the tray menu's 退出")
    expect_equal(program.desktop.tray_icons(), [], "the tray after 退出")


TRAY_MENU = ["关于", "-", "显示", "设置", "-", "退出"]
# A panel's activation reaches Qt over D-Bus without the click's X time, so Qt asks for the focus
# with the time of the user's last key, the Alt+F4 that closed the window: openbox grants that
# a moment later, as a user's next click comes, and not in the same instant.
USER_PAUSE = 1.0


class PanelMenu:
    """The menu xfce4-panel opens from the program's item, chosen from as its user does: a right
    click on the item's button, then the keyboard (the panel's menus show no screen reader
    anything here)."""

    def __init__(self, program):
        self.program = program
        self.desktop = program.desktop

    def button(self):
        """The item's button: the systray plugin is the panel's only one, at its left end."""
        panel = wait_for(self.desktop.xfce_panel_window, 10, "xfce4-panel's window")
        x, y, _, h = self.desktop.frame_geometry(panel)
        return x + h // 2, y + h // 2

    def _popups(self):
        # The systray plugin runs in the panel's plugin wrapper process, whose windows its menus are.
        return len(self.desktop.xdotool("search", "--onlyvisible", "--classname", "^wrapper-2.0$",
                                        check=False).split())

    def open(self):
        before = self._popups()
        self.desktop.click(*self.button(), button=3)
        wait_for(lambda: self._popups() > before, 5, "the panel's menu of the item to open")

    def choose(self, caption):
        self.open()
        entries = [c for c in TRAY_MENU if c != "-"]
        self.desktop.key(*["Down"] * (entries.index(caption) + 1), "Return")


@case(tray="xfce4-panel")
def sni_tray_menu(ctx):
    """A StatusNotifierItem panel (xfce4-panel): the item and the menu it exports, each item
    chosen from the panel's own menu, and the item's activation bringing the window back."""
    program = ctx.start()
    main = program.main_window()
    item = program.sni_item()
    expect_equal(program.sni_menu_labels(item), TRAY_MENU, "the exported menu")
    assert TITLE in program.sni_property(item, "ToolTip"), f"the tooltip: {program.sni_property(item, 'ToolTip')}"
    panel = PanelMenu(program)

    close_window(program, main)
    time.sleep(USER_PAUSE)
    assert program.process.running(), "closing the window ended the program"
    program.sni_activate(item)
    wait_for(lambda: sr.showing(main), 5, "the item's activation to show the window")
    program.wait_in_place(main)

    close_window(program, main)
    time.sleep(USER_PAUSE)
    panel.open()
    time.sleep(0.5)  # drawn
    ctx.shot("sni-tray-menu", (0, 0, 240, 160))
    program.desktop.key("Down", "Down", "Return")
    wait_for(lambda: sr.showing(main), 5, "显示 to show the window")
    program.wait_in_place(main)

    panel.choose("设置")
    dialog = program.window(SETTINGS_TITLE)
    program.press("取消", dialog)
    wait_for(lambda: not sr.showing(dialog), 5, "the dialog to close")

    close_window(program, main)
    time.sleep(USER_PAUSE)
    panel.choose("关于")
    wait_for(lambda: sr.showing(main), 5, "关于 to show the window")
    program.wait_in_place(main)
    program.wait_log(lambda t: VERSION in t, 5, "the About text")

    # A left click on the item's button, as the panel's user gives it.
    close_window(program, main)
    time.sleep(USER_PAUSE)
    program.desktop.click(*panel.button())
    wait_for(lambda: sr.showing(main), 5, "a left click on the item to show the window")
    program.wait_in_place(main)

    panel.choose("退出")
    expect_equal(program.wait_exit(10), 0, "the exit code after the panel menu's 退出")
    wait_for(lambda: not any(program.desktop.bus_name_pid(e.partition("/")[0]) == program.pid
                             for e in program.desktop.sni_items()), 5, "the item to leave the watcher")


def _iconic(desktop, wid):
    """Minimised, still managed: on the taskbar, not withdrawn."""
    return desktop.wm_state(wid) == "Iconic" and wid in desktop.client_stacking()


def _restore_from_taskbar(program, window, wid):
    program.desktop.xdotool("windowactivate", wid)  # what a taskbar's click asks of the window manager
    wait_for(lambda: program.desktop.map_state(wid) == "IsViewable", 5, "the window to come back from the taskbar")
    program.wait_in_place(window)


# A tray host started after the program gets the icon within this time.
LATE_HOST_ICON_WITHIN = 2.0
TRAY_MENU_ITEMS = ["关于", "显示", "设置", "退出"]


def _close_minimises_without_tray(program, main, wid, logged, attempts):
    desktop = program.desktop
    for attempt in attempts:
        # Active to the window manager: after the window came back from a host that went, Qt
        # tells a screen reader so only once it is clicked.
        wait_for(lambda: desktop.active_window() == wid, 5, "the window to be active")
        desktop.key("alt+F4")
        wait_for(lambda: _iconic(desktop, wid), 5, f"close {attempt} to minimise the window")
        assert program.process.running(), "closing the window ended the program"
        expect_equal(logged(), [NO_TRAY_LINE], f"the log after close {attempt}")
        _restore_from_taskbar(program, main, wid)


def _late_host_takes_the_icon(ctx, host):
    """No tray host: close minimises (said once in the log). Then `host` starts: the icon is
    registered with it within LATE_HOST_ICON_WITHIN, with its menu, and close hides to it; the host
    ending while the window is hidden gives the window back, minimised; the host started again
    gets the icon again."""
    desktop = ctx.desktop
    program = ctx.start()
    main = program.main_window()
    wid = program.x_window(main)
    # Read while minimised through the object found while shown: a minimised Qt window tells a
    # screen reader no title.
    memo = program.log_object()
    logged = lambda: [line for line in log_lines(sr.text(memo)) if line]
    _close_minimises_without_tray(program, main, wid, logged, (1, 2))

    for start in (1, 2):
        desktop.start_tray(host)
        if host == "trayer":
            program.tray_icon(timeout=LATE_HOST_ICON_WITHIN)
            if start == 1:
                items = program.open_tray_menu()
                expect_equal([c for c, _ in items if c], TRAY_MENU_ITEMS, "the late tray's menu")
                desktop.key("Escape")
        else:
            item = program.sni_item(timeout=LATE_HOST_ICON_WITHIN)
            expect_equal(program.sni_menu_labels(item), TRAY_MENU, f"the menu the item exports to {host}")
        # Alt+F4 once the window manager has made the window active. (Shown again from the
        # taskbar after the host went, the window is active to the window manager but Qt does
        # not tell a screen reader so until it is clicked.)
        wait_for(lambda: desktop.active_window() == wid, 5, "the window to be active")
        desktop.key("alt+F4")
        wait_for(lambda: desktop.wm_state(wid) == "Withdrawn", 5, f"the window to close to {host} (start {start})")

        desktop.stop_tray()
        wait_for(lambda: _iconic(desktop, wid), 5, f"the window to come back minimised when {host} ended")
        _restore_from_taskbar(program, main, wid)
    # No host again: close minimises again, and says nothing more.
    _close_minimises_without_tray(program, main, wid, logged, (3,))
    expect_equal(logged(), [NO_TRAY_LINE], "the log at the end")
    exit_program(program)
    expect_no_tray_warnings(program)


@case(tray=None)
def no_tray_host(ctx):
    """The XEmbed tray (trayer) started after the program."""
    _late_host_takes_the_icon(ctx, "trayer")


@case(tray=None)
def no_tray_host_then_sni_panel(ctx):
    """A StatusNotifierItem panel (xfce4-panel, its systray plugin alone) started after the program."""
    _late_host_takes_the_icon(ctx, "xfce4-panel")


def _icon_on(program, host):
    """The icon on `host` within LATE_HOST_ICON_WITHIN, with its menu as that host gets it; the
    item (bus name, path) on a StatusNotifierItem host, None on the XEmbed tray."""
    if host == "trayer":
        program.tray_icon(timeout=LATE_HOST_ICON_WITHIN)
        items = program.open_tray_menu()
        expect_equal([c for c, _ in items if c], TRAY_MENU_ITEMS, "the XEmbed tray's menu")
        program.desktop.key("Escape")
        return None
    item = program.sni_item(timeout=LATE_HOST_ICON_WITHIN)
    expect_equal(program.sni_menu_labels(item), TRAY_MENU, f"the menu the item exports to {host}")
    # The picture: square ARGB images, each with some pixel not transparent.
    pictures = re.findall(r"\((\d+), (\d+), \[byte ([^\]]*)\]\)", program.sni_property(item, "IconPixmap"))
    assert pictures and all(w == h and len(data.split(",")) == int(w) * int(h) * 4 and "0xff" in data
                            for w, h, data in pictures), f"the item's pictures: {[(w, h) for w, h, _ in pictures]}"
    return item


def _close_to(program, wid, host, attempts=3):
    """Alt+F4 on the active window: it must hide (withdrawn), never minimise. Just after a panel
    started, openbox may not see the key (the window stays as it was, the program hears no
    close): such a press is made again, up to `attempts` times, and said so."""
    desktop = program.desktop
    for attempt in range(1, attempts + 1):
        wait_for(lambda: desktop.active_window() == wid, 5, "the window to be active")
        desktop.key("alt+F4")
        try:
            state = wait_for(lambda: (s := desktop.wm_state(wid)) != "Normal" and s, 2, "the close to act")
        except Timeout:
            continue
        if attempt > 1:
            print(f"_close_to: the close acted at Alt+F4 {attempt}")
        expect_equal(state, "Withdrawn", f"the window's state after the close to {host}")
        assert program.process.running(), "closing the window ended the program"
        return
    raise Timeout(f"the window did not close after {attempts} presses of Alt+F4")


def _hosts_one_after_another(ctx, hosts):
    """The program started with no tray host, then each of `hosts` in turn, each ended before
    the next starts: each gets the icon within LATE_HOST_ICON_WITHIN with its menu, the icon's
    activation shows the window, close hides it to that host, and the host's end gives the
    window back minimised. (Qt decides once per process which kind of icon it makes: a host of
    the other kind after the first must still get the icon.)"""
    desktop = ctx.desktop
    program = ctx.start()
    main = program.main_window()
    wid = program.x_window(main)
    for host in hosts:
        desktop.start_tray(host)
        item = _icon_on(program, host)
        _close_to(program, wid, host)
        time.sleep(USER_PAUSE)
        if item:
            program.sni_activate(item)
        else:
            program.click_tray(1)
        wait_for(lambda: desktop.map_state(wid) == "IsViewable", 5,
                 f"the icon's activation on {host} to show the window (now {desktop.wm_state(wid)}, {desktop.net_wm_state(wid)})")
        program.wait_in_place(main)
        _close_to(program, wid, host)
        desktop.stop_tray()
        wait_for(lambda: _iconic(desktop, wid), 5, f"the window to come back minimised when {host} ended")
        _restore_from_taskbar(program, main, wid)
    exit_program(program)
    expect_no_tray_warnings(program)


@case(tray=None)
def xembed_tray_then_sni_panel(ctx):
    """trayer first, then a StatusNotifierItem panel (xfce4-panel, its systray plugin alone),
    then trayer again."""
    _hosts_one_after_another(ctx, ("trayer", "xfce4-panel", "trayer"))


@case(tray=None)
def sni_panel_then_xembed_tray(ctx):
    """A StatusNotifierItem panel (xfce4-panel) first, then trayer, then the panel again."""
    _hosts_one_after_another(ctx, ("xfce4-panel", "trayer", "xfce4-panel"))


def _shown_and_active(program, main, wid):
    desktop = program.desktop
    wait_for(lambda: desktop.map_state(wid) == "IsViewable" and desktop.wm_state(wid) == "Normal", 5,
             "the first program's window to be shown")
    wait_for(lambda: desktop.active_window() == wid, 5,
             f"the first program's window to be active (active: {desktop.active_window()!r})")
    program.wait_in_place(main)


@case()
def second_start_shows_the_first(ctx):
    """A second start while the window is hidden in the tray, and while it is minimised with no
    tray: the first program's window is shown and active, and the second start ends at once."""
    desktop = ctx.desktop
    program = ctx.start()
    main = program.main_window()
    wid = program.x_window(main)
    program.tray_icon()
    for state in ("hidden in the tray", "minimised without a tray"):
        if state == "hidden in the tray":
            close_window(program, main)
            expect_equal(desktop.wm_state(wid), "Withdrawn", "the window closed to the tray")
        else:
            desktop.stop_tray()
            wait_for(lambda: "active" in sr.states(main), 5, "the window to have the focus")
            desktop.key("alt+F4")
            wait_for(lambda: _iconic(desktop, wid), 5, "close without a tray to minimise the window")
        time.sleep(USER_PAUSE)
        second = ctx.start()
        expect_equal(second.wait_exit(5), 0, f"the second start's exit code ({state})")
        _shown_and_active(program, main, wid)
        assert program.process.running(), "the first program ended"
        expect_equal([w for w, _ in desktop.windows_of(second.pid)], [], "windows of the second start")
    exit_program(program)


# Waiting (no run, the window hidden in the tray or minimised with no tray) wakes the program
# not at all here (bench/linux/run.sh idle: 0 in 30 s; a look once a second made 10 and 30).
# The limit holds a wide margin and still catches a once-a-second timer.
IDLE_SPAN = 10.0
IDLE_MOST_SWITCHES = 5


def _wakes_while_waiting(program, state):
    time.sleep(2.0)  # the window manager's and the tray's answers to the close are over
    woke = wakeups_over(program.pid, IDLE_SPAN)
    print(f"context switches in {IDLE_SPAN:g} s, {state}: {woke}")
    assert woke <= IDLE_MOST_SWITCHES, f"{woke} context switches in {IDLE_SPAN:g} s {state} (at most {IDLE_MOST_SWITCHES})"


@case()
def waiting_wakes_nothing(ctx):
    """No run, the window hidden in the tray, then minimised with no tray host, then hidden in a
    StatusNotifierItem panel's tray (the program's own item on the bus): the program does not
    wake (all its threads' context switches over a span)."""
    desktop = ctx.desktop
    program = ctx.start()
    main = program.main_window()
    wid = program.x_window(main)
    program.tray_icon()
    close_window(program, main)
    expect_equal(desktop.wm_state(wid), "Withdrawn", "the window closed to the tray")
    _wakes_while_waiting(program, "hidden in the tray")
    desktop.stop_tray()
    wait_for(lambda: _iconic(desktop, wid), 5, "the window to come back minimised when the tray ended")
    _wakes_while_waiting(program, "minimised with no tray")
    _restore_from_taskbar(program, main, wid)
    desktop.start_tray("xfce4-panel")
    program.sni_item(timeout=LATE_HOST_ICON_WITHIN)
    _close_to(program, wid, "xfce4-panel")
    _wakes_while_waiting(program, "hidden in xfce4-panel's tray")
    assert program.process.running(), "the program ended while waiting"


# Qt's own title bar on Weston (its decoration, drawn by the program): the buttons' places from
# the window's top right corner.
WAYLAND_CLOSE_BUTTON = (-18, 14)
WAYLAND_MINIMISE_BUTTON = (-63, 14)
# Tray warnings that a program must not cause: Qt's icon made while no host runs, and any word
# of QtDBus (a type it cannot send, a call it refused) from the item the program exports.
TRAY_WARNINGS = ("systemTrayWindowChanged", "QDBusTrayIcon", "QDBus", "D-Bus")


def _press_title_button(desktop, button, until, what, attempts=3):
    """Presses a button of the window's title bar until `until()` holds. Just after the window
    is mapped, Qt's title bar takes no press for a moment: a press that did nothing is made
    again, up to `attempts` times, and said so."""
    for attempt in range(1, attempts + 1):
        x, y, w, _ = wait_for(desktop.wayland_window, 5, "the window on Weston's screen")
        # The pointer onto the button first, as a user's hand moves there.
        desktop.xdotool("mousemove", x + w + button[0], y + button[1])
        time.sleep(0.3)
        desktop.xdotool("click", 1)
        try:
            wait_for(until, 2, what)
            if attempt > 1:
                print(f"_press_title_button: {what} at press {attempt}")
            return
        except Timeout:
            continue
    raise Timeout(f"{what}: not after {attempts} presses")


def expect_no_tray_warnings(program):
    noise = [line for line in program.process.output().splitlines() if any(w in line for w in TRAY_WARNINGS)]
    expect_equal(noise, [], "Qt's tray warnings on stderr")


@case(tray=None, wm=None)
def wayland_late_watcher(ctx):
    """On Weston (Qt's wayland platform; no tray, no taskbar): close minimises out of reach, and a
    second start brings the window back. A StatusNotifierItem watcher started late: the item
    registers within 2 s with its menu; close hides, the item's activation shows the window,
    restores it from minimised, and the exported menu's items work."""
    desktop = ctx.desktop
    wayland = desktop.start_weston()
    program = ctx.start(**wayland)
    main = program.main_window()
    wait_for(desktop.wayland_window, 5, "the window on Weston's screen")

    _press_title_button(desktop, WAYLAND_CLOSE_BUTTON, lambda: desktop.wayland_window() is None,
                        "close without a tray to take the window off the screen")
    assert program.process.running(), "closing the window ended the program"
    second = ctx.start(**wayland)
    expect_equal(second.wait_exit(5), 0, "the second start's exit code")
    wait_for(desktop.wayland_window, 5, "the second start to bring the window back")

    desktop.start_sni_watcher()
    item = program.sni_item(timeout=LATE_HOST_ICON_WITHIN)
    expect_equal(program.sni_menu_labels(item), TRAY_MENU, "the menu the item exports on Wayland")

    _press_title_button(desktop, WAYLAND_CLOSE_BUTTON, lambda: not sr.showing(main), "close to hide the window to the item")
    program.sni_activate(item)
    wait_for(lambda: sr.showing(main) and desktop.wayland_window(), 5, "the item's activation to show the window")

    _press_title_button(desktop, WAYLAND_MINIMISE_BUTTON, lambda: desktop.wayland_window() is None,
                        "the window to minimise")
    program.sni_activate(item)
    wait_for(desktop.wayland_window, 5, "the item's activation to restore the window")

    program.sni_menu_click(item, "关于")
    program.wait_log(lambda t: VERSION in t, 5, "the About text, chosen from the exported menu")
    program.sni_menu_click(item, "退出")
    expect_equal(program.wait_exit(10), 0, "the exit code after the exported menu's 退出")
    expect_no_tray_warnings(program)


def _menu_picture_area(program, menu):
    """The open menu and the tray icon it came from."""
    mx, my, mw, mh = sr.extents(menu)
    tx, ty, tw, th = program.tray_icon()
    left, top = max(0, min(mx, tx) - 8), max(0, min(my, ty) - 8)
    right, bottom = max(mx + mw, tx + tw) + 8, max(my + mh, ty + th) + 8
    return left, top, min(right, 1024) - left, min(bottom, 768) - top


# ---------------------------------------------------------------- host report and About

HOST = "tessik-e2e-host"


@case(hostname=HOST, hosts=f"127.0.0.1 localhost\n127.0.0.7 {HOST}\n127.0.0.9 {HOST}\n127.0.0.10 {HOST}\n")
def host_info(ctx):
    """信息: the host name and its first two addresses, in the resolver's order."""
    expect_equal(socket.gethostname(), HOST, "the namespace's host name")
    answer = [a[4][0] for a in socket.getaddrinfo(HOST, None, socket.AF_INET, socket.SOCK_STREAM)]
    expect_equal(answer, ["127.0.0.7", "127.0.0.9", "127.0.0.10"], "the namespace resolver's answer for it")
    program = ctx.start()
    program.main_window()
    program.press("信息")
    program.wait_log(lambda t: t.count("=" * 49) == 2, 10, "the host report")
    expect_equal(log_lines(program.log()),
                 ["", "=" * 49, f"本机主机名：\t{HOST}", "IP地址(网卡1)：\t127.0.0.7",
                  "IP地址(网卡2)：\t127.0.0.9", "=" * 49, ""], "the host report")
    exit_program(program)


LOST_HOST = "tessik-e2e-lost"



# A host name that neither /etc/hosts nor the resolver (a loopback address where nothing
# listens) knows: its lookup fails at once.
LOST_NAMESPACE = dict(hostname=LOST_HOST, hosts="127.0.0.1 localhost\n",
                      resolv="nameserver 127.0.0.1\noptions timeout:1 attempts:1\n")


@case(**LOST_NAMESPACE)
@case(**LOST_NAMESPACE, wm="xfwm4", name="host_report_box_on_top_xfwm4")
def host_report_box_on_top(ctx):
    """信息 with a failing lookup: the failure box stacks above the always-on-top main window,
    and closing it lets the report finish."""
    program = ctx.start()
    main = program.main_window()
    program.press("信息")
    box, message = program.message_box("错误")
    expect_equal(message, "查找主机失败！", "the failure box's text")
    expect_above(program, box, main)
    ctx.shot("host-report-box")
    program.close_message_box(box)
    program.wait_log(lambda t: t.count("=" * 49) == 2, 10, "the report to finish")
    expect_equal(log_lines(program.log()),
                 ["", "=" * 49, f"本机主机名：\t{LOST_HOST}", "IP地址(网卡1)：\t0.0.0.0",
                  "IP地址(网卡2)：\t0.0.0.0", "=" * 49, ""], "the report after the box")
    exit_program(program)


@case()
def about_and_links(ctx):
    """关于: the About text with the version, the link panel, links to the desktop's URL handler."""
    record = ctx.work / "opened-urls"
    env = install_url_recorder(ctx.desktop, record)
    program = ctx.start(**env)
    main = program.main_window()
    # Folded away, the link panel shows a screen reader nothing.
    expect_equal([sr.name(a) for a in sr.find_all(main, "label", where=sr.showing)], [],
                 "the labels on view before 关于")
    program.press("关于")
    program.wait_log(lambda t: VERSION in t, 5, "the About text")
    rule = "\t\t" + "=" * 31
    expect_equal(log_lines(program.log()),
                 ["", "", "\t\t        Ovra网络测试器", rule, "\t\t        作者： Brandel",
                  f"\t\t        版本： {VERSION}", rule, "\t\t版权所有 (C) 2025-2026 Brandel", ""],
                 "the About text")
    web = wait_for(lambda: sr.find(main, "label", f"网站 {WEB_ADDRESS}", where=sr.showing), 5, "the web link")
    mail = wait_for(lambda: sr.find(main, "label", f"电子信箱:   {MAIL_ADDRESS}", where=sr.showing), 5,
                    "the mail link")
    expect_equal(sr.extents(main)[3], 161 + 47, "the window's client height with the link panel open")
    ctx.shot("about", frame_of(program, main))

    program.click(web)
    wait_for(lambda: record.is_file() and len(record.read_text().splitlines()) >= 1, 10, "the web link to open")
    program.click(mail)
    wait_for(lambda: len(record.read_text().splitlines()) >= 2, 10, "the mail link to open")
    time.sleep(0.3)
    expect_equal(record.read_text().splitlines(), [WEB_ADDRESS, f"mailto:{MAIL_ADDRESS}"],
                 "what the URL handler got")

    program.press("关于")
    wait_for(lambda: not sr.showing(web), 5, "the link panel to close")
    expect_equal(program.log(), "", "the log after closing the About view")
    expect_equal(sr.extents(main)[3], 161, "the window's client height with the link panel closed")
    exit_program(program)


# ---------------------------------------------------------------- rights

# Where the ping button and the target box are in the main window's client area (its design,
# at 96 DPI).
PING_BUTTON_CENTRE = (115 + 20, 131 + 4 + 10)
TARGET_BOX_CENTRE = (55, 131 + 5 + 10)
INTRUDER = "tessikintruder"


def wait_window(desktop, pid, timeout=15):
    """The program's visible X window titled as the program (the main window or the start-up
    error box), found without AT-SPI: its bus is not the user's."""
    def titled():
        return [w for w, title in desktop.windows_of(pid) if title == TITLE]
    return wait_for(titled, timeout, f"a window {TITLE!r} of process {pid}")[0]


def expect_echo_helper(pid, uid):
    """The program's echo helper: its one child, holding the raw ICMP socket(s) and no right;
    returns its process id."""
    children = [int(c) for t in Path(f"/proc/{pid}/task").iterdir()
                for c in (t / "children").read_text().split()]
    expect_equal(len(children), 1, f"the children of the program ({children})")
    helper = children[0]
    fields = up.status(helper)
    print(f"the echo helper {helper}: Uid {fields['Uid']}; {capabilities_line(helper)}; Seccomp {fields.get('Seccomp')}; "
          f"raw sockets {up.raw_sockets(helper)}; fds {sorted(os.listdir(f'/proc/{helper}/fd'))}")
    expect_equal((fields["CapEff"], fields["CapPrm"], fields["CapAmb"], fields["NoNewPrivs"]),
                 ("0000000000000000", "0000000000000000", "0000000000000000", "1"), "the echo helper's rights")
    expect_equal(fields["Uid"].split(), [str(uid)] * 4, "the echo helper's user ids")
    expect_equal(fields.get("Seccomp"), "2", "the echo helper's system-call filter")
    raw = up.raw_sockets(helper)
    assert 1 <= len(raw) <= 2, f"the echo helper's raw sockets: {raw}"
    # The raw sockets and its end of the socket pair, nothing else.
    expect_equal(len(os.listdir(f"/proc/{helper}/fd")), len(raw) + 1, "the echo helper's descriptors")
    return helper


def capabilities_line(pid):
    fields = up.status(pid)
    return f"CapEff {fields['CapEff']} CapPrm {fields['CapPrm']} CapAmb {fields['CapAmb']} NoNewPrivs {fields['NoNewPrivs']}"


@case(ping_range="1 0")
def rights_given_up(ctx):
    """A copy with cap_net_raw+ep run by a user: the right opens the raw sockets of the echo helper
    and is gone before any plugin of the user's loads; no plugin finds a raw socket in the program,
    and the runs still probe through the helper, to 127.0.0.1 and to ::1 (its ICMPv6 socket)."""
    assert ctx.plugins and ctx.plugins.is_dir(), f"no intruder plugins at {ctx.plugins} (build the linux preset)"
    program = up.with_file_capability(ctx.program_path, ctx.work / "bin" / "tessik")
    user = up.user_desktop_env(ctx.desktop, ctx.work / "user")

    # What a process of this user holds with the file capability and no dropping of its own.
    grep = up.with_file_capability(Path("/usr/bin/grep"), ctx.work / "bin" / "grep")
    before = ctx.desktop.spawn("capable-grep", up.as_user([grep, "-E", "^Cap(Eff|Prm)", "/proc/self/status"]),
                               env=user)
    before.wait(10)
    print(f"a copy of grep given cap_net_raw+ep, as uid {up.USER_ID}: {' '.join(before.output().split())}")
    assert "CapEff:\t0000000000002000" in before.output(), before.output()

    # Each way a user's plugin gets into a Qt program.
    tree = ctx.work / "plugins"
    for kind, folder in (("theme", "platformthemes"), ("inputcontext", "platforminputcontexts"),
                         ("generic", "generic"), ("platform", "platforms")):
        (tree / folder).mkdir(parents=True, exist_ok=True)
        shutil.copy(ctx.plugins / f"tessik_intruder_{kind}.so", tree / folder)
    up.chown_tree(tree)
    routes = [
        ("QT_PLUGIN_PATH + QT_QPA_PLATFORMTHEME", "platformthemes/tessik_intruder_theme.so", [],
         {"QT_PLUGIN_PATH": str(tree), "QT_QPA_PLATFORMTHEME": INTRUDER}),
        ("QT_PLUGIN_PATH + QT_IM_MODULE", "platforminputcontexts/tessik_intruder_inputcontext.so", [],
         {"QT_PLUGIN_PATH": str(tree), "QT_IM_MODULE": INTRUDER}),
        ("QT_PLUGIN_PATH + QT_QPA_GENERIC_PLUGINS", "generic/tessik_intruder_generic.so", [],
         {"QT_PLUGIN_PATH": str(tree), "QT_QPA_GENERIC_PLUGINS": INTRUDER}),
        ("QT_QPA_PLATFORM_PLUGIN_PATH + QT_QPA_PLATFORM", "platforms/tessik_intruder_platform.so", [],
         {"QT_QPA_PLATFORM_PLUGIN_PATH": str(tree / "platforms"), "QT_QPA_PLATFORM": INTRUDER}),
        ("-platformpluginpath DIR -platform NAME", "platforms/tessik_intruder_platform.so",
         ["-platformpluginpath", str(tree / "platforms"), "-platform", INTRUDER], {}),
    ]
    for number, (route, plugin, args, env) in enumerate(routes):
        result = tree / (plugin + ".result")
        result.unlink(missing_ok=True)
        # A settings folder of its own: a start ended early may leave its first start's file part written.
        env = dict(user, XDG_CONFIG_HOME=str(ctx.work / "user" / f"config-{number}"), **env)
        started = ctx.desktop.spawn(f"intruder-{number}", up.as_user([program, *args]), env=env)
        wait_for(lambda: result.is_file() and "Uid" in result.read_text(), 15, f"the plugin loaded by {route}")
        got = result.read_text().split("\n")
        print(f"{route}: {' | '.join(l for l in got if l)}")
        expect_equal(got[0], "AF_PACKET EPERM", f"the packet socket of a plugin loaded by {route}")
        assert "0000000000000000" in got[1] and "0000000000000000" in got[2], f"{route}: {got}"
        expect_equal(got[3], "raw sockets: none", f"the raw sockets a plugin loaded by {route} finds (fds 0-1023)")
        started.stop()

    # A plain start: no right left once the window is up, and the runs probe through the socket.
    started = ctx.desktop.spawn("tessik-user", up.as_user([program]), env=user)
    wid = wait_window(ctx.desktop, started.pid)
    print(f"tessik as uid {up.USER_ID}, window up: {capabilities_line(started.pid)}")
    fields = up.status(started.pid)
    expect_equal((fields["CapEff"], fields["CapPrm"], fields["CapAmb"], fields["NoNewPrivs"]),
                 ("0000000000000000", "0000000000000000", "0000000000000000", "1"), "the rights once the window is up")
    expect_equal(fields["Uid"].split(), [str(up.USER_ID)] * 4, "the user ids")
    expect_equal(up.raw_sockets(started.pid), [], "the raw sockets the program holds")
    helper = expect_echo_helper(started.pid, up.USER_ID)
    sockets = up.raw_sockets(helper)
    before = up.icmp_counters()
    # Where the window settles: the window manager may place it anew after it is mapped.
    settled = []

    def placed():
        settled.append(ctx.desktop.client_position(wid) if ctx.desktop.map_state(wid) == "IsViewable" else None)
        return len(settled) >= 5 and settled[-1] is not None and len(set(settled[-5:])) == 1

    wait_for(placed, 10, "the main window to settle", interval=0.1)
    x, y = settled[-1]
    ctx.desktop.click(x + PING_BUTTON_CENTRE[0], y + PING_BUTTON_CENTRE[1])
    wait_for(lambda: up.icmp_counters()["InEchoReps"] - before["InEchoReps"] >= 4, 15,
             "four echo replies to the program's run")
    time.sleep(1.5)  # the fourth interval and its summary
    after = up.icmp_counters()
    again = up.raw_sockets(helper)
    print(f"a run of 4: OutEchos +{after['OutEchos'] - before['OutEchos']}, "
          f"InEchoReps +{after['InEchoReps'] - before['InEchoReps']}; the helper's raw sockets: {again}")
    expect_equal(after["OutEchos"] - before["OutEchos"], 4, "the echo requests sent")
    expect_equal([s["inode"] for s in again], [s["inode"] for s in sockets], "the raw sockets the runs used")
    expect_equal([s["rx_queue"] for s in again], [0] * len(again), "replies left unread on the raw sockets")
    expect_equal(up.raw_sockets(started.pid), [], "the raw sockets the program holds after the run")

    # ::1, typed into the target box: through the helper's ICMPv6 raw socket (no ICMPv6 datagram
    # socket opens with the range closed).
    expect_equal(sorted(s["table"] for s in sockets), ["raw", "raw6"], "the echo helper's raw sockets")
    before6 = up.icmp6_counters()
    ctx.desktop.click(x + TARGET_BOX_CENTRE[0], y + TARGET_BOX_CENTRE[1])
    time.sleep(0.3)
    ctx.desktop.key("ctrl+a")
    ctx.desktop.type_text("::1")
    ctx.desktop.key("Return")
    wait_for(lambda: up.icmp6_counters()["Icmp6InEchoReplies"] - before6["Icmp6InEchoReplies"] >= 4, 15,
             "four ICMPv6 echo replies to the program's run to ::1")
    time.sleep(1.5)  # the fourth interval and its summary
    after6 = up.icmp6_counters()
    again = up.raw_sockets(helper)
    print(f"a run of 4 to ::1: Icmp6OutEchos +{after6['Icmp6OutEchos'] - before6['Icmp6OutEchos']}, "
          f"Icmp6InEchoReplies +{after6['Icmp6InEchoReplies'] - before6['Icmp6InEchoReplies']}; "
          f"the helper's raw sockets: {again}")
    expect_equal(after6["Icmp6OutEchos"] - before6["Icmp6OutEchos"], 4, "the ICMPv6 echo requests sent")
    expect_equal([s["inode"] for s in again], [s["inode"] for s in sockets], "the raw sockets the IPv6 run used")
    expect_equal([s["rx_queue"] for s in again], [0] * len(again), "replies left unread on the raw sockets")
    expect_equal(up.raw_sockets(started.pid), [], "the raw sockets the program holds after the IPv6 run")
    started.stop()
    wait_for(lambda: not Path(f"/proc/{helper}").exists() or up.status(helper)["State"].startswith("Z"), 5,
             "the echo helper to end with the program")


@case(ping_range="1 0", mounts=True)
def sudo_start(ctx):
    """Root started by sudo for a user: the program runs as that user, writes the user's own
    files only, and does not write through a link to a root-owned file. Plain root stays root,
    and its run to ::1 goes through the echo helper: the exact lines, hop limit 64 as TTL."""
    home = ctx.work / "sudo-home"
    home.mkdir()
    up.add_user_to_password_database(home)
    user = up.user_desktop_env(ctx.desktop, home)
    env = dict(user, SUDO_UID=str(up.USER_ID), SUDO_GID=str(up.USER_ID), SUDO_USER=up.USER_NAME,
               USER="root", LOGNAME="root")
    del env["XDG_CONFIG_HOME"]  # the desktop's, root's own: the program must not take it
    config = home / ".config" / "Brandel" / "Tessik.conf"

    def root_owned():
        return [str(p) for p in [home, *home.rglob("*")] if p.lstat().st_uid == 0]

    started = ctx.desktop.spawn("tessik-sudo", [str(ctx.program_path)], env=env)
    wait_window(ctx.desktop, started.pid)
    fields = up.status(started.pid)
    print(f"started as root with SUDO_UID={up.USER_ID}: Uid {fields['Uid']}; Gid {fields['Gid']}; "
          f"Groups {fields['Groups']!r}; {capabilities_line(started.pid)}")
    expect_equal(fields["Uid"].split(), [str(up.USER_ID)] * 4, "the user ids after start")
    expect_equal(fields["Gid"].split(), [str(up.USER_ID)] * 4, "the group ids after start")
    expect_equal(fields["CapEff"], "0000000000000000", "CapEff")
    expect_equal(up.raw_sockets(started.pid), [], "the raw sockets the program holds")
    expect_echo_helper(started.pid, up.USER_ID)
    wait_for(config.is_file, 5, f"the first start's {config}")
    started.stop()
    expect_equal(root_owned(), [], "root-owned paths in the user's home")
    expect_equal(config.stat().st_uid, up.USER_ID, "the settings file's owner")

    # The user's link to a file of root's: refused, the file as it was.
    target = ctx.work / "root-file"
    target.write_text("root's own\n")
    config.unlink()
    config.symlink_to(target)
    os.lchown(config, up.USER_ID, up.USER_ID)
    started = ctx.desktop.spawn("tessik-sudo-link", [str(ctx.program_path)], env=env)
    wait_window(ctx.desktop, started.pid)  # the start-up error box
    time.sleep(1)
    started.stop()
    expect_equal(target.read_text(), "root's own\n", "the root-owned file behind the user's link")
    expect_equal(root_owned(), [], "root-owned paths in the user's home after the link")

    # Plain root (no SUDO_UID) stays root, with its own settings, and without a capability.
    program = ctx.start(config="root-config")
    program.main_window()
    fields = up.status(program.pid)
    print(f"started as plain root: Uid {fields['Uid']}; {capabilities_line(program.pid)}")
    expect_equal(fields["Uid"].split(), ["0"] * 4, "plain root's user ids")
    expect_equal((fields["CapEff"], fields["CapPrm"]), ("0000000000000000",) * 2, "plain root's capabilities")
    expect_equal(up.raw_sockets(program.pid), [], "the raw sockets plain root's program holds")
    helper = expect_echo_helper(program.pid, 0)
    wait_for(program.settings_file.is_file, 5, f"root's {program.settings_file}")

    # The range is closed: ::1 goes through the helper's ICMPv6 raw socket.
    before6 = up.icmp6_counters()
    program.press("清屏")
    program.replace_text(program.target_edit(), "::1")
    program.desktop.key("Return")
    program.button("停止")
    program.wait_log(lambda t: "成功率=" in t, 20, "the summary of the run to ::1")
    program.button("测试")
    after6 = up.icmp6_counters()
    lines = log_lines(program.log())
    print(f"plain root's run to ::1: {lines!r}; Icmp6OutEchos +{after6['Icmp6OutEchos'] - before6['Icmp6OutEchos']}")
    expect_equal(lines[:3], ["", "[目标主机IP地址：::1]", ""], "the target line of ::1")
    replies = lines[3:7]
    assert all(REPLY.fullmatch(line) for line in replies), f"four reply lines expected, got {replies!r}"
    expect_equal(lines[7:], ["", "数据包：发送=4个 接收=4个 丢失=0个 (成功率=100%)", ""], "the summary of ::1")
    expect_equal(after6["Icmp6OutEchos"] - before6["Icmp6OutEchos"], 4, "the ICMPv6 echo requests sent")
    expect_equal(up.raw_sockets(program.pid), [], "the raw sockets plain root's program holds after the run")
    expect_equal([s["rx_queue"] for s in up.raw_sockets(helper)], [0, 0], "replies left unread on the helper's sockets")
    exit_program(program)


# ---------------------------------------------------------------- the settings file's place

WHOLE_SETTINGS = "[General]\n" + "".join(f"{k}={v}\n" for k, v in DEFAULTS)
RUNS_ON_DEFAULTS = "设置无法保存，程序使用默认设置运行。"
DAMAGED_RUNS_ON_DEFAULTS = "设置文件已损坏，程序使用默认设置运行；按\"保存设置\"将替换这个文件。"


def snapshot(path: Path):
    """What is at path, to the byte: its kind, and a file's contents or a folder's listing."""
    info = path.lstat()
    if path.is_symlink():
        return ("link", os.readlink(path), snapshot(path.resolve()))
    if path.is_dir():
        return ("folder", sorted((p.name, snapshot(p)) for p in path.iterdir()))
    if path.is_fifo():
        return ("fifo",)
    if path.is_char_device():
        return ("device", info.st_rdev)
    return ("file", info.st_size, hashlib.sha256(path.read_bytes()).hexdigest())


@case()
def settings_file_not_settings(ctx):
    """What is not a settings file at its place: a message naming it within moments, the
    program's memory bounded, and not a byte of it changed."""
    other = ctx.work / "another-users-file"
    other.write_text(WHOLE_SETTINGS)
    os.chown(other, up.USER_ID, up.USER_ID)
    random = os.urandom(1 << 20)
    table = [
        # (what, make it, the box's caption and its text after the file's name, starts)
        ("a FIFO", lambda p: os.mkfifo(p), "error", ": not a regular file (a FIFO)", False),
        ("a folder", lambda p: (p.mkdir(), (p / "inside").write_text("x")), "error", ": Is a directory.", False),
        ("a device (the endless zeros of /dev/zero)", lambda p: os.mknod(p, 0o644 | stat.S_IFCHR, os.makedev(1, 5)),
         "error", ": not a regular file (a device)", False),
        ("a 100 MB file", lambda p: p.write_bytes(b"[General]\n" + b"Ftimeout=4000\n" * (100 * 1024 * 1024 // 14)),
         "warning", ": not a settings file (larger than 64 KiB)\n" + DAMAGED_RUNS_ON_DEFAULTS, True),
        ("1 MB of random bytes", lambda p: p.write_bytes(random), "warning",
         ": not a settings file (larger than 64 KiB)\n" + DAMAGED_RUNS_ON_DEFAULTS, True),
        ("4 KiB of random bytes", lambda p: p.write_bytes(random[:4096]), "warning",
         ": not a settings file (not UTF-8 text)\n" + DAMAGED_RUNS_ON_DEFAULTS, True),
        ("a link to another user's file", lambda p: p.symlink_to(other), "error",
         f": a symbolic link to a file of another user ({other})", False),
    ]
    for number, (what, make, kind, wanted, starts) in enumerate(table):
        path = ctx.work / f"config-{number}" / "Brandel" / "Tessik.conf"
        path.parent.mkdir(parents=True)
        make(path)
        before = snapshot(path)
        started = time.monotonic()
        program = ctx.start(config=f"config-{number}")
        box, text = program.message_box("错误" if kind == "warning" else TITLE, 15)
        took = time.monotonic() - started
        peak = up.peak_memory_kib(program.pid)
        print(f"{what}: {text!r} after {took:.2f} s, peak memory {peak} KiB")
        if kind == "error":
            expect_equal(text, "Failed to get data for 'Ftimeout'\n" + str(path) + wanted, f"the message for {what}")
        else:
            expect_equal(text, str(path) + wanted, f"the message for {what}")
        # The start-up with its message, Qt's accessibility included, stays far from a hang.
        assert took < 10, f"the message for {what} took {took:.1f} s"
        assert peak < 150 * 1024, f"{what}: the program's peak memory {peak} KiB"
        program.close_message_box(box)
        if starts:
            program.main_window()
            exit_program(program)
        else:
            expect_equal(program.wait_exit(10), 0, f"the exit code after the message for {what}")
        expect_equal(snapshot(path), before, f"what is at the settings file's place after {what}")
    expect_equal(other.read_text(), WHOLE_SETTINGS, "the other user's file")


def save_settings_and_read_the_box(program):
    dialog = open_settings(program)
    program.press("保存设置", dialog)
    box, text = program.message_box(TITLE)
    program.close_message_box(box)
    program.press("取消", dialog)
    return text


@case(mounts=True)
def settings_file_unwritable(ctx):
    """A file that can be read and not written, a full disk and a folder that cannot be made:
    the program runs, says why by name and reason, and the old file stays whole."""
    # Read-only: its values, and 保存设置 reports.
    read_only = ctx.work / "config-ro" / "Brandel" / "Tessik.conf"
    read_only.parent.mkdir(parents=True)
    content = WHOLE_SETTINGS.replace("interval=1000", "interval=300")
    read_only.write_text(content)
    read_only.chmod(0o444)
    program = ctx.start(config="config-ro")
    program.main_window()
    dialog = open_settings(program)
    expect_equal([sr.text(e) for e in settings_edits(program, dialog)], ["4000", "300", "30", "4"],
                 "the read-only file's values")
    program.press("取消", dialog)
    text = save_settings_and_read_the_box(program)
    print(f"a read-only file, 保存设置: {text!r}")
    expect_equal(text, f"Failed to set data for 'Ftimeout'\n{read_only}: Permission denied.", "the read-only save's box")
    exit_program(program)
    expect_equal(read_only.read_text(), content, "the read-only file")

    # A full file system: the first start and a save.
    full = ctx.work / "full"
    full.mkdir()
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tessik-full", str(full)], check=True)
    try:
        (full / "first" / "Brandel").mkdir(parents=True)
        saved = full / "saved" / "Brandel" / "Tessik.conf"
        saved.parent.mkdir(parents=True)
        saved.write_text(WHOLE_SETTINGS)
        try:
            (full / "filler").write_bytes(b"x" * (1 << 20))
        except OSError:
            pass
        program = ctx.start(config=str(full / "first"))
        box, text = program.message_box("错误", 15)
        print(f"a first start on a full disk: {text!r}")
        first = full / "first" / "Brandel" / "Tessik.conf"
        expect_equal(text, f"Failed to set data for 'Ftimeout'\n{first}: No space left on device\n{RUNS_ON_DEFAULTS}",
                     "the first start's message on a full disk")
        program.close_message_box(box)
        program.main_window()
        exit_program(program)
        expect_equal(sorted(p.name for p in first.parent.iterdir()), [], "files left by the first start")

        # Space freed: the next start is a first start again, and writes the whole file.
        (full / "filler").unlink()
        program = ctx.start(config=str(full / "first"))
        program.main_window()
        wait_for(first.is_file, 5, f"{first} after space was freed")
        exit_program(program)
        expect_equal((first.read_text(), oct(first.stat().st_mode & 0o777)), (WHOLE_SETTINGS, "0o600"),
                     "the first start's file once space was freed")

        # Nearly full: room for one page, which the whole file fits in; a file written value by
        # value would need a second page for its second replacement and keep only its section.
        (full / "nearly" / "Brandel").mkdir(parents=True)
        room = os.statvfs(full)
        (full / "filler").write_bytes(b"x" * (room.f_bavail * room.f_frsize - 4096))
        print(f"nearly full: {os.statvfs(full).f_bavail} page(s) free")
        nearly = full / "nearly" / "Brandel" / "Tessik.conf"
        for start in ("first start", "next start"):
            program = ctx.start(config=str(full / "nearly"))
            program.main_window()
            wait_for(nearly.is_file, 5, f"{nearly} at the {start}")
            exit_program(program)
            print(f"a nearly full disk, {start}: {nearly.stat().st_size} bytes, mode {oct(nearly.stat().st_mode & 0o777)}")
            expect_equal(nearly.read_text(), WHOLE_SETTINGS, f"the file on a nearly full disk after the {start}")
        (full / "filler").unlink()
        try:
            (full / "filler").write_bytes(b"x" * (1 << 20))
        except OSError:
            pass

        program = ctx.start(config=str(full / "saved"))
        program.main_window()
        text = save_settings_and_read_the_box(program)
        print(f"保存设置 on a full disk: {text!r}")
        expect_equal(text, f"Failed to set data for 'Ftimeout'\n{saved}: No space left on device.",
                     "the save's box on a full disk")
        exit_program(program)
        expect_equal(saved.read_text(), WHOLE_SETTINGS, "the settings file after the failed save")
        expect_equal(sorted(p.name for p in saved.parent.iterdir()), ["Tessik.conf"], "files left by the save")
    finally:
        subprocess.run(["umount", str(full)], check=True)

    # A folder that cannot be made: the program runs on the defaults and says so once.
    locked = ctx.work / "locked"
    locked.mkdir()
    locked.chmod(0o555)
    program = ctx.start(config=str(locked))
    box, text = program.message_box("错误", 15)
    print(f"a folder that cannot be made: {text!r}")
    expect_equal(text, f"Failed to set data for 'Ftimeout'\n{locked / 'Brandel'}: Permission denied\n{RUNS_ON_DEFAULTS}",
                 "the message when the folder cannot be made")
    program.close_message_box(box)
    program.main_window()
    time.sleep(0.5)
    expect_equal([(sr.role(w), sr.name(w)) for w in program.windows() if sr.showing(w) and sr.role(w) == "alert"], [],
                 "message boxes after the first")
    exit_program(program)


# ---------------------------------------------------------------- running a case


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", type=Path)
    parser.add_argument("--work", type=Path)
    parser.add_argument("--plugins", type=Path, help="the intruder plugins (the linux build's tests/linux-e2e/plugins)")
    parser.add_argument("--list-matches", nargs="*")
    parser.add_argument("case", nargs="?")
    args = parser.parse_args()

    if args.list_matches is not None:
        registered, here = set(args.list_matches), set(CASES)
        if registered != here:
            print(f"registered but not here: {sorted(registered - here)}; here but not registered: "
                  f"{sorted(here - registered)}")
            return 1
        print(f"{len(here)} cases, all registered")
        return 0

    function, namespace, desktop_kind = CASES[args.case]
    netns.enter(**namespace)
    if not args.program or not args.program.is_file():
        print(f"no program at {args.program} (build the linux preset)")
        return 1
    shutil.rmtree(args.work, ignore_errors=True)
    args.work.mkdir(parents=True, exist_ok=True)

    started = time.monotonic()
    with Desktop(args.work / "desktop", **desktop_kind) as desktop:
        # The screen reader's side (pyatspi) joins the desktop's session bus and display.
        os.environ.update({k: desktop.env[k] for k in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "XAUTHORITY")})
        ctx = Context(desktop, args.program.resolve(), args.work, args.plugins)
        try:
            function(ctx)
            outcome = 0
        except Exception:
            traceback.print_exc()
            try:
                ctx.shot("failure")
                print(f"picture at the failure: {ctx.shots / 'failure.png'}")
            except Exception:
                pass
            for program in ctx.started:
                print(f"--- {program.process.name} output:\n{program.process.output()[-3000:]}")
            outcome = 1
        finally:
            for program in ctx.started:
                program.stop()
    print(f"{args.case}: {'passed' if outcome == 0 else 'FAILED'} in {time.monotonic() - started:.1f} s")
    return outcome


if __name__ == "__main__":
    sys.exit(main())

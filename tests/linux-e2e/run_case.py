#!/usr/bin/python3
"""End-to-end cases of the Linux program, one per run:

    /usr/bin/python3 run_case.py --program build/linux/src/tessik --work DIR CASE
    /usr/bin/python3 run_case.py --list-matches CASE...   (the registered cases equal these)

Each case runs in a network namespace of its own (netns.py) on a private desktop (desktop.py)
and leaves its logs, and its pictures in DIR/shots/, in DIR.
"""

import argparse
import os
import re
import shutil
import socket
import sys
import time
import traceback
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import netns  # noqa: E402
import screen_reader as sr  # noqa: E402
from desktop import Desktop, wait_for  # noqa: E402
from tessik import (MAIN_BUTTONS, SETTINGS_TITLE, TITLE, Program, install_url_recorder,  # noqa: E402
                    log_lines, read_settings_file)

VERSION = "1.7.302.1210"
WEB_ADDRESS = "http://tessik.example"
MAIL_ADDRESS = "ovra@tessik.example"
REPLY = re.compile(r"返回字节=30字节 消耗时间=\d+毫秒 TTL=64")
DEFAULTS = [("Ftimeout", "4000"), ("interval", "1000"), ("Fsize", "30"), ("sent", "4"),
            ("FontColor", "255"), ("FontSize", "9"), ("FontCharset", "134")]
SETTINGS_LABELS = ["超时参数值=", "发送间隔量=", "数据包大小=", "数据包数量="]
SETTINGS_BUTTONS = ["确定", "取消", "字体设置", "保存设置", "默认设置"]
NO_TRAY_LINE = "没有运行的系统托盘，窗口已最小化到任务栏！"

CASES = {}


def case(*, silent_dns=False, hostname=None, hosts=None, resolv=None, tray="trayer", wm="openbox", name=None):
    """tray: the desktop's tray host, "trayer" (XEmbed), "xfce4-panel" (StatusNotifierItem) or None;
    wm: its window manager, "openbox" or "xfwm4"; name: the case's name, else the function's."""
    def register(function):
        CASES[name or function.__name__] = (function, dict(silent_dns=silent_dns, hostname=hostname, hosts=hosts,
                                                           resolv=resolv), dict(tray=tray, window_manager=wm))
        return function
    return register


class Context:
    def __init__(self, desktop, program_path: Path, work: Path):
        self.desktop = desktop
        self.program_path = program_path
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


def close_window(program, window):
    """Alt+F4 on the window, as its user presses it: once the window manager has given it the focus."""
    wait_for(lambda: "active" in sr.states(window), 5, f"{sr.name(window)!r} to have the focus")
    program.desktop.key("alt+F4")
    wait_for(lambda: not sr.showing(window), 5, f"{sr.name(window)!r} to hide")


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


@case(tray=None)
def no_tray_host(ctx):
    """No tray host: close minimises (said once in the log); a host started later takes the icon
    and close hides to it; the host ending while the window is hidden gives the window back."""
    desktop = ctx.desktop
    program = ctx.start()
    main = program.main_window()
    wid = program.x_window(main)
    # Read while minimised through the object found while shown: a minimised Qt window tells a
    # screen reader no title.
    memo = program.log_object()
    logged = lambda: [line for line in log_lines(sr.text(memo)) if line]
    for attempt in (1, 2):
        wait_for(lambda: "active" in sr.states(main), 5, "the window to have the focus")
        desktop.key("alt+F4")
        wait_for(lambda: _iconic(desktop, wid), 5, f"close {attempt} to minimise the window")
        assert program.process.running(), "closing the window ended the program"
        expect_equal(logged(), [NO_TRAY_LINE], f"the log after close {attempt}")
        _restore_from_taskbar(program, main, wid)

    desktop.start_tray("trayer")
    program.tray_icon()
    close_window(program, main)
    expect_equal(desktop.wm_state(wid), "Withdrawn", "the window closed to the new tray host")

    desktop.stop_tray()
    wait_for(lambda: _iconic(desktop, wid), 5, "the window to come back minimised when the tray host ended")
    _restore_from_taskbar(program, main, wid)
    expect_equal(logged(), [NO_TRAY_LINE], "the log at the end")
    exit_program(program)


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


# ---------------------------------------------------------------- running a case


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", type=Path)
    parser.add_argument("--work", type=Path)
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
        ctx = Context(desktop, args.program.resolve(), args.work)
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

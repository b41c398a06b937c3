#!/usr/bin/python3
"""The layer check's rules, each on a small tree of its own: which includes it lets pass
and which it fails on, and that it names the offending line."""

import pathlib
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-layers.py"

# (file under src/, the header it includes, whether the check passes)
CASES = [
    ("main/MainForm.cpp", "forms/Form.h", True),            # down the order
    ("main/MainForm.h", "probe/ProbeRun.h", True),
    ("main/MainForm.cpp", "option/OptionForm.h", True),
    ("option/StoredSettings.h", "probe/ProbeSettings.h", True),  # the value a sibling shares
    ("app/WinMain.cpp", "forms/win32/Win32Backend.h", True),  # the entry puts platforms together
    ("forms/win32/Win32Peers.h", "win32/Handles.h", True),
    ("win32/Handles.h", "base/UniqueResource.h", True),     # the portable base, under everything
    ("base/UniqueFd.h", "base/UniqueResource.h", True),
    ("util/win32/Win32VersionInfo.cpp", "util/Util.h", True),
    ("forms/Form.cpp", "forms/Controls.h", True),
    ("forms/Controls.cpp", "forms/Controls.h", True),       # a source file and its own header
    ("forms/Form.h", "../elsewhere/Other.h", True),         # not a unit: not checked
    ("forms/Controls.cpp", "main/MainForm.h", False),       # up the order
    ("option/OptionForm.cpp", "probe/ProbeRun.h", False),    # a sibling, past its shared value
    ("probe/ProbeRun.h", "option/StoredSettings.h", False),   # the other way
    ("probe/ProbeRun.h", "option/OptionForm.h", False),
    ("probe/ProbeRun.cpp", "forms/Registry.h", False),        # the probe engine and the form library
    ("probe/linux/PosixResolver.cpp", "forms/Types.h", False),
    ("probe/win32/IcmpEchoService.cpp", "option/StoredSettings.h", False),
    ("probe/ProbeSettings.h", "forms/Types.h", False),        # a shared value includes nothing
    ("option/linux/Store.cpp", "probe/ProbeSettings.h", False),  # only portable code shares it
    ("win32/Window.h", "forms/Types.h", False),
    ("forms/Types.h", "win32/WinApi.h", False),             # the form library's core speaks its own words
    ("base/UniqueResource.h", "win32/Handles.h", False),
    ("forms/Registry.cpp", "util/Util.h", False),            # beside it
    ("main/MainForm.cpp", "forms/win32/Win32Backend.h", False),  # portable code, platform part
    ("main/AboutView.cpp", "win32/Utf16.h", False),
    ("forms/headless/HeadlessBackend.cpp", "forms/win32/Win32Peers.h", False),  # another platform
    ("forms/qt/QtBackend.cpp", "win32/Handles.h", False),
    ("probe/linux/Echo.cpp", "util/win32/Win32VersionInfo.h", False),
    ("forms/Controls.cpp", "forms/Form.h", False),           # up the form library's own order
    ("forms/Host.h", "forms/Registry.h", False),              # beside it in that order
    ("forms/Widgets.h", "forms/Types.h", False),              # a file the order does not place
]


# (file under src/, a line in it, whether the check passes): the form library's own words.
WORD_CASES = [
    ("forms/Form.cpp", "if (message.Msg == WM_SYSCOMMAND) return;", False),
    ("forms/Types.h", "// compare with SC_CLOSE", False),                # comments too
    ("forms/qt/QtShell.cpp", "if (record.Flags & NIF_TIP) {}", False),
    ("forms/headless/MemoryRegistry.cpp", "v.Type = REG_DWORD;", False),
    ("forms/qt/QtBackend.cpp", "box.setIcon(MB_ICONERROR);", False),
    ("forms/win32/Win32Words.cpp", "case SC_CLOSE: return WindowCommand::Close;", True),  # the one translator
    ("forms/Form.cpp", "if (message.Msg == WindowCommandMessage) return;", True),
    ("main/MainForm.cpp", "auto x = MB_OK;", True),                       # outside the form library
]


def run_check(source, include):
    with tempfile.TemporaryDirectory() as folder:
        src = pathlib.Path(folder) / "src"
        file = src / source
        file.parent.mkdir(parents=True)
        file.write_text(f'#include <vector>\n#include "{include}"\n', encoding="utf-8")
        result = subprocess.run([sys.executable, str(CHECK), str(src)], capture_output=True, text=True)
        return result.returncode, result.stdout


def run_word_check(source, line):
    with tempfile.TemporaryDirectory() as folder:
        src = pathlib.Path(folder) / "src"
        file = src / source
        file.parent.mkdir(parents=True)
        file.write_text(f'#include "forms/Types.h"\n{line}\n', encoding="utf-8")
        result = subprocess.run([sys.executable, str(CHECK), str(src)], capture_output=True, text=True)
        return result.returncode, result.stdout


def main():
    failures = []
    for source, line, passes in WORD_CASES:
        code, output = run_word_check(source, line)
        if passes and code != 0:
            failures.append(f"{source}: '{line}': failed, expected to pass:\n{output}")
        if not passes and (code != 1 or f"src/{source}:2: " not in output):
            failures.append(f"{source}: '{line}': expected a failure naming line 2, got {code}:\n{output}")
    for source, include, passes in CASES:
        code, output = run_check(source, include)
        if passes and code != 0:
            failures.append(f"{source} -> {include}: failed, expected to pass:\n{output}")
        if not passes and (code != 1 or f"src/{source}:2: #include \"{include}\"" not in output):
            failures.append(f"{source} -> {include}: expected a failure naming line 2, got {code}:\n{output}")
    with tempfile.TemporaryDirectory() as folder:
        empty = subprocess.run([sys.executable, str(CHECK), folder], capture_output=True, text=True)
        if empty.returncode == 0:
            failures.append("a folder without includes passed")
    for failure in failures:
        print(failure)
    print(f"check_layers_test: {len(failures)} failure(s), {len(CASES)} include cases, {len(WORD_CASES)} word cases "
          "and an empty folder")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Checks the Linux release package: installs it into a scratch root and starts it from there.

    /usr/bin/python3 package_check.py --deb build/linux/tessik_<version>_amd64.deb
                                      --version <version> --work <scratch folder>

The checksum file beside the package, the control fields (name, version, architecture, the
dependencies found by the shared-library scan), the exact file list, the desktop entry
(desktop-file-validate and its keys), the icons' sizes and compression, the AppStream file (appstreamcli
validate --no-net, where installed), and the installed executable started on a private X
display far enough that its main window is on the screen.
"""

import argparse
import configparser
import hashlib
import os
import shutil
import struct
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import netns  # noqa: E402
from desktop import Desktop, wait_for  # noqa: E402

APP_ID = "example.tessik.tessik"
ICON_SIZES = (16, 32, 48, 128, 256)
EXPECTED_FILES = {
    "usr/bin/tessik",
    f"usr/share/applications/{APP_ID}.desktop",
    f"usr/share/metainfo/{APP_ID}.metainfo.xml",
    "usr/share/doc/tessik/copyright",
    "usr/share/doc/tessik/changelog.gz",
    "usr/share/man/man1/tessik.1.gz",
    "usr/share/man/zh_CN/man1/tessik.1.gz",
    *(f"usr/share/icons/hicolor/{n}x{n}/apps/tessik.png" for n in ICON_SIZES),
}

failures = []


def check(condition, message):
    print(("ok   " if condition else "FAIL ") + message, flush=True)
    if not condition:
        failures.append(message)
    return condition


def checksum(deb: Path):
    sums = deb.with_name(deb.name + ".sha256")
    if not check(sums.is_file(), f"{sums.name} is beside the package"):
        return
    fields = sums.read_text().split()
    digest = hashlib.sha256(deb.read_bytes()).hexdigest()
    check(fields[:1] == [digest], f"{sums.name} holds the package's SHA-256")
    check(fields[1:2] == [deb.name], f"{sums.name} names {deb.name}")


def control(deb: Path, version):
    def field(name):
        return subprocess.run(["dpkg-deb", "-f", str(deb), name], capture_output=True, text=True).stdout.strip()
    check(field("Package") == "tessik", f"Package: tessik ({field('Package')!r})")
    check(field("Version") == version, f"Version: {version} ({field('Version')!r})")
    check(field("Architecture") == "amd64", f"Architecture: amd64 ({field('Architecture')!r})")
    depends = [d.strip().split(" ")[0] for d in field("Depends").split(",") if d.strip()]
    # From the scan of the executable: the C library and Qt's widgets library at least.
    for needed in ("libc6", "libqt6widgets6"):
        check(needed in depends, f"Depends names {needed} ({field('Depends')!r})")


def file_list(root: Path):
    found = {str(p.relative_to(root)) for p in root.rglob("*") if p.is_file() or p.is_symlink()}
    check(found == EXPECTED_FILES,
          "the package holds exactly the expected files" +
          (f"; extra {sorted(found - EXPECTED_FILES)}, missing {sorted(EXPECTED_FILES - found)}"
           if found != EXPECTED_FILES else ""))
    exe = root / "usr/bin/tessik"
    if exe.is_file():
        check(exe.read_bytes()[:4] == b"\x7fELF" and os.access(exe, os.X_OK), "usr/bin/tessik is an ELF executable")
    copyright_file = root / "usr/share/doc/tessik/copyright"
    if copyright_file.is_file():
        check(not copyright_file.is_symlink() and "MIT License" in copyright_file.read_text(),
              "the copyright file carries the licence")


def desktop_entry(root: Path):
    path = root / f"usr/share/applications/{APP_ID}.desktop"
    if not path.is_file():
        return
    if shutil.which("desktop-file-validate"):
        result = subprocess.run(["desktop-file-validate", str(path)], capture_output=True, text=True)
        check(result.returncode == 0 and not result.stdout.strip(),
              f"desktop-file-validate accepts the entry {result.stdout.strip()}")
    else:
        print("skip desktop-file-validate: not installed")
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(path, encoding="utf-8")
    keys = entry["Desktop Entry"]
    check(keys.get("Name") == "Ovra网络测试器", f"Name=Ovra网络测试器 ({keys.get('Name')!r})")
    check("Network" in keys.get("Categories", "").split(";"), f"Categories has Network ({keys.get('Categories')!r})")
    check(keys.get("Icon") == "tessik", f"Icon=tessik ({keys.get('Icon')!r})")
    check(keys.get("Exec", "").split()[:1] == ["tessik"], f"Exec runs tessik ({keys.get('Exec')!r})")


def icons(root: Path):
    for n in ICON_SIZES:
        path = root / f"usr/share/icons/hicolor/{n}x{n}/apps/tessik.png"
        if not path.is_file():
            continue
        data = path.read_bytes()
        ok = data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR"
        width, height = struct.unpack(">II", data[16:24]) if ok else (0, 0)
        colour_type = data[25] if ok else None
        check(ok and (width, height) == (n, n) and colour_type == 6,
              f"hicolor {n}x{n} icon is a {n}x{n} RGBA PNG (got {width}x{height})")
        # Compressed: stored deflate blocks would take more than the raw rows (a filter byte
        # and four bytes a pixel).
        pixels = sum(len(chunk) for kind, chunk in png_chunks(data) if kind == b"IDAT") if ok else 0
        raw = n * (1 + 4 * n)
        check(0 < pixels < raw, f"hicolor {n}x{n} icon is compressed ({pixels} bytes of pixel data, {raw} raw)")


def png_chunks(data: bytes):
    at = 8
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind, data[at + 8:at + 8 + length]
        at += 12 + length


def metainfo(root: Path, version):
    path = root / f"usr/share/metainfo/{APP_ID}.metainfo.xml"
    if not path.is_file():
        return
    text = path.read_text(encoding="utf-8")
    check(f'<release version="{version}"' in text, f"the AppStream file names release {version}")
    check(f'<launchable type="desktop-id">{APP_ID}.desktop</launchable>' in text,
          "the AppStream file launches the package's desktop entry")
    if shutil.which("appstreamcli"):
        result = subprocess.run(["appstreamcli", "validate", "--no-net", "--no-color", str(path)],
                                capture_output=True, text=True)
        check(result.returncode == 0, "appstreamcli validate --no-net accepts it" +
              ("" if result.returncode == 0 else f"\n{result.stdout}{result.stderr}"))
    else:
        print("skip appstreamcli validate: not installed")


def starts(root: Path, work: Path):
    exe = root / "usr/bin/tessik"
    if not exe.is_file():
        return
    with Desktop(work / "desktop", accessibility=False) as desk:
        config = work / "config"
        config.mkdir()
        program = desk.spawn("installed-tessik", [str(exe)], env={"XDG_CONFIG_HOME": str(config)})
        try:
            windows = wait_for(lambda: [w for w in desk.windows_of(program.pid) if w[1] == "Ovra网络测试器"],
                               20, "the installed program's main window")
            check(desk.map_state(windows[0][0]) == "IsViewable", "the installed program's main window is on the screen")
            check((config / "Brandel" / "Tessik.conf").is_file(), "its first start wrote the settings file")
        except AssertionError as error:
            check(False, f"{error}\n{program.output()}")
        finally:
            check(program.running(), "the installed program was still running when ended")
            program.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--deb", required=True, type=Path)
    parser.add_argument("--version", required=True)
    parser.add_argument("--work", required=True, type=Path)
    args = parser.parse_args()
    netns.enter()

    if not check(args.deb.is_file(), f"{args.deb} exists (cmake --build --preset linux --target package)"):
        return 1
    shutil.rmtree(args.work, ignore_errors=True)
    root = args.work / "root"
    root.mkdir(parents=True)
    checksum(args.deb)
    control(args.deb, args.version)
    subprocess.run(["dpkg", "-x", str(args.deb), str(root)], check=True)
    file_list(root)
    desktop_entry(root)
    icons(root)
    metainfo(root, args.version)
    starts(root, args.work)
    print(f"{len(failures)} failed" if failures else "package ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

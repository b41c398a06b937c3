#!/usr/bin/python3
"""The release package on a plain Debian, as a new user installs it:

    /usr/bin/python3 clean_root.py --deb build/linux/tessik_<version>_amd64.deb --work DIR

A minimal Debian root (debootstrap --variant=minbase) is made once and kept in DIR/roots/; each
run works on an overlay of it in a mount namespace of its own, so the kept root stays clean. In
the overlay: `apt install ./tessik_<version>_amd64.deb` as the README says, a font covering
Simplified Chinese there (fc-list :lang=zh-cn), the program's main window viewable on an X
server of the test's own, then `apt remove tessik` leaves no file of the package.

The Debian mirror is the one this machine's apt sources name, read at run time. The suite is
trixie (Debian 13) where that mirror serves it, else bookworm, said so in the output. Apt's
downloads are kept in DIR/roots/<suite>-archives/ for the next run. Needs root, debootstrap and
the Xvfb of the end-to-end desktop.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from desktop import Desktop, wait_for  # noqa: E402

WANTED_SUITE = "trixie"
FALLBACK_SUITE = "bookworm"
TITLE = "Ovra网络测试器"


def debian_mirror():
    """The first Debian archive URI of this machine's apt sources (deb822 or one-line style)."""
    candidates = []
    sources = Path("/etc/apt/sources.list.d")
    for path in sorted(sources.glob("*.sources")) if sources.is_dir() else []:
        for stanza in re.split(r"\n\s*\n", path.read_text()):
            fields = dict(re.findall(r"^([A-Za-z-]+):\s*(.*)$", stanza, re.M))
            if "deb" not in fields.get("Types", "").split() or fields.get("Enabled", "yes") == "no":
                continue
            suites = fields.get("Suites", "").split()
            if any(s.endswith("-security") for s in suites):
                continue
            candidates += fields.get("URIs", "").split()
    for path in [Path("/etc/apt/sources.list"), *sorted(sources.glob("*.list"))]:
        if not path.is_file():
            continue
        for line in path.read_text().splitlines():
            match = re.match(r"\s*deb\s+(?:\[[^]]*\]\s+)?(\S+)\s+(\S+)", line)
            if match and not match.group(2).endswith("-security"):
                candidates.append(match.group(1))
    for uri in candidates:
        if "debian" in uri and "security" not in uri:
            return uri.rstrip("/")
    raise SystemExit("clean-root: no Debian archive in this machine's apt sources")


def serves(mirror, suite):
    try:
        with urllib.request.urlopen(f"{mirror}/dists/{suite}/Release", timeout=30) as answer:
            return answer.status == 200 and f"Codename: {suite}" in answer.read(4096).decode(errors="replace")
    except OSError:
        return False


def make_root(mirror, suite, roots: Path):
    """The kept minimal root of `suite`, made on the first run."""
    root = roots / suite
    done = roots / f"{suite}.done"
    if done.is_file():
        return root
    shutil.rmtree(root, ignore_errors=True)
    roots.mkdir(parents=True, exist_ok=True)
    print(f"clean-root: debootstrap --variant=minbase {suite} (first run; kept for the next ones)", flush=True)
    started = time.monotonic()
    subprocess.run(["debootstrap", "--variant=minbase", suite, str(root), mirror], check=True,
                   stdout=subprocess.DEVNULL)
    print(f"clean-root: root made in {time.monotonic() - started:.0f} s", flush=True)
    done.touch()
    return root


def inside_overlay(args):
    """Runs in a mount namespace of its own (see main): everything mounted here goes with it."""
    roots = args.work / "roots"
    root = roots / args.suite
    layer = Path(tempfile.mkdtemp(prefix="run.", dir=args.work))
    merged, upper, scratch = layer / "merged", layer / "upper", layer / "scratch"
    for folder in (merged, upper, scratch):
        folder.mkdir()
    archives = roots / f"{args.suite}-archives"
    (archives / "partial").mkdir(parents=True, exist_ok=True)
    mount = lambda *a: subprocess.run(["mount", *a], check=True)  # noqa: E731
    mount("--make-rprivate", "/")
    mount("-t", "overlay", "overlay", "-o", f"lowerdir={root},upperdir={upper},workdir={scratch}", str(merged))
    mount("-t", "proc", "proc", str(merged / "proc"))
    for name in ("dev", "sys"):
        mount("--rbind", f"/{name}", str(merged / name))
    mount("--bind", str(archives), str(merged / "var/cache/apt/archives"))
    shutil.copy("/etc/resolv.conf", merged / "etc/resolv.conf")
    deb = merged / "tmp" / args.deb.name
    shutil.copy(args.deb, deb)

    env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "DEBIAN_FRONTEND": "noninteractive", "LANG": "C.UTF-8",
           "HOME": "/root"}

    def chroot(*command, check=True, **extra):
        result = subprocess.run(["chroot", str(merged), *command], env=dict(env, **extra), capture_output=True,
                                text=True)
        if check and result.returncode != 0:
            raise AssertionError(f"{' '.join(command)} failed ({result.returncode}):\n{result.stdout[-3000:]}"
                                 f"\n{result.stderr[-3000:]}")
        return result.stdout

    print(f"clean-root: Debian {chroot('cat', '/etc/debian_version').strip()} ({args.suite})", flush=True)
    chroot("apt-get", "update", "-qq")
    before = set(chroot("dpkg-query", "-W", "-f", "${Package}\\n").split())
    # The README's command, as a user types it (apt, not apt-get; -y for no questions).
    told = chroot("apt", "install", "-y", f"./tmp/{deb.name}")
    # apt 2 (Debian 12) and apt 3 (Debian 13) say it in other words.
    grew = re.search(r"After this operation, (.*) of additional disk space will be used|Space needed: ([^/\n]+)", told)
    installed = sorted(set(chroot("dpkg-query", "-W", "-f", "${Package}\\n").split()) - before)
    sizes = dict(line.split() for line in chroot("dpkg-query", "-W", "-f", "${Package} ${Installed-Size}\\n").splitlines())
    print(f"clean-root: apt installed {len(installed)} packages, {(grew.group(1) or grew.group(2)).strip() if grew else '?'} in all", flush=True)

    fonts = [p for p in ("fonts-arphic-uming", "fonts-noto-cjk", "fonts-wqy-zenhei") if p in installed]
    assert fonts, f"no font package of the dependency installed: {installed}"
    font_deps = [p for p in installed if p.startswith("fonts-") or p in ("fontconfig", "fontconfig-config")]
    download = re.search(r"^Size: (\d+)", chroot("apt-cache", "show", fonts[0]), re.M)
    print(f"clean-root: the font dependency brought {fonts[0]}: {int(sizes[fonts[0]]) / 1024:.1f} MiB installed, "
          f"{int(download.group(1)) / 1e6:.1f} MB downloaded "
          f"(font packages installed: {', '.join(f'{p} {int(sizes[p]) // 1024} MiB' for p in font_deps)})", flush=True)
    chinese = chroot("fc-list", ":lang=zh-cn", "family").strip()
    assert chinese, "fc-list :lang=zh-cn is empty in the clean root"
    print(f"clean-root: fc-list :lang=zh-cn: {', '.join(sorted(set(chinese.splitlines())))}", flush=True)

    files = [f for f in chroot("dpkg-query", "-L", "tessik").splitlines()
             if f and not (merged / f.lstrip("/")).is_dir()]
    assert "/usr/bin/tessik" in files, files
    show_main_window(args, merged, chroot)

    chroot("apt", "remove", "-y", "tessik")
    left = [f for f in files if os.path.lexists(merged / f.lstrip("/"))]
    assert not left, f"apt remove left files of the package: {left}"
    status = chroot("dpkg-query", "-W", "-f", "${db:Status-Abbrev}", "tessik", check=False).strip()
    assert status in ("", "rc", "un"), f"tessik still installed after apt remove: {status!r}"
    print(f"clean-root: apt remove left none of the package's {len(files)} files", flush=True)
    return 0


def show_main_window(args, merged, chroot):
    """Starts the installed program on an X server of the test's own, as the user's session would."""
    with Desktop(args.work / "desktop", tray=None, accessibility=False, window_manager="openbox") as desktop:
        sockets = merged / "tmp" / ".X11-unix"
        sockets.mkdir(exist_ok=True)
        subprocess.run(["mount", "--bind", "/tmp/.X11-unix", str(sockets)], check=True)
        shutil.copy(desktop.env["XAUTHORITY"], merged / "tmp" / "xauthority")
        program = subprocess.Popen(
            ["/usr/sbin/chroot", str(merged), "/usr/bin/tessik"],
            env={"PATH": "/usr/bin:/bin", "DISPLAY": desktop.env["DISPLAY"], "XAUTHORITY": "/tmp/xauthority",
                 "HOME": "/tmp", "XDG_RUNTIME_DIR": "/tmp", "LANG": "C.UTF-8"},
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            def viewable():
                ids = desktop.xdotool("search", "--onlyvisible", "--name", f"^{TITLE}$", check=False).split()
                return [w for w in ids if desktop.map_state(w) == "IsViewable"]
            try:
                wid = wait_for(viewable, 20, "the main window of the installed program")[0]
            except AssertionError:
                desktop.screenshot(args.work / "clean-root-failure.png")
                raise
            time.sleep(1)  # drawn
            shot = desktop.screenshot(args.work / "clean-root-main-window.png",
                                      desktop.frame_geometry(int(wid)))
            print(f"clean-root: the main window is viewable (picture: {shot})", flush=True)
            settings = merged / "tmp" / ".config" / "Brandel" / "Tessik.conf"
            wait_for(settings.is_file, 5, "the first start's settings file")
        finally:
            os.killpg(program.pid, 15)
            output = program.communicate(timeout=10)[0].decode(errors="replace")
            if output.strip():
                print(f"clean-root: the program said: {output[-2000:]}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--deb", type=Path, required=True)
    parser.add_argument("--work", type=Path, required=True)
    parser.add_argument("--inside", action="store_true")
    parser.add_argument("--suite")
    args = parser.parse_args()
    args.deb, args.work = args.deb.resolve(), args.work.resolve()
    if args.inside:
        return inside_overlay(args)

    if not args.deb.is_file():
        print(f"no package at {args.deb} (build the linux preset's package target)")
        return 1
    mirror = debian_mirror()
    suite = WANTED_SUITE
    if not serves(mirror, WANTED_SUITE):
        print(f"clean-root: this machine's Debian mirror does not serve {WANTED_SUITE}; using {FALLBACK_SUITE}")
        suite = FALLBACK_SUITE
    args.work.mkdir(parents=True, exist_ok=True)
    for old in args.work.glob("run.*"):
        shutil.rmtree(old, ignore_errors=True)
    make_root(mirror, suite, args.work / "roots")
    command = ["unshare", "--mount", "--", sys.executable, __file__, "--inside", "--suite", suite,
               "--deb", str(args.deb), "--work", str(args.work)]
    code = subprocess.run(command).returncode
    if code == 0:  # the overlay's upper layer holds a whole install: kept only to look at a failure
        for layer in args.work.glob("run.*"):
            shutil.rmtree(layer, ignore_errors=True)
    print(f"clean-root: {'passed' if code == 0 else 'FAILED'}")
    return code


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Builds the commit twice, as two strangers would, and compares what they get byte for byte.

    reproducible.py --source <repository> --work <scratch folder> [--jobs N]

Each build is a fresh clone of the source's HEAD in a folder of its own (the two paths differ
in name and length), configured and packaged by the README's commands for both editions
(windows and linux presets, target package) without SOURCE_DATE_EPOCH in the environment,
so the time comes from the commit. The second starts a second after the first, under another
umask and time zone; both compile side by side, then package one after the other, seconds
apart, so that no time of packaging can be the same in both. Compared: tessik.exe, the release zip and
its checksum, the Linux program, the .deb and its checksum. On a difference: the file, both
sizes and the first differing offset, and diffoscope's report where diffoscope is installed.
Uncommitted changes are not in the clones; the script says so when there are some.
"""

import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

BUILDS = (
    # name, umask, time zone
    ("one", 0o022, "UTC"),
    ("second-build", 0o077, "Asia/Shanghai"),
)


def project_version(source: Path) -> str:
    text = (source / "CMakeLists.txt").read_text()
    return re.search(r"project\(\s*tessik\s+VERSION\s+([0-9.]+)", text).group(1)


def artefacts(version):
    return [
        "build/windows/src/tessik.exe",
        f"build/windows/tessik-{version}-win64.zip",
        f"build/windows/tessik-{version}-win64.zip.sha256",
        "build/linux/src/tessik",
        f"build/linux/tessik_{version}_amd64.deb",
        f"build/linux/tessik_{version}_amd64.deb.sha256",
    ]


PRESETS = ("windows", "linux")


def start(folder: Path, mask, zone, script):
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    env["TZ"] = zone
    log = open(folder / "build.log", "a")
    return subprocess.Popen(["bash", "-c", f"umask {mask:03o} && {script}"], stdout=log, stderr=subprocess.STDOUT,
                            env=env)


def compile_step(source: Path, commit, folder: Path, mask, zone, jobs):
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    clone = folder / "tessik"
    steps = [f"git clone --quiet --no-hardlinks {source} {clone}", f"cd {clone}",
             f"git -c advice.detachedHead=false checkout --quiet {commit}"]
    for preset in PRESETS:
        steps += [f"cmake --preset {preset} >/dev/null", f"cmake --build --preset {preset} -j {jobs} >/dev/null"]
    print(f"build {folder.name}: umask {mask:03o}, TZ={zone}, in {clone}", flush=True)
    return start(folder, mask, zone, " && ".join(steps)), clone


def package_step(clone: Path, mask, zone):
    steps = [f"cd {clone}"] + [f"cmake --build --preset {preset} --target package >/dev/null" for preset in PRESETS]
    return start(clone.parent, mask, zone, " && ".join(steps))


def finished(name, process, folder: Path):
    if process.wait() == 0:
        return True
    print(f"FAIL build {name} failed; see {folder / 'build.log'}:")
    print("".join((folder / "build.log").read_text().splitlines(True)[-30:]))
    return False


def first_difference(a: bytes, b: bytes):
    for offset, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return offset
    return min(len(a), len(b))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, type=Path)
    parser.add_argument("--work", required=True, type=Path)
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()

    commit = subprocess.run(["git", "-C", str(args.source), "rev-parse", "HEAD"],
                            capture_output=True, text=True, check=True).stdout.strip()
    dirty = subprocess.run(["git", "-C", str(args.source), "status", "--porcelain", "--untracked-files=no"],
                           capture_output=True, text=True, check=True).stdout.strip()
    print(f"commit {commit}" + ("; its uncommitted changes are not compared" if dirty else ""), flush=True)

    running = []
    for i, (name, mask, zone) in enumerate(BUILDS):
        if i:
            time.sleep(1.0)
        running.append((name,) + compile_step(args.source, commit, args.work / name, mask, zone, args.jobs))
    if not all([finished(name, process, args.work / name) for name, process, _ in running]):
        return 1
    for i, ((name, mask, zone), (_, _, clone)) in enumerate(zip(BUILDS, running)):
        if i:
            time.sleep(2.0)
        if not finished(name, package_step(clone, mask, zone), args.work / name):
            return 1

    version = project_version(running[0][2])
    failures = 0
    for relative in artefacts(version):
        paths = [clone / relative for _, _, clone in running]
        if not all(p.is_file() for p in paths):
            print(f"FAIL {relative}: missing in {[str(p) for p in paths if not p.is_file()]}")
            failures += 1
            continue
        a, b = (p.read_bytes() for p in paths)
        if a == b:
            print(f"same {hashlib.sha256(a).hexdigest()}  {relative} ({len(a)} bytes)")
            continue
        failures += 1
        print(f"FAIL {relative} differs: {len(a)} and {len(b)} bytes, first at offset {first_difference(a, b)}")
        if shutil.which("diffoscope"):
            report = subprocess.run(["diffoscope", "--text", "-", str(paths[0]), str(paths[1])],
                                    capture_output=True, text=True).stdout
            print("".join(report.splitlines(True)[:200]))
    if failures:
        print(f"{failures} differ; the builds are kept in {args.work}")
        return 1
    shutil.rmtree(args.work, ignore_errors=True)
    print("the two builds are identical")
    return 0


if __name__ == "__main__":
    sys.exit(main())

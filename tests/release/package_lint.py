#!/usr/bin/python3
"""Runs the checkers that Debian users' tools run on the Linux release package.

    package_lint.py lintian --deb build/linux/tessik_<version>_amd64.deb
    package_lint.py appstream --deb ... --work <scratch folder>

lintian -EI -L +pedantic must report nothing at all: no error, warning, information or
pedantic tag. appstreamcli validate --pedantic --no-net, on the AppStream file and on the
installed tree (which checks the desktop entry and icons it names), must report nothing but
ALLOWED_APPSTREAM below.
"""

import argparse
import re
import shutil
import subprocess
import sys
from pathlib import Path

# The maker's domain is under .example, which is reserved and so in no list of top-level
# domains: the validator can only say that the id may not be reverse-DNS.
ALLOWED_APPSTREAM = {("I", "cid-maybe-not-rdns", "example.tessik.tessik")}

TAG = re.compile(r"^\s*([EWIPX]): \S+?(?::\d+)?: (\S+)\s*(.*?)\s*$")


def lintian(deb: Path):
    result = subprocess.run(["lintian", "-EI", "-L", "+pedantic", "--tag-display-limit", "0", str(deb)],
                            capture_output=True, text=True)
    print(f"$ lintian -EI -L +pedantic {deb.name}\n{result.stdout}", end="")
    tags = [line for line in result.stdout.splitlines() if TAG.match(line)]
    # lintian exits non-zero for errors alone, and for a failure to run.
    ok = not tags and result.returncode == 0
    print("ok   lintian reports nothing" if ok else
          f"FAIL lintian: {len(tags)} tags, exit code {result.returncode}\n{result.stderr}")
    return ok


def appstream(deb: Path, work: Path):
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    subprocess.run(["dpkg-deb", "-x", str(deb), str(work)], check=True)
    metainfo = sorted((work / "usr/share/metainfo").glob("*.metainfo.xml"))
    ok = len(metainfo) == 1
    if not ok:
        print(f"FAIL the package holds one AppStream file, not {metainfo}")
    for command in (["validate", *map(str, metainfo)], ["validate-tree", str(work)]):
        result = subprocess.run(["appstreamcli", *command[:1], "--pedantic", "--no-net", "--no-color", *command[1:]],
                                capture_output=True, text=True)
        print(f"$ appstreamcli {command[0]} --pedantic --no-net\n{result.stdout}{result.stderr}", end="")
        issues = [m.groups() for m in map(TAG.match, result.stdout.splitlines()) if m]
        unexpected = [i for i in issues if i not in ALLOWED_APPSTREAM]
        if result.returncode != 0 or unexpected:
            print(f"FAIL appstreamcli {command[0]}: exit code {result.returncode}, unexpected {unexpected}")
            ok = False
        else:
            print(f"ok   appstreamcli {command[0]}")
    return ok


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("check", choices=("lintian", "appstream"))
    parser.add_argument("--deb", required=True, type=Path)
    parser.add_argument("--work", type=Path)
    args = parser.parse_args()
    if not args.deb.is_file():
        print(f"FAIL {args.deb} is missing (cmake --build --preset linux --target package)")
        return 1
    ok = lintian(args.deb) if args.check == "lintian" else appstream(args.deb, args.work)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())

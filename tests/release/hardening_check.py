#!/usr/bin/python3
"""Checks that a built program carries the protections of its platform.

    hardening_check.py elf --program build/linux/src/tessik --build build/linux
    hardening_check.py pe --program build/windows/src/tessik.exe --build build/windows
                          --pe-hardening <pe-hardening tool> --timestamp <SOURCE_DATE_EPOCH>
                          [--zip <release zip> --work <scratch folder>]

ELF: hardening-check, Debian's reader of these protections, must find PIE, the stack
protector, fortified functions, read-only relocations and immediate binding. Stack-clash
probes appear only in functions with a frame larger than a page, and the control-flow mark
only when every object linked carries it (Debian 12's C start-up files do not): for those two
the binary shows what it can (probes where hardening-check finds them, endbr64 at the start
of main), and every compile command of the build must have asked for them.
PE: the header's protections and time stamp through the project's PE reader (pe-hardening),
in the built executable and in the release zip's copy, the stack
protector's runtime linked in, and the protector and fortified functions asked for by every
compile command.
"""

import argparse
import json
import re
import subprocess
import sys
import zipfile
from pathlib import Path

failures = []


def check(condition, message):
    print(("ok   " if condition else "FAIL ") + message, flush=True)
    if not condition:
        failures.append(message)
    return condition


def compile_commands(build: Path, wanted):
    """Every compile command of the build's own sources carries each flag in `wanted`."""
    path = build / "compile_commands.json"
    if not check(path.is_file(), f"{path} exists"):
        return
    entries = json.loads(path.read_text())
    check(len(entries) > 0, f"{path} lists the build's compiles")
    for flag in wanted:
        missing = [e["file"] for e in entries if flag not in e.get("command", " ".join(e.get("arguments", [])))]
        check(not missing, f"every compile has {flag}" + (f"; not {missing[:5]}" if missing else ""))


def elf(args):
    result = subprocess.run(["hardening-check", str(args.program)], capture_output=True, text=True)
    print(result.stdout, end="")
    verdicts = dict(re.findall(r"^ (.+?): (.*)$", result.stdout, re.M))
    for name in ("Position Independent Executable", "Stack protected", "Fortify Source functions",
                 "Read-only relocations", "Immediate binding"):
        check(verdicts.get(name, "").startswith("yes"), f"{name}: {verdicts.get(name)!r}")
    clash = verdicts.get("Stack clash protection", "")
    check(clash.startswith("yes") or clash.startswith("unknown"), f"Stack clash protection: {clash!r}")
    cfi = verdicts.get("Control flow integrity", "")
    if not cfi.startswith("yes"):
        # The linker marks the program only when every input is marked: say which is not.
        start = subprocess.run(["gcc", "-print-file-name=Scrt1.o"], capture_output=True, text=True).stdout.strip()
        notes = subprocess.run(["readelf", "-n", start], capture_output=True, text=True).stdout
        check("IBT, SHSTK" not in notes,
              f"Control flow integrity: {cfi!r} only because the system's {start} lacks the IBT/SHSTK mark")
        main = subprocess.run(["objdump", "-d", "--disassemble=main", str(args.program)],
                              capture_output=True, text=True).stdout
        first = re.search(r"^\s+[0-9a-f]+:\s+(?:[0-9a-f]{2} )+\s*(\S+)", main.split("<main>:", 1)[-1], re.M)
        check(first is not None and first.group(1) == "endbr64",
              f"main starts with endbr64 (control-flow protection compiled in): {first.group(1) if first else None!r}")
    compile_commands(args.build, ["-fstack-protector-strong", "-fstack-clash-protection", "-fcf-protection",
                                  "-D_FORTIFY_SOURCE="])


def pe_headers(tool, timestamp, program: Path, what):
    result = subprocess.run([str(tool), "--timestamp", timestamp, str(program)], capture_output=True, text=True)
    print(result.stdout + result.stderr, end="")
    check(result.returncode == 0, f"pe-hardening finds ASLR, high-entropy ASLR, DEP and the commit's time stamp in {what}")


def pe(args):
    pe_headers(args.pe_hardening, args.timestamp, args.program, args.program.name)
    # The release zip's copy went through strip, which writes the header anew.
    if args.zip:
        with zipfile.ZipFile(args.zip) as archive:
            packed = [n for n in archive.namelist() if n.endswith("/tessik.exe")]
            if check(len(packed) == 1, f"{args.zip.name} holds tessik.exe"):
                unpacked = args.work / "tessik.exe"
                args.work.mkdir(parents=True, exist_ok=True)
                unpacked.write_bytes(archive.read(packed[0]))
                pe_headers(args.pe_hardening, args.timestamp, unpacked, f"{args.zip.name}'s tessik.exe")
    data = args.program.read_bytes()
    check(b"*** stack smashing detected ***" in data,
          "the stack protector's runtime (libssp) is linked into the executable")
    compile_commands(args.build, ["-fstack-protector-strong", "-D_FORTIFY_SOURCE=2"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=("elf", "pe"))
    parser.add_argument("--program", required=True, type=Path)
    parser.add_argument("--build", required=True, type=Path)
    parser.add_argument("--pe-hardening", type=Path)
    parser.add_argument("--timestamp")
    parser.add_argument("--zip", type=Path, help="the release zip, whose tessik.exe is checked too")
    parser.add_argument("--work", type=Path, default=Path("hardening-work"))
    args = parser.parse_args()
    if not check(args.program.is_file(), f"{args.program} exists"):
        return 1
    elf(args) if args.kind == "elf" else pe(args)
    print(f"{len(failures)} failed" if failures else "hardened")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

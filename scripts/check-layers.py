#!/usr/bin/python3
"""Fails on an #include in src/ that runs against the layers.

The units, from the bottom up; a unit includes only itself and units below it:

    base             the portable base: the one owner template
    win32            the Win32 base layer
    forms, util      the form library's core; the unit Util
    option, probe    the unit Option; the probe engine (siblings)
    main             the unit Main
    app              the program entry, which puts the platforms together

Siblings include nothing of each other, with one exception: the plain values one of them
shares (SHARED_VALUES), which include nothing of the program themselves. The probe run takes
its settings as such a value, and option loads and saves it. The probe engine includes
nothing of the form library either (NO_FORM_LIBRARY), though forms ranks below it.

A unit's platform part (forms/win32, forms/headless, forms/qt, probe/win32, probe/linux,
util/win32, ...) may include its own unit and, of the units below, their portable code and
their part for the same platform; only Win32 parts include the Win32 base layer. Portable
code includes no platform part and nothing of the Win32 base layer. Within the form library's core the files
have an order of their own (FORMS_LEVELS). The form library speaks in words of its own
(window commands, tray events, message-box kinds, value kinds): outside its Win32 backend no
file of it names a Win32 message or flag (WIN32_WORDS), not even in a comment.

Usage: check-layers.py [SRC_DIR]   (default: the src/ beside this script's folder)
"""

import pathlib
import re
import sys

UNIT_RANKS = {"base": 0, "win32": 1, "forms": 2, "util": 2, "option": 3, "probe": 3, "main": 4, "app": 5}
# Headers a unit's sibling may include: plain values, with no include of the program's own.
SHARED_VALUES = {"probe/ProbeSettings.h"}
# Units that include nothing of the form library, nor of the unit built on it.
NO_FORM_LIBRARY = {"probe": {"forms", "option"}}
PLATFORMS = {"win32", "headless", "qt", "linux"}
# The form library's core, from the bottom up: a file includes only files of lower levels
# (and a source file its own header).
FORMS_LEVELS = [
    {"Types", "Exceptions", "LogText"},
    {"Text"},
    {"Design", "Shell"},
    {"Backend"},
    {"Registry", "Host"},
    {"Controls"},
    {"Form"},
    {"Dialogs"},
    {"Application"},
]
# The app unit puts the platforms together: it may include any platform part.
COMPOSITION_UNITS = {"app"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
# Win32 messages, system commands, tray flags, message-box flags and registry types.
WIN32_WORDS = re.compile(r"\b(?:WM|SC|NIF|MB|REG)_[A-Z0-9_]+")


def locate(path):
    """(unit, platform or None) of a path relative to src/, or None outside the units."""
    parts = pathlib.PurePosixPath(path).parts
    if len(parts) < 2 or parts[0] not in UNIT_RANKS:
        return None
    platform = parts[1] if len(parts) > 2 and parts[1] in PLATFORMS else None
    if parts[0] == "win32":
        platform = "win32"  # the base layer is Win32 code throughout
    return parts[0], platform


def forms_level(path):
    parts = pathlib.PurePosixPath(path).parts
    if len(parts) != 2 or parts[0] != "forms":
        return None, None
    module = pathlib.PurePosixPath(parts[1]).stem
    for level, modules in enumerate(FORMS_LEVELS):
        if module in modules:
            return module, level
    return module, None


def violation(source, target):
    """Why `source` may not include `target` (both relative to src/), or None."""
    src, dst = locate(source), locate(target)
    if src is None or dst is None:
        return None
    (unit, platform), (target_unit, target_platform) = src, dst
    rank, target_rank = UNIT_RANKS[unit], UNIT_RANKS[target_unit]
    if source in SHARED_VALUES:
        return f"{source} is a value shared with a sibling unit and includes nothing of the program"
    if target_unit in NO_FORM_LIBRARY.get(unit, ()):
        part = f"{unit}/{platform}" if platform else unit
        return f"{part} includes {target_unit}: the probe engine uses nothing of the form library"
    if target in SHARED_VALUES and target_unit != unit and target_rank == rank and platform is None:
        return None
    if target_unit != unit and target_rank >= rank:
        relation = "above" if target_rank > rank else "beside"
        part = f"{unit}/{platform}" if platform and unit != "win32" else unit
        return f"{part} includes {target_unit}, which is {relation} it"
    if unit not in COMPOSITION_UNITS and target_platform is not None and target_platform != platform:
        what = "the Win32 base layer" if target_unit == "win32" else f"the {target_platform} part of {target_unit}"
        if platform is None:
            return f"portable code of {unit} includes {what}"
        return f"the {platform} part of {unit} includes {what}"
    module, level = forms_level(source)
    target_module, target_level = forms_level(target)
    if module is not None and target_module is not None and module != target_module:
        if level is None or target_level is None:
            unknown = module if level is None else target_module
            return f"forms/{unknown} has no level in the form library's order (FORMS_LEVELS)"
        if target_level >= level:
            relation = "above" if target_level > level else "beside"
            return f"forms/{module} includes forms/{target_module}, which is {relation} it"
    return None


def speaks_win32(source):
    """Whether `source` (relative to src/) is a file of the form library that must not name
    Win32's messages and flags: the core and every backend but the Win32 one."""
    where = locate(source)
    return where is not None and where[0] == "forms" and where[1] != "win32"


def main(argv):
    src_dir = pathlib.Path(argv[1]) if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src"
    if not src_dir.is_dir():
        print(f"check-layers: no folder {src_dir}", file=sys.stderr)
        return 2
    failures = []
    checked = 0
    for path in sorted(src_dir.rglob("*")):
        if not path.is_file() or path.suffix not in {".h", ".cpp", ".inc", ".hpp"}:
            continue
        source = path.relative_to(src_dir).as_posix()
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            word = WIN32_WORDS.search(line) if speaks_win32(source) else None
            if word:
                failures.append(f"src/{source}:{number}: {word.group(0)}: the form library speaks its own words; "
                                "only its Win32 backend names Win32's messages and flags")
            match = INCLUDE.match(line)
            if not match:
                continue
            checked += 1
            why = violation(source, match.group(1))
            if why:
                failures.append(f"src/{source}:{number}: #include \"{match.group(1)}\": {why}")
    if checked == 0:
        print(f"check-layers: no #include found under {src_dir}", file=sys.stderr)
        return 2
    for failure in failures:
        print(failure)
    if failures:
        print(f"check-layers: {len(failures)} failure(s) in {checked} includes and the form library's words")
        return 1
    print(f"check-layers: {checked} includes, all in order")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

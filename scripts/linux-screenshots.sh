#!/usr/bin/env bash
# Makes the README's pictures of the Linux program, from the real build/linux/src/tessik on a
# private desktop (Xvfb, openbox, the trayer tray):
#
#   linux-main-window.png  the main window after a run to 127.0.0.1
#   linux-settings.png     the settings dialog ("设置")
#   linux-about.png        the About view with its link panel ("关于")
#   linux-tray-menu.png    the tray menu, opened by a right click on the tray icon
#
#   bash scripts/linux-screenshots.sh [--no-build] [--out DIR]
#
#   --no-build   use the program already in build/linux
#   --out DIR    where the pictures go (default: docs/ of the repository)
#
# Each picture is taken by one of the end-to-end cases (tests/linux-e2e/run_case.py), which
# gets there as a user would, in a network namespace of its own (probes go only to 127.0.0.1),
# and saves it cropped to the window or the menu. Exit code 0 when every picture was made;
# else 1, naming the missing ones (a picture that could not be made keeps its old file).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"

build=1
out="$root/docs"
while [ "$#" -gt 0 ]; do
  case "$1" in
    --no-build) build=0; shift ;;
    --out) out="$2"; shift 2 ;;
    -h | --help) sed -n "2,19p" "$0" | sed "s/^# \{0,1\}//"; exit 0 ;;
    *) echo "linux-screenshots: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done

if [ "$build" -eq 1 ]; then
  bash "$here/install-deps.sh"
  cmake --preset linux >/dev/null
  cmake --build --preset linux -j "$(nproc)"
fi
program="$root/build/linux/src/tessik"
[ -x "$program" ] || { echo "linux-screenshots: $program is missing (build the linux preset)" >&2; exit 1; }

work="$root/build/linux-screenshots"
mkdir -p "$out" "$work"
missing=()
for entry in default_run:main-window settings_dialog:settings about_and_links:about tray_menu:tray-menu; do
  case_name="${entry%%:*}"
  picture="${entry#*:}"
  file="$out/linux-$picture.png"
  shot="$work/$case_name/shots/$picture.png"
  if /usr/bin/python3 "$root/tests/linux-e2e/run_case.py" --program "$program" --work "$work/$case_name" \
      "$case_name" >"$work/$case_name.log" 2>&1 && [ -f "$shot" ]; then
    /usr/bin/convert "$shot" -strip -define png:exclude-chunks=date,time -define png:compression-level=9 "$file"
    echo "linux-screenshots: $file"
  else
    echo "linux-screenshots: $case_name failed, see $work/$case_name.log" >&2
    missing+=("$(basename "$file")")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "linux-screenshots: not made: ${missing[*]}" >&2
  exit 1
fi

#!/usr/bin/env bash
# Makes the README's pictures from the real tessik.exe under Wine, on a virtual display:
#
#   main-window.png  the main window after a run to 127.0.0.1
#   settings.png     the settings dialog ("设置")
#   about.png        the About view with its link panel ("关于")
#   tray-menu.png    the tray menu, opened as by a right click on the tray icon
#
#   bash scripts/screenshots.sh [--no-build] [--out DIR]
#
#   --no-build   use tessik.exe and readme.exe already in build/windows
#   --out DIR    where the pictures go (default: docs/ of the repository)
#
# Each picture is one case of readme.exe (tests/e2e/screenshots), run in a Wine session of its
# own by scripts/e2e-run.sh: it gets there as a user would (Enter in the target box, the
# buttons, the tray icon's callback message), waits for the windows and texts it needs and for
# the drawing to settle, all time-bounded, and saves the picture cropped to the window or menu.
# The pictures are stored as small PNGs (a few KB each). Probes go only to 127.0.0.1.
# Wine state: $TESSIK_E2E_DIR, else build/screenshots-wine (prefixes of its own).
# Exit code 0 when every picture was made; else 1, naming the missing ones (a picture that
# could not be made keeps its old file, the others are still written).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"

build=1
out="$root/docs"
while [ "$#" -gt 0 ]; do
  case "$1" in
    --no-build) build=0; shift ;;
    --out) out="$2"; shift 2 ;;
    -h | --help) sed -n "2,21p" "$0" | sed "s/^# \{0,1\}//"; exit 0 ;;
    *) echo "screenshots: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done

if [ "$build" -eq 1 ]; then
  bash "$here/install-deps.sh"
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j "$(nproc)" --target tessik e2e_readme
fi
program="$root/build/windows/src/tessik.exe"
pictures="$root/build/windows/tests/e2e/bin/readme.exe"
for f in "$program" "$pictures"; do
  [ -f "$f" ] || { echo "screenshots: $f is missing (build the windows preset)" >&2; exit 1; }
done
[ -x /usr/bin/convert ] || { echo "screenshots: ImageMagick's /usr/bin/convert is missing" >&2; exit 1; }

export TESSIK_E2E_DIR="${TESSIK_E2E_DIR:-$root/build/screenshots-wine}"
shots="$TESSIK_E2E_DIR/screenshots"
mkdir -p "$out"

missing=()
for entry in main_window:main-window settings:settings about:about tray_menu:tray-menu; do
  case_name="${entry%%:*}"
  file="$out/${entry#*:}.png"
  shot="$shots/readme.$case_name.picture.png"
  rm -f "$shot"
  if "$here/e2e-run.sh" --timeout 60 --program "$program" "$pictures" "$case_name" && [ -f "$shot" ]; then
    # Without metadata or dates: a picture that did not change gives the same file again.
    /usr/bin/convert "$shot" -strip -define png:exclude-chunks=date,time -define png:compression-level=9 "$file"
    echo "screenshots: $file"
  else
    missing+=("$(basename "$file")")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "screenshots: not made: ${missing[*]}" >&2
  exit 1
fi

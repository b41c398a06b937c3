#!/usr/bin/env bash
# Runs the Linux program.
#
#   scripts/linux-run.sh [--seconds N] [--screenshot FILE.png] <program> [args...]
#
# With DISPLAY set: runs the program there, with the user's own settings, and returns its exit
# code when it ends. Without DISPLAY: starts a virtual display (Xvfb) of its own with a tray
# host (trayer) on it, starts the program with a settings folder of its own
# (<repo>/build/linux-run/config, so the user's stay untouched), waits N seconds (default 5),
# saves a screenshot of the whole display (default <repo>/build/screenshots/<program>-<time>.png),
# prints "screenshot saved to <path>", then ends what it started: the program, the tray host
# and that Xvfb. Exit code 0, or the program's own when it ended early with a failure.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=e2e-env.sh
. "$here/e2e-env.sh"

seconds=5
shot=""
while [ "$#" -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --screenshot) shot="$2"; shift 2 ;;
    --) shift; break ;;
    -*) echo "linux-run: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ "$#" -lt 1 ]; then
  echo "usage: $0 [--seconds N] [--screenshot FILE.png] <program> [args...]" >&2
  exit 2
fi
program="$1"
shift
if [ ! -x "$program" ]; then
  echo "linux-run: $program not found" >&2
  exit 1
fi

if [ -n "${DISPLAY:-}" ]; then
  exec "$program" "$@"
fi

root="$(e2e_repo_root)"
if [ -z "$shot" ]; then
  shot="$root/build/screenshots/$(basename "$program")-$(date +%Y%m%d-%H%M%S).png"
fi
mkdir -p "$(dirname "$shot")"
export XDG_CONFIG_HOME="$root/build/linux-run/config"
mkdir -p "$XDG_CONFIG_HOME"
# The Chinese interface needs no Chinese locale, only UTF-8 for the program's own messages.
export LANG="$(e2e_utf8_locale)"
export QT_QPA_PLATFORM=xcb
runtime="$(mktemp -d /tmp/tessik-runtime.XXXXXX)"
export XDG_RUNTIME_DIR="$runtime"

program_pid=""
tray_pid=""
# shellcheck disable=SC2317  # run by the EXIT trap
finish() {
  for pid in "$program_pid" "$tray_pid"; do
    if [ -n "$pid" ]; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  e2e_xvfb_stop
  rm -rf "$runtime"
}
trap finish EXIT
trap 'exit 143' TERM INT

e2e_xvfb_start
if command -v trayer >/dev/null 2>&1; then
  trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true \
    >/dev/null 2>&1 &
  tray_pid=$!
  sleep 0.5
fi
"$program" "$@" &
program_pid=$!

rc=0
e2e_screenshot_after linux-run "$(basename "$program")" "$program_pid" "$seconds" "$shot" || rc=$?
# Reaped already when it ended before the picture.
kill -0 "$program_pid" 2>/dev/null || program_pid=""
exit "$rc"

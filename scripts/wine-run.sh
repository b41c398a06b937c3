#!/usr/bin/env bash
# Runs a Windows executable under Wine with the project's own prefix.
#
#   scripts/wine-run.sh [--seconds N] [--screenshot FILE.png] <program.exe> [args...]
#
# With DISPLAY set: runs the program in a window there and returns its exit code when it ends.
# Without DISPLAY: starts a virtual display (Xvfb) of its own, starts the program, waits N
# seconds (default 5), saves a screenshot of the whole display (default
# <repo>/build/screenshots/<program>-<time>.png) and prints "screenshot saved to <path>",
# then ends what it started: the wineserver of the prefix (and with it the program) and
# that Xvfb. Exit code 0, or the program's own when it ended early with a failure.
#
# Prefix: $TESSIK_WINEPREFIX, else <repo>/build/wine/prefix, made on first use (~10 s) with
# the settings of the end-to-end tests (scripts/e2e-env.sh): a 1024x768 Wine desktop with
# its taskbar, Chinese fonts linked in. Separate from the test prefixes, so a program left
# open here does not disturb a test run.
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
    -*) echo "wine-run: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ "$#" -lt 1 ]; then
  echo "usage: $0 [--seconds N] [--screenshot FILE.png] <program.exe> [args...]" >&2
  exit 2
fi
program="$1"
shift
if [ ! -f "$program" ]; then
  echo "wine-run: $program not found" >&2
  exit 1
fi

root="$(e2e_repo_root)"
prefix="${TESSIK_WINEPREFIX:-$root/build/wine/prefix}"
e2e_prefix_ensure "$prefix"
e2e_wine_env "$prefix"

if [ -n "${DISPLAY:-}" ]; then
  exec wine "$program" "$@"
fi

if [ -z "$shot" ]; then
  shot="$root/build/screenshots/$(basename "$program" .exe)-$(date +%Y%m%d-%H%M%S).png"
fi
mkdir -p "$(dirname "$shot")"

program_pid=""
# shellcheck disable=SC2317  # run by the EXIT trap
finish() {
  e2e_wineserver_kill "$prefix"
  if [ -n "$program_pid" ]; then
    wait "$program_pid" 2>/dev/null || true
  fi
  e2e_xvfb_stop
}
trap finish EXIT
trap 'exit 143' TERM INT

e2e_xvfb_start
wine "$program" "$@" &
program_pid=$!

rc=0
e2e_screenshot_after wine-run "$(basename "$program")" "$program_pid" "$seconds" "$shot" || rc=$?
# Reaped already when it ended before the picture.
kill -0 "$program_pid" 2>/dev/null || program_pid=""
exit "$rc"

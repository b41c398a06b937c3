#!/usr/bin/env bash
# One run of the Linux program for the CPU benchmark (bench/linux/EchoBench cpu --program):
# on an Xvfb of its own with a tray host, the program starts with Interval 10, PacketCount N
# and 30 bytes, "测试" is clicked and the window closed to the tray at once; the program's CPU
# (all its threads, from /proc/<pid>/task/*/schedstat) is read then and once the run has had
# time to end. Prints "cpu_seconds=<seconds>" for the N probes.
#
#   bench/linux/program-cpu.sh <program> <probes>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
probes="$2"
tools="$(dirname "$(readlink -f "$0")")"
bench_bin="${TESSIK_BENCH_BIN:?set by EchoBench}"
# shellcheck source=../../scripts/e2e-env.sh
. "$here/../../scripts/e2e-env.sh"

work="$(mktemp -d /tmp/tessik-bench-cpu.XXXXXX)"
pid=""
tray=""
finish() {
  for p in "$pid" "$tray"; do
    [ -n "$p" ] && { kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; }
  done
  e2e_xvfb_stop
  rm -rf "$work"
}
trap finish EXIT
mkdir -p "$work/config/Brandel" "$work/runtime"
chmod 700 "$work/runtime"
printf '[General]\nFtimeout=4000\ninterval=10\nFsize=30\nsent=%s\nFontColor=255\nFontSize=9\nFontCharset=134\n' \
  "$probes" >"$work/config/Brandel/Tessik.conf"

e2e_xvfb_start >&2
trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true >/dev/null 2>&1 &
tray=$!
sleep 0.5
XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb LANG=C.UTF-8 "$program" \
  >/dev/null 2>&1 &
pid=$!

cpu_ns() { cat /proc/"$pid"/task/*/schedstat | awk '{ sum += $1 } END { print sum }'; }

window=""
for _ in $(seq 100); do
  window="$(xdotool search --onlyvisible --name 'Ovra' 2>/dev/null | head -1 || true)"
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "program-cpu: no window" >&2; exit 1; }
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$window")"
# "测试" at its design place (115,131+4, 40x21) in the 96-DPI layout.
xdotool mousemove $((X + 135)) $((Y + 145)) click 1
"$bench_bin/XCloseRequest" 'Ovra网络测试器' >/dev/null
before="$(cpu_ns)"
sleep 0.3
if xdotool search --onlyvisible --name 'Ovra' >/dev/null 2>&1; then
  echo "program-cpu: the window is still visible" >&2
  exit 1
fi
sleep "$(awk -v n="$probes" 'BEGIN { print n * 0.010 + 1.5 }')"
after="$(cpu_ns)"
awk -v a="$after" -v b="$before" 'BEGIN { printf "cpu_seconds=%.6f\n", (a - b) / 1e9 }'

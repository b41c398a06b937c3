#!/usr/bin/env bash
# One run of the Linux program for the CPU benchmark (bench/linux/EchoBench cpu --program):
# on an Xvfb of its own with a tray host, the program starts with Interval 10, PacketCount N
# and 30 bytes, "测试" is clicked and the window closed to the tray at once. The program's CPU
# (all its threads, from /proc/<pid>/task/*/schedstat) is read over the run's steady middle,
# from 1 s after its start to 1 s before its end, and scaled to N probes: prints
# "cpu_seconds=<seconds>".
#
#   program-cpu.sh <program> <probes> [--baseline <bare program>]
#
# With --baseline, the bare program (MinimalEchoGui) runs on the same display instead, with
# the same probe count, interval and size, and is measured over the same middle of its run.
set -euo pipefail
root="${TESSIK_SOURCE_DIR:?set by EchoBench}"
program="$1"
probes="$2"
baseline=""
[ "${3:-}" = "--baseline" ] && baseline="$4"
bench_bin="${TESSIK_BENCH_BIN:?set by EchoBench}"
# shellcheck source=../../scripts/e2e-env.sh
. "$root/scripts/e2e-env.sh"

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
# The stored values from the program's own table, first-run values but for the interval and
# the probe count.
{
  echo '[General]'
  python3 "$root/scripts/settings-table.py" | while read -r name value; do
    case "$name" in
      interval) value=10 ;;
      sent) value="$probes" ;;
    esac
    echo "$name=$value"
  done
} >"$work/config/Brandel/Tessik.conf"

e2e_xvfb_start >&2
trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true >/dev/null 2>&1 &
tray=$!
sleep 0.5
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb LANG=C.UTF-8

cpu_ns() { cat /proc/"$pid"/task/*/schedstat | awk '{ sum += $1 } END { print sum }'; }
# The CPU over the run's middle, scaled to the whole run's probes.
measure_middle() {
  local span before after
  span="$(awk -v n="$probes" 'BEGIN { print n * 0.010 - 2 }')"
  sleep 1
  before="$(cpu_ns)"
  sleep "$span"
  after="$(cpu_ns)"
  awk -v a="$after" -v b="$before" -v s="$span" -v n="$probes" \
    'BEGIN { printf "cpu_seconds=%.6f\n", (a - b) / 1e9 * (n * 0.010) / s }'
}

if [ -n "$baseline" ]; then
  "$baseline" "$probes" 10 30 >/dev/null 2>&1 &
  pid=$!
  measure_middle
  exit 0
fi

"$program" >/dev/null 2>&1 &
pid=$!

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
sleep 0.3
if xdotool search --onlyvisible --name 'Ovra' >/dev/null 2>&1; then
  echo "program-cpu: the window is still visible" >&2
  exit 1
fi
measure_middle

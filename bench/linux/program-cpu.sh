#!/usr/bin/env bash
# One run of the Linux program for the CPU benchmark (bench/linux/EchoBench cpu --program):
# on an Xvfb of its own with a tray host, the program starts with Interval 10, 30 bytes and
# enough probes, "测试" is clicked and, unless --shown, the window closed to the tray at once
# (the log then drops its lines). The probes are counted as the kernel counts the echo
# requests sent (Icmp OutEchos of /proc/net/snmp: the benchmark's namespace holds nothing
# else that sends them): after <skip> probes (the shown log then holds that many lines) the
# program's CPU (all its threads, from /proc/<pid>/task/*/schedstat) and the count are read,
# and again once <measure> more probes went out, the resident memory (VmRSS) with them.
# Prints "cpu_seconds=<s> probes=<n> rss_growth_kb=<kB>".
#
#   program-cpu.sh <program> <skip> <measure> [--shown] [--baseline <bare program>]
#
# With --baseline, the bare program (MinimalEcho, ServiceEcho, MinimalEchoGui; with --shown
# ShownEchoGui, whose log holds <skip> lines from its start) runs on the same display instead
# with the same interval and size, and is measured the same way.
set -euo pipefail
root="${TESSIK_SOURCE_DIR:?set by EchoBench}"
program="$1"
skip="$2"
measure="$3"
shift 3
baseline=""
shown=0
while [ "$#" -gt 0 ]; do
  case "$1" in
    --shown) shown=1; shift ;;
    --baseline) baseline="$2"; shift 2 ;;
    *) echo "program-cpu: unknown argument $1" >&2; exit 2 ;;
  esac
done
probes=$((skip + measure + 200))  # the run goes on past the measurement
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
# Echo requests sent in this namespace so far.
sent() { awk '/^Icmp:/ { if (!n) { for (i = 2; i <= NF; i++) if ($i == "OutEchos") c = i; n = 1 } else print $c }' /proc/net/snmp; }
# Waits until the count reaches $1; fails when it stops moving for 10 s or the program ends.
wait_sent() {
  local last now still=0
  last="$(sent)"
  while now="$(sent)" && [ "$now" -lt "$1" ]; do
    kill -0 "$pid" 2>/dev/null || { echo "program-cpu: the program ended at $now of $1 probes" >&2; return 1; }
    if [ "$now" = "$last" ]; then
      still=$((still + 1))
      [ "$still" -lt 200 ] || { echo "program-cpu: no probe for 10 s ($now of $1)" >&2; return 1; }
    else
      still=0
      last="$now"
    fi
    sleep 0.05
  done
}
rss_kb() { awk '/^VmRSS:/ { print $2 }' /proc/"$pid"/status; }
measure_run() {
  local before after first last rss_before rss_after
  wait_sent $((start + skip))
  before="$(cpu_ns)"
  rss_before="$(rss_kb)"
  first="$(sent)"
  wait_sent $((first + measure))
  after="$(cpu_ns)"
  rss_after="$(rss_kb)"
  last="$(sent)"
  awk -v a="$after" -v b="$before" -v n=$((last - first)) -v r=$((rss_after - rss_before)) \
    'BEGIN { printf "cpu_seconds=%.6f probes=%d rss_growth_kb=%d\n", (a - b) / 1e9, n, r }'
}

start="$(sent)"
if [ -n "$baseline" ]; then
  if [ "$shown" -eq 1 ]; then
    "$baseline" "$probes" 10 30 "$skip" >/dev/null 2>&1 &
    pid=$!
    skip=100  # its log holds the lines from the start; the first second is left out
  else
    "$baseline" "$probes" 10 30 >/dev/null 2>&1 &
    pid=$!
  fi
  measure_run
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
if [ "$shown" -eq 0 ]; then
  "$bench_bin/XCloseRequest" 'Ovra网络测试器' >/dev/null
  sleep 0.3
  if xdotool search --onlyvisible --name 'Ovra' >/dev/null 2>&1; then
    echo "program-cpu: the window is still visible" >&2
    exit 1
  fi
fi
measure_run

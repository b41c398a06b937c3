#!/usr/bin/env bash
# Builds the Linux benchmarks and the Linux program (the Linux edition, optimised as released,
# in build/linux-bench) and runs them in a network namespace of their own
# (scripts/icmp-netns-run.sh): probes go only to 127.0.0.1 there. The CPU and start-up
# benchmarks run on an Xvfb of their own with a tray host (trayer). Needs root.
#
#   bash bench/linux/run.sh [cpu|rtt|startup|timer|idle|all] [options passed on]
#   bash bench/linux/run.sh cpu --shown [--lines L] [--compare-with PATH]   the window shown
#   bash bench/linux/run.sh idle [--rounds N] [--seconds S] [--compare-with PATH]   wake-ups while waiting
#
# cpu and startup measure the program in TESSIK_PROGRAM instead of the one built here, if set.
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
what="${1:-all}"
[ "$#" -gt 0 ] && shift

# Optimised, as the program is released: the native preset's debug build would weigh our
# layers more than the baselines' few calls.
build="$root/build/linux-bench"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTESSIK_LINUX_EDITION=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target tessik EchoBench MinimalEcho ServiceEcho MinimalQtWindow StartupBench \
  XCloseRequest MinimalEchoGui ShownEchoGui TimerPeriodBench >/dev/null
bench="$build/bench/linux"
program="${TESSIK_PROGRAM:-$build/src/tessik}"

startup() {
  # shellcheck source=../../scripts/e2e-env.sh
  . "$root/scripts/e2e-env.sh"
  local config tray_pid runtime
  config="$(mktemp -d /tmp/tessik-bench-config.XXXXXX)"
  runtime="$(mktemp -d /tmp/tessik-bench-runtime.XXXXXX)"
  e2e_xvfb_start
  trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true >/dev/null 2>&1 &
  tray_pid=$!
  sleep 0.5
  local variants=("minimal=$bench/MinimalQtWindow" "tessik=$program")
  local rc=0
  XDG_CONFIG_HOME="$config" XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb LANG=C.UTF-8 \
    "$root/scripts/icmp-netns-run.sh" "$bench/StartupBench" "$@" "${variants[@]}" || rc=$?
  kill "$tray_pid" 2>/dev/null || true
  wait "$tray_pid" 2>/dev/null || true
  e2e_xvfb_stop
  rm -rf "$config" "$runtime"
  return "$rc"
}

cpu() {
  export TESSIK_SOURCE_DIR="$root"
  scripts/icmp-netns-run.sh "$bench/EchoBench" cpu --program "$program" "$@"
}

timer() {
  local runtime rc=0
  runtime="$(mktemp -d /tmp/tessik-bench-runtime.XXXXXX)"
  QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$runtime" "$bench/TimerPeriodBench" "$@" || rc=$?
  rm -rf "$runtime"
  return "$rc"
}

idle() {
  # On a private desktop of the end-to-end tests (its own Xvfb, openbox, D-Bus and trayer), in
  # a network namespace of its own: started as root, the program holds a raw ICMP socket, which
  # would wake it for every ICMP packet of the machine's namespace.
  scripts/icmp-netns-run.sh /usr/bin/python3 bench/linux/idle_wakeups.py --program "$program" --baseline "$bench/MinimalQtWindow" "$@"
}

case "$what" in
  idle) idle "$@" ;;
  rtt) scripts/icmp-netns-run.sh "$bench/EchoBench" rtt "$@" ;;
  cpu) cpu "$@" ;;
  startup) startup "$@" ;;
  timer) timer "$@" ;;
  all)
    scripts/icmp-netns-run.sh "$bench/EchoBench" rtt
    cpu
    startup
    timer
    ;;
  *) echo "usage: $0 [cpu|rtt|startup|timer|idle|all] [options]" >&2; exit 2 ;;
esac

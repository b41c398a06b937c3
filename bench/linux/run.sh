#!/usr/bin/env bash
# Builds the Linux benchmarks (an optimised build in build/linux-bench) and runs them in a
# network namespace of their own (scripts/icmp-netns-run.sh): probes go only to 127.0.0.1
# there. The start-up benchmark runs on an Xvfb of its own with a tray host (trayer). Needs root.
#
#   bash bench/linux/run.sh [cpu|rtt|startup|all] [options passed on]
#
# cpu and startup also measure the Linux program when TESSIK_PROGRAM names it (default
# build/linux/src/tessik, if built).
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
what="${1:-all}"
[ "$#" -gt 0 ] && shift

# Optimised, as the program is released: the native preset's debug build would weigh our
# layers more than the baselines' few calls.
build="$root/build/linux-bench"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target EchoBench MinimalEcho ServiceEcho MinimalQtWindow StartupBench XCloseRequest MinimalEchoGui >/dev/null
bench="$build/bench/linux"
program="${TESSIK_PROGRAM:-$root/build/linux/src/tessik}"
[ -x "$program" ] || program=""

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
  local variants=("minimal=$bench/MinimalQtWindow")
  [ -n "$program" ] && variants+=("tessik=$program")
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
  local extra=()
  [ -n "$program" ] && extra=(--program "$program")
  scripts/icmp-netns-run.sh "$bench/EchoBench" cpu "${extra[@]}" "$@"
}

case "$what" in
  rtt) scripts/icmp-netns-run.sh "$bench/EchoBench" rtt "$@" ;;
  cpu) cpu "$@" ;;
  startup) startup "$@" ;;
  all)
    scripts/icmp-netns-run.sh "$bench/EchoBench" rtt
    cpu
    startup
    ;;
  *) echo "usage: $0 [cpu|rtt|startup|all] [options]" >&2; exit 2 ;;
esac

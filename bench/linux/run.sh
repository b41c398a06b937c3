#!/usr/bin/env bash
# Builds the Linux echo benchmarks (an optimised build in build/linux-bench) and runs them in a network namespace of
# their own (scripts/icmp-netns-run.sh): probes go only to 127.0.0.1 there. Needs root.
#
#   bash bench/linux/run.sh [cpu|rtt|all] [options passed on]
set -euo pipefail
cd "$(dirname "$0")/../.."
what="${1:-all}"
[ "$#" -gt 0 ] && shift
# Optimised, as the program is released: the native preset's debug build would weigh our
# layers more than the baseline's few calls.
build="$PWD/build/linux-bench"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target EchoBench MinimalEcho ServiceEcho >/dev/null
bench="$build/bench/linux/EchoBench"
case "$what" in
  cpu|rtt) scripts/icmp-netns-run.sh "$bench" "$what" "$@" ;;
  all)
    scripts/icmp-netns-run.sh "$bench" rtt
    scripts/icmp-netns-run.sh "$bench" cpu "$@"
    ;;
  *) echo "usage: $0 [cpu|rtt|all] [options]" >&2; exit 2 ;;
esac

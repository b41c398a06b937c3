#!/usr/bin/env bash
# Builds the benchmarks (windows preset) and runs them under Wine, each in a Wine session
# of its own on a virtual display of its own (scripts/e2e-run.sh). The responsiveness
# benchmark runs in a network namespace where 127.0.0.1 ignores echoes.
#
#   bash bench/run.sh [--no-build] [--quick]                 every benchmark
#   bash bench/run.sh [--no-build] memo [options...]         MemoAppendBench.exe both [options...]
#   bash bench/run.sh [--no-build] responsiveness [options...]
#                                                            ResponsivenessBench.exe both [options...]
#   bash bench/run.sh [--no-build] cpu [shown] [options...]  ProbeCpuBench.exe both|shown [options...] (drives tessik.exe)
#   bash bench/run.sh [--no-build] rate [options...]         ProbeRateBench.exe [state] [options...] (drives tessik.exe)
#   bash bench/run.sh [--no-build] startup [options...]      StartupBench.exe all [options...]
#   bash bench/run.sh [--no-build] editcost [options...]     EditCostBench.exe all [options...] (not in "all")
#
#   --no-build   use the executables already in build/windows/bench and build/windows/src
#   --quick      shorter runs (memo: lines 1,000..1,500; responsiveness: 8 s per design;
#                cpu: one round; rate: one round; startup: 4 rounds)
#
# The program driven is build/windows/src/tessik.exe, or the one in TESSIK_BENCH_EXE (another
# build, to measure it with the same benchmarks).
# Wine state lives in build/bench-wine (its own prefixes, made once in about 12 s); the
# sessions end only what they started. Exit code: the first benchmark's that failed, else 0.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

build=1
quick=0
which=all
while [ "$#" -gt 0 ]; do
  case "$1" in
    --no-build) build=0; shift ;;
    --quick) quick=1; shift ;;
    memo | responsiveness | cpu | rate | startup | editcost) which="$1"; shift; break ;;
    -h | --help) sed -n "2,22p" "$0" | sed "s/^# \{0,1\}//"; exit 0 ;;
    *) echo "bench/run.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
if [ "$which" = all ] && [ "$#" -gt 0 ]; then
  echo "bench/run.sh: options go after the benchmark's name (memo, responsiveness, cpu, rate or startup)" >&2
  exit 2
fi

bin="$root/build/windows/bench"
if [ "$build" -eq 1 ]; then
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j "$(nproc)" --target MemoAppendBench ResponsivenessBench ProbeCpuBench ProbeRateBench \
    StartupBench StartupBaseline StartupBaselineJob StartupBaselineJobV6 EditCostBench tessik
fi

export TESSIK_E2E_DIR="$root/build/bench-wine"
program="${TESSIK_BENCH_EXE:-$root/build/windows/src/tessik.exe}"

run_memo() {
  local args=("$@")
  [ "$quick" -eq 1 ] && args=(--quick "${args[@]}")
  echo "== MemoAppendBench"
  "$root/scripts/e2e-run.sh" --no-program --timeout 900 "$bin/MemoAppendBench.exe" both "${args[@]}"
}

run_responsiveness() {
  local args=("$@")
  [ "$quick" -eq 1 ] && args=(--quick "${args[@]}")
  echo "== ResponsivenessBench"
  "$root/scripts/e2e-run.sh" --netns --no-program --timeout 300 "$bin/ResponsivenessBench.exe" both "${args[@]}"
}

run_cpu() {
  local state=both
  if [ "${1:-}" = shown ] || [ "${1:-}" = both ]; then state="$1"; shift; fi
  local args=("$@")
  [ "$quick" -eq 1 ] && args=(--rounds 1 "${args[@]}")
  echo "== ProbeCpuBench $state"
  "$root/scripts/e2e-run.sh" --program "$program" --timeout 1800 "$bin/ProbeCpuBench.exe" "$state" "${args[@]}"
}

run_rate() {
  local args=("$@")
  [ "$quick" -eq 1 ] && args=(--rounds 1 "${args[@]}")
  echo "== ProbeRateBench"
  "$root/scripts/e2e-run.sh" --program "$program" --timeout 3600 "$bin/ProbeRateBench.exe" all \
    "${args[@]}"
}

run_startup() {
  local args=("$@")
  [ "$quick" -eq 1 ] && args=(--quick "${args[@]}")
  echo "== StartupBench"
  "$root/scripts/e2e-run.sh" --program "$program" --timeout 600 \
    "$bin/StartupBench.exe" all "${args[@]}"
}

run_editcost() {
  echo "== EditCostBench"
  "$root/scripts/e2e-run.sh" --no-program --timeout 900 "$bin/EditCostBench.exe" all "$@"
}

rc=0
case "$which" in
  memo) run_memo "$@" || rc=$? ;;
  responsiveness) run_responsiveness "$@" || rc=$? ;;
  cpu) run_cpu "$@" || rc=$? ;;
  rate) run_rate "$@" || rc=$? ;;
  startup) run_startup "$@" || rc=$? ;;
  editcost) run_editcost "$@" || rc=$? ;;
  all)
    for run in run_memo run_responsiveness run_cpu run_rate run_startup; do
      one=0
      "$run" || one=$?
      [ "$rc" -eq 0 ] && rc=$one
    done
    ;;
esac
exit "$rc"

#!/usr/bin/env bash
# Runs one case of an end-to-end test executable under Wine, on a virtual display of its own.
#
#   scripts/e2e-run.sh [--netns | --netns-drop ADDR | --silent-dns] [--hostname NAME] [--program PATH | --no-program]
#                      [--timeout SECONDS] <test.exe> <case> [args...]
#
#   <test.exe>   Unix path of a console test executable built with the driver in tests/e2e/driver
#   <case>       passed as argv[1]; the executable runs that case and prints PASS/FAIL <case>
#   --program    Unix path of the program under test (default $TESSIK_PROGRAM, else
#                <repo>/build/windows/src/tessik.exe); it must exist unless <case> starts with --;
#   --no-program the cases start no program (TESSIK_EXE is then empty)
#   --netns      the whole Wine session (its own wineserver, the test and the program) runs in
#                a network namespace made by scripts/netns-run.sh: loopback only, ICMP echoes
#                unanswered; it uses the prefix prefix-netns instead of prefix
#   --netns-drop ADDR  the same namespace, but loopback answers echoes and only the echo
#                requests to ADDR (in 127.0.0.0/8) are dropped (an nftables input rule)
#   --silent-dns the whole Wine session runs in a network and mount namespace made by
#                scripts/silent-dns-run.sh: loopback only, and a resolver that takes every query
#                and never answers; it uses the prefix prefix-netns too
#   --hostname   the whole Wine session runs in a UTS namespace made by scripts/uts-run.sh,
#                whose host name is NAME (with --netns or --silent-dns too: both namespaces)
#   --timeout    seconds for the Wine session (default 60); the session is ended after that
#
# Environment read: TESSIK_E2E_DIR (state folder, default <repo>/build/native/e2e),
# TESSIK_E2E_DLLOVERRIDES (extra WINEDLLOVERRIDES entries), TESSIK_WINEDEBUG (default -all).
# Environment handed to the test executable (Windows side):
#   TESSIK_EXE              Windows path of the program under test (Z:\...)
#   TESSIK_E2E_SCREENSHOTS  Windows path of the screenshot folder; the driver writes
#                           <exe>.<case>.<name>.bmp there and this script turns each into .png
#   TESSIK_E2E_NETNS        1 inside a network namespace, else 0
#   TESSIK_E2E_NETNS_DROP   ADDR with --netns-drop, else empty
#   TESSIK_E2E_DNS_QUERIES  with --silent-dns: Windows path of the file that the silent DNS
#                           server appends every query it takes to
#
# Each session: takes $TESSIK_E2E_DIR/session.lock (sessions never overlap, even across two
# ctest runs), makes the prefixes if missing (scripts/e2e-prefix.sh ensure), ends any wineserver
# left on its prefix, starts Xvfb, runs `wine <test.exe> <case> [args]`, then ends the
# wineserver of that prefix and the Xvfb it started. Exit code: the test executable's, 124 on
# timeout, 1 when something is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=e2e-env.sh
. "$here/e2e-env.sh"

netns=0
drop=""
silent_dns=0
host_name=""
session_only=0
timeout_s=60
program="${TESSIK_PROGRAM:-$(e2e_repo_root)/build/windows/src/tessik.exe}"
while [ "$#" -gt 0 ]; do
  case "$1" in
    --netns) netns=1; shift ;;
    --netns-drop) netns=1; drop="$2"; shift 2 ;;
    --silent-dns) silent_dns=1; shift ;;
    --hostname) host_name="$2"; shift 2 ;;
    --program) program="$2"; shift 2 ;;
    --no-program) program=""; shift ;;
    --timeout) timeout_s="$2"; shift 2 ;;
    --session-only) session_only=1; shift ;; # internal: the part that runs inside the namespace
    --) shift; break ;;
    -*) echo "e2e-run: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ "$netns" -eq 1 ] && [ "$silent_dns" -eq 1 ]; then
  echo "e2e-run: --netns (or --netns-drop) and --silent-dns each make the session's network namespace; give one" >&2
  exit 2
fi
if [ "$#" -lt 2 ]; then
  echo "usage: $0 [--netns | --netns-drop ADDR | --silent-dns] [--hostname NAME] [--program PATH] [--timeout SECONDS] <test.exe> <case> [args...]" >&2
  exit 2
fi
exe="$1"
case_name="$2"
shift 2

run_session() {
  local rc=0
  if [ -n "${TESSIK_DNS_QUERIES:-}" ]; then
    TESSIK_E2E_DNS_QUERIES="$(e2e_winpath "$TESSIK_DNS_QUERIES")"
    export TESSIK_E2E_DNS_QUERIES
  fi
  timeout -k 5 "$timeout_s" wine "$exe" "$case_name" "$@" || rc=$?
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    e2e_log "$case_name: Wine session ended after the timeout of $timeout_s s"
    rc=124
  fi
  e2e_wineserver_kill "$WINEPREFIX"
  return "$rc"
}

if [ "$session_only" -eq 1 ]; then
  rc=0
  run_session "$@" || rc=$?
  exit "$rc"
fi

if [ ! -f "$exe" ]; then
  e2e_log "test executable not found: $exe (build the windows preset first)"
  exit 1
fi
case "$case_name" in
  --*) ;;
  *)
    if [ -n "$program" ] && [ ! -f "$program" ]; then
      e2e_log "program under test not found: $program (build the windows preset first)"
      exit 1
    fi
    ;;
esac

dir="${TESSIK_E2E_DIR:-$(e2e_repo_root)/build/native/e2e}"
mkdir -p "$dir/screenshots"
"$here/e2e-prefix.sh" ensure "$dir"

exec 9>"$dir/session.lock"
flock -w 600 9 || { e2e_log "timed out waiting for $dir/session.lock"; exit 1; }

prefix="$dir/prefix"
namespaced=0
if [ "$netns" -eq 1 ] || [ "$silent_dns" -eq 1 ]; then
  namespaced=1
  prefix="$dir/prefix-netns"
fi
e2e_wine_env "$prefix"
# A session that was killed may have left its wineserver; it is ours, on our prefix.
e2e_wineserver_kill "$prefix"

stem="$(basename "$exe" .exe)"
shots="$dir/screenshots"
rm -f "$shots/$stem.$case_name."*

# shellcheck disable=SC2317  # run by the EXIT trap
finish() {
  e2e_wineserver_kill "$prefix"
  e2e_xvfb_stop
  local bmp
  for bmp in "$shots/$stem.$case_name."*.bmp; do
    [ -f "$bmp" ] || continue
    echo "screenshot saved to $(e2e_png_from_bmp "$bmp")"
  done
}
trap finish EXIT
trap 'exit 143' TERM INT

e2e_xvfb_start
export TESSIK_EXE
TESSIK_EXE="$([ -z "$program" ] || e2e_winpath "$program")"
export TESSIK_E2E_SCREENSHOTS
TESSIK_E2E_SCREENSHOTS="$(e2e_winpath "$shots")"
export TESSIK_E2E_NETNS="$namespaced"
export TESSIK_E2E_NETNS_DROP="$drop"

started=$(date +%s.%N)
rc=0
# Namespaces wrap the session: its wineserver and every Wine process start inside them.
wrappers=()
if [ "$netns" -eq 1 ]; then
  wrappers+=("$here/netns-run.sh")
  [ -n "$drop" ] && wrappers+=(--drop-echo-to "$drop")
fi
[ "$silent_dns" -eq 1 ] && wrappers+=("$here/silent-dns-run.sh")
[ -n "$host_name" ] && wrappers+=("$here/uts-run.sh" "$host_name")
if [ "${#wrappers[@]}" -gt 0 ]; then
  "${wrappers[@]}" "$0" --session-only --timeout "$timeout_s" "$exe" "$case_name" "$@" || rc=$?
else
  run_session "$@" || rc=$?
fi
e2e_log "$stem $case_name: exit code $rc after $(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"
exit "$rc"

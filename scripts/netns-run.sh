#!/usr/bin/env bash
# Runs a command in a network namespace of its own, where nothing answers an ICMP echo.
#
#   scripts/netns-run.sh <command> [args...]
#
# Inside: only the loopback interface, up (127.0.0.1 and ::1 work for TCP and UDP), and
# net.ipv4.icmp_echo_ignore_all=1, so echoes to 127.0.0.1 time out instead of being
# answered. The namespace ends when the command and everything it started have exited.
# Needs root (unshare -n). The file system is shared: Unix sockets in /tmp (X display,
# wineserver) stay reachable, so a Wine session inside must use a prefix of its own.
# The command's exit code is passed through.
set -euo pipefail

if [ "$#" -eq 0 ]; then
  echo "usage: $0 <command> [args...]" >&2
  exit 2
fi

if [ "${1:-}" = "--inside" ]; then
  shift
  ip link set lo up
  sysctl -q -w net.ipv4.icmp_echo_ignore_all=1
  exec "$@"
fi

exec unshare --net -- "$0" --inside "$@"

#!/usr/bin/env bash
# Runs a command in a network namespace of its own, where nothing answers an ICMP echo, or
# where only echoes to one loopback address go unanswered.
#
#   scripts/netns-run.sh [--drop-echo-to ADDR] <command> [args...]
#
# Inside: only the loopback interface, up (127.0.0.1 and ::1 work for TCP and UDP), and
# net.ipv4.icmp_echo_ignore_all=1, so echoes to 127.0.0.1 time out instead of being
# answered. With --drop-echo-to ADDR (an address in 127.0.0.0/8), loopback answers echoes
# as usual, and an nftables rule on the input hook drops the echo requests to ADDR alone:
# a host that never answers beside one that does.
# The namespace ends when the command and everything it started have exited.
# Needs root (unshare -n). The file system is shared: Unix sockets in /tmp (X display,
# wineserver) stay reachable, so a Wine session inside must use a prefix of its own.
# The command's exit code is passed through.
set -euo pipefail

if [ "${1:-}" = "--inside" ]; then
  drop="$2"
  shift 2
  ip link set lo up
  if [ -n "$drop" ]; then
    nft -f - <<NFT
table inet tessik_netns {
  chain input {
    type filter hook input priority 0; policy accept;
    ip daddr $drop icmp type echo-request drop
  }
}
NFT
  else
    sysctl -q -w net.ipv4.icmp_echo_ignore_all=1
  fi
  exec "$@"
fi

drop=""
if [ "${1:-}" = "--drop-echo-to" ]; then
  drop="${2:?--drop-echo-to needs an address}"
  case "$drop" in
    127.*) ;;
    *) echo "$0: --drop-echo-to takes a loopback address (127.0.0.0/8)" >&2; exit 2 ;;
  esac
  shift 2
fi

if [ "$#" -eq 0 ]; then
  echo "usage: $0 [--drop-echo-to ADDR] <command> [args...]" >&2
  exit 2
fi

exec unshare --net -- "$0" --inside "$drop" "$@"

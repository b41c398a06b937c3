#!/usr/bin/env bash
# Runs a command in a network namespace of its own, laid out for the ICMP socket tests:
#
#   scripts/icmp-netns-run.sh <command> [args...]
#
# Inside: only the loopback interface, up, and net.ipv4.ping_group_range opened to every
# group, so ICMP datagram sockets open without privileges. Loopback answers echoes as
# usual, except for three addresses that stand for three ways a probe fails:
#   127.0.0.2  echo requests dropped by an nftables rule on the input hook: no answer ever
#   127.0.0.3  echo requests rejected on the input hook with an ICMP host-unreachable error
#   127.0.0.4  an unreachable route: the send itself fails
# Everything else in 127.0.0.0/8 answers. The namespace ends when the command and
# everything it started have exited. Needs root (unshare -n). The file system is shared.
# The command gets TESSIK_ICMP_NETNS, the namespace's name as /proc/self/ns/net reads there.
# The command's exit code is passed through.
set -euo pipefail

if [ "${1:-}" = "--inside" ]; then
  shift
  ip link set lo up
  sysctl -q -w net.ipv4.ping_group_range="0 2147483647"
  nft -f - <<'NFT'
table inet tessik_icmp {
  chain input {
    type filter hook input priority 0; policy accept;
    ip daddr 127.0.0.2 icmp type echo-request drop
    ip daddr 127.0.0.3 icmp type echo-request reject with icmp type host-unreachable
  }
}
NFT
  ip route add unreachable 127.0.0.4/32 table local
  # Names this namespace, so that a test can tell it runs in it before changing its settings.
  TESSIK_ICMP_NETNS="$(readlink /proc/self/ns/net)"
  export TESSIK_ICMP_NETNS
  exec "$@"
fi

if [ "$#" -eq 0 ]; then
  echo "usage: $0 <command> [args...]" >&2
  exit 2
fi

exec unshare --net -- "$0" --inside "$@"

#!/usr/bin/env bash
# Runs a command inside the network namespace scripts/icmp-netns-run.sh made, laid out for
# the IPv6 tests as well, and in a mount namespace of its own:
#
#   scripts/icmp-netns-run.sh scripts/ipv6-netns-run.sh <command> [args...]
#
# Added to that namespace's loopback (no address of it leaves the namespace):
#   fd7e:55::1  answers echo requests, as ::1 does
#   fd7e:55::3  answers, but an nftables rule on the input hook drops every third echo
#               request to it (the third, the sixth, ...)
#   fd7e:55::5  echo requests rejected on the input hook with an ICMPv6 error
#               (administratively prohibited)
#   fe80::55:1  a link-local address of lo: fe80::55:1%lo answers; fe80::55:1%tessik-z0 never
#               does (tessik-z0: one end of a veth pair of the namespace's own, down, which
#               leads nowhere), so a zone that is not passed on shows
# /etc/hosts is replaced, in this mount namespace only, by this machine's own with one line
# more: the name tessik-ipv6-only.test, whose only address is fd7e:55::1 (a "::1" line would
# answer IPv4 lookups with 127.0.0.1). Needs root. The command's exit code is passed through.
set -euo pipefail

if [ "$#" -eq 0 ]; then
  echo "usage: $0 <command> [args...]" >&2
  exit 2
fi

if [ "${1:-}" != "--inside" ]; then
  if [ -z "${TESSIK_ICMP_NETNS:-}" ] || [ "$(readlink /proc/self/ns/net)" != "$TESSIK_ICMP_NETNS" ]; then
    echo "ipv6-netns-run: run inside scripts/icmp-netns-run.sh, never in the machine's own namespace" >&2
    exit 1
  fi
  exec unshare --mount --propagation private -- "$0" --inside "$@"
fi
shift

ip -6 addr add fd7e:55::1/128 dev lo nodad
ip -6 addr add fd7e:55::3/128 dev lo nodad
ip -6 addr add fd7e:55::5/128 dev lo nodad
ip -6 addr add fe80::55:1/128 dev lo nodad
ip link add tessik-z0 type veth peer name tessik-z1
nft -f - <<'NFT'
table ip6 tessik_icmpv6 {
  chain input {
    type filter hook input priority 0; policy accept;
    ip6 daddr fd7e:55::3 icmpv6 type echo-request numgen inc mod 3 == 2 drop
    ip6 daddr fd7e:55::5 icmpv6 type echo-request reject with icmpv6 type admin-prohibited
  }
}
NFT

work="$(mktemp -d /tmp/tessik-ipv6-hosts.XXXXXX)"
trap 'rm -rf "$work"' EXIT
{ cat /etc/hosts; printf 'fd7e:55::1\ttessik-ipv6-only.test\n'; } >"$work/hosts"
mount --bind "$work/hosts" /etc/hosts

status=0
"$@" || status=$?
exit "$status"

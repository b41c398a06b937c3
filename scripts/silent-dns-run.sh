#!/usr/bin/env bash
# Runs a command in a network and mount namespace of its own, where the host-name resolver
# is configured to ask a DNS server that takes every query and never answers.
#
#   scripts/silent-dns-run.sh <command> [args...]
#
# Inside: only the loopback interface, up; /etc/resolv.conf is replaced (a bind mount seen
# only in this mount namespace) by one naming 127.0.0.53 with a 2 s timeout and one attempt,
# and a socat listener on 127.0.0.53, UDP port 53, takes the queries and writes them to a
# file instead of answering. The namespace has no route anywhere but loopback, so no query
# can leave the machine. Names in /etc/hosts still resolve from there: look up a name that
# is not in it. The listener ends with the command.
#
# Environment handed to the command:
#   TESSIK_DNS_QUERIES  Unix path of the file the listener appends each query to
#
# Needs root (unshare -n -m, mount) and socat. The command's exit code is passed through.
set -euo pipefail

if [ "$#" -eq 0 ]; then
  echo "usage: $0 <command> [args...]" >&2
  exit 2
fi

if [ "${1:-}" != "--inside" ]; then
  exec unshare --net --mount --propagation private -- "$0" --inside "$@"
fi
shift

ip link set lo up
if [ ! -e /etc/resolv.conf ]; then
  echo "silent-dns-run: /etc/resolv.conf is missing, there is nothing to mount over" >&2
  exit 1
fi

work="$(mktemp -d /tmp/tessik-silent-dns.XXXXXX)"
listener=""
cleanup() {
  if [ -n "$listener" ]; then
    kill "$listener" 2>/dev/null || true
    wait "$listener" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

printf 'nameserver 127.0.0.53\noptions timeout:2 attempts:1\n' >"$work/resolv.conf"
mount --bind "$work/resolv.conf" /etc/resolv.conf
: >"$work/queries"

socat -u UDP4-RECV:53,bind=127.0.0.53 "OPEN:$work/queries,append" </dev/null &
listener=$!
for _ in $(seq 100); do
  ss -Hlun 'src 127.0.0.53:53' 2>/dev/null | grep -q . && break
  kill -0 "$listener" 2>/dev/null || { echo "silent-dns-run: the listener did not start" >&2; exit 1; }
  sleep 0.05
done
ss -Hlun 'src 127.0.0.53:53' | grep -q . || { echo "silent-dns-run: nothing listens on 127.0.0.53:53" >&2; exit 1; }

export TESSIK_DNS_QUERIES="$work/queries"
rc=0
"$@" || rc=$?
exit "$rc"

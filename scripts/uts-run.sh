#!/usr/bin/env bash
# Runs a command in a UTS namespace of its own, under another host name.
#
#   scripts/uts-run.sh <host name> <command> [args...]
#
# Only the host name differs: network, file system and processes are shared. An X display
# named in DISPLAY and XAUTHORITY stays usable: X clients find their cookie by host name, so
# the cookie of that display is added for the new name to the same authority file.
# Needs root (unshare --uts). The command's exit code is passed through.
set -euo pipefail

if [ "$#" -lt 2 ]; then
  echo "usage: $0 <host name> <command> [args...]" >&2
  exit 2
fi

if [ "$1" = "--inside" ]; then
  name="$2"
  shift 2
  cookie=""
  if [ -n "${DISPLAY:-}" ] && [ -n "${XAUTHORITY:-}" ]; then
    cookie="$(xauth -q -f "$XAUTHORITY" list "$DISPLAY" 2>/dev/null | awk 'NR == 1 { print $3 }')"
  fi
  hostname "$name"
  if [ -n "$cookie" ]; then
    xauth -q -f "$XAUTHORITY" add "$DISPLAY" MIT-MAGIC-COOKIE-1 "$cookie" 2>/dev/null
  fi
  exec "$@"
fi

exec unshare --uts -- "$0" --inside "$@"

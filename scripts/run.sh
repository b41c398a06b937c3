#!/usr/bin/env bash
# Builds tessik.exe and starts it under Wine; with --linux, builds the Linux program (Qt 6)
# and starts it natively. On a desktop (DISPLAY set) it opens the window; without one it
# starts a virtual display, saves a screenshot and says where.
#
#   bash scripts/run.sh            the Windows program under Wine
#   bash scripts/run.sh --linux    the Linux program
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
if [ "${1:-}" = --linux ]; then
  shift
  cmake --preset linux >/dev/null
  cmake --build --preset linux -j "$(nproc)" --target tessik
  exec bash scripts/linux-run.sh build/linux/src/tessik "$@"
fi
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"
exec bash scripts/wine-run.sh build/windows/src/tessik.exe

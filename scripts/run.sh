#!/usr/bin/env bash
# Builds tessik.exe and starts it under Wine. On a desktop (DISPLAY set) it opens the
# window; without one it starts a virtual display, saves a screenshot and says where.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"
exec bash scripts/wine-run.sh build/windows/src/tessik.exe

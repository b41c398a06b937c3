#!/usr/bin/env bash
# Builds everything and runs every test: installs what is missing, cross-builds tessik.exe
# and the end-to-end test executables, builds the native unit tests, then one ctest run
# reports unit and end-to-end tests together.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs="$(nproc)"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs" "$@"

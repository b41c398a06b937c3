#!/usr/bin/env bash
# Builds everything and runs every test: installs what is missing, cross-builds tessik.exe,
# the end-to-end test executables and the release package, builds the Linux program, its Qt
# tests and its .deb (preset linux), builds the native unit tests, then one ctest run reports
# unit, end-to-end, package and Qt tests of both editions together.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs="$(nproc)"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
cmake --build --preset windows --target package
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs"
cmake --build --preset linux --target package
cmake --preset native -DTESSIK_LINUX_SERVICES=ON >/dev/null
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs" "$@"

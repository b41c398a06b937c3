#!/usr/bin/env bash
# Checks downloaded release packages against a build of this checkout: builds the package
# each checksum file names (the zip with the windows preset, the .deb with the linux preset)
# and compares the SHA-256 of the own build with the downloaded one.
#
#   git checkout <the release's commit>
#   bash scripts/check-release.sh ~/Downloads/tessik-<version>-win64.zip.sha256 ...
#
# Exit code 0 when every package is the same, byte for byte. The build must run on the
# Debian release the packages were built on (the same compilers and Qt).
set -euo pipefail
if [ $# -eq 0 ]; then
  sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
sums=()
for sum in "$@"; do
  sums+=("$(realpath "$sum")")
done
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
echo "check-release: building commit $(git rev-parse HEAD)"
status=0
for sum in "${sums[@]}"; do
  case "$(basename "$sum")" in
    *-win64.zip.sha256) preset=windows ;;
    *_amd64.deb.sha256) preset=linux ;;
    *) echo "check-release: $sum names no package of ours" >&2; status=1; continue ;;
  esac
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" >/dev/null
  cmake --build --preset "$preset" --target package >/dev/null
  # The checksum file names the package without a folder: check the one built here.
  (cd "build/$preset" && sha256sum --check "$sum") || status=1
done
exit "$status"

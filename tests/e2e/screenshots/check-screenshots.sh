#!/usr/bin/env bash
# The README's pictures can still be made: runs scripts/screenshots.sh into OUT (never docs/)
# with the executables already built, then checks that each of the four pictures is there,
# cropped (smaller than the 1024x768 screen) and not blank (many colours, real contrast).
#
#   check-screenshots.sh OUT
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
out="${1:?usage: check-screenshots.sh OUT}"

rm -rf "$out"
rc=0
bash "$root/scripts/screenshots.sh" --no-build --out "$out" || rc=$?

for name in main-window settings about tray-menu; do
  file="$out/$name.png"
  if [ ! -f "$file" ]; then
    echo "FAIL $name.png: not made"
    rc=1
    continue
  fi
  if ! info="$(/usr/bin/identify -format '%w %h %k %[fx:standard_deviation]' "$file")"; then
    echo "FAIL $name.png: not a picture ImageMagick reads"
    rc=1
    continue
  fi
  read -r width height colours deviation <<<"$info"
  problems=()
  if [ "$width" -ge 1024 ] && [ "$height" -ge 768 ]; then problems+=("not cropped (${width}x$height)"); fi
  if [ "$colours" -lt 16 ]; then problems+=("only $colours colours"); fi
  if ! awk -v d="$deviation" 'BEGIN { exit !(d > 0.05) }'; then problems+=("standard deviation $deviation"); fi
  if [ "${#problems[@]}" -gt 0 ]; then
    echo "FAIL $name.png: $(IFS=,; echo "${problems[*]}")"
    rc=1
  else
    echo "ok   $name.png: ${width}x$height, $colours colours, standard deviation $deviation, $(stat -c %s "$file") bytes"
  fi
done
exit "$rc"

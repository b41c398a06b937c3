#!/bin/sh
# Regenerates resources/icons/*.ico from resources/icons/icongen.cpp and
# checks that each file holds the frames resources/tessik.rc relies on.
#   resources/make-icons.sh               write and check the four .ico files
#   resources/make-icons.sh --preview DIR also write each frame enlarged 8x
#                                         on a checkerboard as DIR/NAME-SIZE.png
set -eu
# /usr/local/bin may hold a stand-in "convert"; ImageMagick lives in /usr/bin.
PATH=/usr/bin:/bin:$PATH
export PATH

here=$(cd "$(dirname "$0")" && pwd)
icons=$here/icons
preview=
if [ "${1:-}" = --preview ]; then
    preview=${2:?usage: $0 [--preview DIR]}
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
g++ -std=c++20 -O2 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror \
    -o "$work/icongen" "$icons/icongen.cpp"
"$work/icongen" "$icons"

# Little-endian unsigned integer of $3 bytes at offset $2 of file $1.
le() {
    od -An -tu1 -j "$2" -N "$3" "$1" |
        awk '{ for (i = NF; i >= 1; --i) v = v * 256 + $i } END { print v }'
}

# "WxHxBITS" per frame, the size from the directory entry and the bit count
# from the bitmap header the entry points at (they must agree).
frames() {
    count=$(le "$1" 4 2)
    i=0
    out=
    while [ "$i" -lt "$count" ]; do
        entry=$((6 + 16 * i))
        w=$(le "$1" "$entry" 1)
        h=$(le "$1" $((entry + 1)) 1)
        dirbits=$(le "$1" $((entry + 6)) 2)
        offset=$(le "$1" $((entry + 12)) 4)
        dibbits=$(le "$1" $((offset + 14)) 2)
        [ "$dirbits" = "$dibbits" ] || dibbits="$dirbits/$dibbits"
        out="$out ${w}x${h}x$dibbits"
        i=$((i + 1))
    done
    echo "${out# }"
}

status=0
check() {
    got=$(frames "$icons/$1.ico")
    identify "$icons/$1.ico"
    if [ "$got" = "$2" ]; then
        echo "ok   $1.ico: $got"
    else
        echo "FAIL $1.ico: frames $got, want $2" >&2
        status=1
    fi
}
check MAINICON "32x32x8 16x16x8"
check TRAYICON_TESSIK "16x16x8"
check TRAYICON_CONNECT "32x32x32 16x16x32"
check TRAYICON_DISCONNECT "32x32x32 16x16x32"

if [ -n "$preview" ]; then
    mkdir -p "$preview"
    for name in MAINICON TRAYICON_TESSIK TRAYICON_CONNECT TRAYICON_DISCONNECT; do
        i=0
        for size in $(identify -format '%w\n' "$icons/$name.ico"); do
            big=$((size * 8))
            convert -size "${big}x${big}" pattern:checkerboard \
                \( "$icons/$name.ico[$i]" -scale 800% \) -composite \
                "$preview/$name-$size.png"
            i=$((i + 1))
        done
    done
fi
exit "$status"

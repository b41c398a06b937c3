#!/usr/bin/env bash
# Checks downloaded release packages: rebuilds each one from the commit it names, in a clean
# worktree of this clone, and compares the download, its .sha256 file and the rebuild.
#
#   bash scripts/check-release.sh [--yes] [--commit <commit>] <downloaded .sha256 file>...
#
# A .sha256 file must be a release's: named tessik-<version>-win64.zip.sha256 or
# tessik_<version>_amd64.deb.sha256, holding the one line "<SHA-256>  <that package's name>".
# The package beside it names its commit (the zip in its comment, the .deb in its
# description); without the package, --commit names it. First installs what the release
# build needs and is missing (scripts/install-deps.sh --release), saying how many packages,
# and asks unless --yes. Exit code 0 when the download, the .sha256 and the rebuild agree for
# every package; 1 when any differ; 2 when something given is not a release or no commit is
# found. The build must run on the Debian release the packages were built on.
set -euo pipefail

usage() {
  sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}
refuse() {
  echo "check-release: $*" >&2
  exit 2
}

here="$(cd "$(dirname "$0")/.." && pwd -P)"
yes=no
given_commit=""
sums=()
while [ $# -gt 0 ]; do
  case "$1" in
    --yes) yes=yes ;;
    --commit) [ $# -ge 2 ] || usage; given_commit="$2"; shift ;;
    --commit=*) given_commit="${1#--commit=}" ;;
    -h|--help) usage ;;
    -*) refuse "unknown option ${1@Q}" ;;
    *) sums+=("$1") ;;
  esac
  shift
done
[ ${#sums[@]} -gt 0 ] || usage
# Handed to git: a revision, never an option.
if [ -n "$given_commit" ] && [[ ! "$given_commit" =~ ^[0-9A-Za-z][0-9A-Za-z._/-]*$ ]]; then
  refuse "--commit ${given_commit@Q} is not a commit's name"
fi

version='[0-9]+(\.[0-9]+)*'
packages=()    # the package each .sha256 file is for
published=()   # the hash it holds
downloads=()   # the package beside it, or ""
commits=()     # the commit to build
named=()       # the commit the package names, or ""
for sum in "${sums[@]}"; do
  [ -f "$sum" ] || refuse "${sum@Q}: no such file"
  name="$(basename -- "$sum")"
  if [[ ! "$name" =~ ^(tessik-$version-win64\.zip|tessik_${version}_amd64\.deb)\.sha256$ ]]; then
    refuse "${sum@Q} is not the checksum file of a release" \
      "(tessik-<version>-win64.zip.sha256 or tessik_<version>_amd64.deb.sha256)"
  fi
  package="${name%.sha256}"
  # A checksum line is a hundred bytes: anything much larger is something else.
  [ "$(stat -c %s -- "$sum")" -le 1024 ] || refuse "$sum is too large for a checksum file"
  lines="$(grep -c '' -- "$sum" || true)"
  [ "$lines" -eq 1 ] || refuse "$sum holds $lines lines; a release's checksum file holds one"
  line="$(head -n 1 -- "$sum")"
  if [[ ! "$line" =~ ^([0-9a-f]{64})\ \ ([[:graph:]]+)$ ]]; then
    refuse "$sum: its line is not \"<SHA-256>  $package\""
  fi
  hash="${BASH_REMATCH[1]}"
  named="${BASH_REMATCH[2]}"
  case "$named" in
    */*) refuse "$sum names a path, ${named@Q}, not the package $package" ;;
    "$package") ;;
    *) refuse "$sum names ${named@Q}, not $package, the package it is named after" ;;
  esac

  download="$(dirname -- "$sum")/$package"
  commit=""
  if [ -f "$download" ]; then
    # The zip's comment ends the file; dpkg-deb reads the .deb's description.
    case "$package" in
      *.zip) line="$(tail -c 256 -- "$download" | tail -n 1 | tr -cd '[:print:]')"
             [[ "$line" =~ ^commit\ ([0-9a-f]{40})$ ]] && commit="${BASH_REMATCH[1]}" ;;
      *.deb) line="$(dpkg-deb --field "$download" Description 2>/dev/null |
                     grep -o 'built from commit [0-9a-f]\{40\}\.$' || true)"
             [[ "$line" =~ ([0-9a-f]{40}) ]] && commit="${BASH_REMATCH[1]}" ;;
    esac
    if [ -z "$commit" ] && [ -z "$given_commit" ]; then
      refuse "$download names no commit; give the release's commit with --commit <commit>"
    fi
  else
    download=""
    [ -n "$given_commit" ] || refuse "$package is not beside $sum: put the download there, or" \
      "give the release's commit with --commit <commit> (README, \"Checking a download\")"
  fi
  packages+=("$package")
  published+=("$hash")
  downloads+=("$download")
  commits+=("${commit:-$given_commit}")
  named+=("$commit")
done

# The worktrees come from this clone: a source tree without its own git is none.
find_commits() {
  local top i full
  top="$(git -C "$here" rev-parse --show-toplevel 2>/dev/null || true)"
  if [ -n "$top" ]; then
    top="$(cd "$top" && pwd -P)"
  fi
  if [ "$top" != "$here" ]; then
    refuse "$here is not a git clone of the project: the check builds the release's commit" \
      "in a worktree of a clone (git clone), and needs the commit there"
  fi
  for i in "${!commits[@]}"; do
    full="$(git -C "$here" rev-parse --verify --quiet "${commits[$i]}^{commit}" || true)"
    if [ -z "$full" ]; then
      refuse "commit ${commits[$i]} (of ${packages[$i]}) is not in this clone ($here):" \
        "fetch it (git fetch) or clone the project anew, then check again"
    fi
    commits[$i]="$full"
  done
  if [ -n "$given_commit" ]; then
    full="$(git -C "$here" rev-parse --verify --quiet "$given_commit^{commit}" || true)"
    [ -n "$full" ] || refuse "commit ${given_commit@Q} is not in this clone ($here)"
    for i in "${!named[@]}"; do
      if [ -n "${named[$i]}" ] && [ "${commits[$i]}" != "$full" ]; then
        refuse "${packages[$i]} names commit ${commits[$i]}, not ${given_commit@Q} ($full)"
      fi
    done
  fi
}

# Before installing anything when git is there (it comes with the release build's packages).
install=(bash "$here/scripts/install-deps.sh" --release)
[ "$yes" = yes ] || install+=(--ask)
if command -v git >/dev/null; then
  find_commits
  "${install[@]}" || refuse "the release build's packages are not installed; nothing checked"
else
  "${install[@]}" || refuse "the release build's packages are not installed; nothing checked"
  find_commits
fi

# One worktree per commit, at the commit and with no change, reused by the next check.
worktree() {
  local commit="$1" tree="$here/build/check-release/$1"
  if [ -d "$tree" ] && [ "$(git -C "$tree" rev-parse HEAD 2>/dev/null)" = "$commit" ] &&
     [ "$(git -C "$tree" rev-parse --show-toplevel 2>/dev/null)" = "$tree" ] &&
     [ -z "$(git -C "$tree" status --porcelain 2>/dev/null)" ]; then
    return
  fi
  git -C "$here" worktree remove --force "$tree" >/dev/null 2>&1 || rm -rf "$tree"
  git -C "$here" worktree prune
  mkdir -p "$here/build/check-release"
  git -C "$here" worktree add --detach --quiet "$tree" "$commit" >/dev/null 2>&1 ||
    refuse "could not make a worktree of commit $commit in $tree"
}

jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
declare -A built=()
# Builds a preset's package in the commit's worktree, once; the output goes to a log.
build() {
  local commit="$1" preset="$2" tree="$here/build/check-release/$1"
  [ -z "${built[$commit/$preset]:-}" ] || return "${built[$commit/$preset]}"
  local log="$tree/build/check-release-$preset.log"
  mkdir -p "$tree/build"
  echo "check-release: building the $preset package of commit $commit (committed $(git -C "$here" log -1 --format=%cd --date=iso "$commit"))"
  if (cd "$tree" && unset SOURCE_DATE_EPOCH &&
      cmake --preset "$preset" && cmake --build --preset "$preset" -j "$jobs" &&
      cmake --build --preset "$preset" --target package) >"$log" 2>&1; then
    built[$commit/$preset]=0
  else
    echo "check-release: the build failed; the end of $log:"
    tail -n 30 "$log" | sed 's/^/check-release:   /'
    built[$commit/$preset]=1
  fi
  return "${built[$commit/$preset]}"
}

sha256() { sha256sum -- "$1" | cut -c1-64; }

status=0
for i in "${!packages[@]}"; do
  package="${packages[$i]}" commit="${commits[$i]}" sum="${published[$i]}" download="${downloads[$i]}"
  case "$package" in
    *.zip) preset=windows ;;
    *.deb) preset=linux ;;
  esac
  worktree "$commit"
  build "$commit" "$preset" || { status=1; continue; }
  rebuilt="$here/build/check-release/$commit/build/$preset/$package"
  if [ ! -f "$rebuilt" ]; then
    made="$(cd "$(dirname "$rebuilt")" && shopt -s nullglob && echo tessik[-_]*.zip tessik[-_]*.deb)"
    echo "check-release: $package: FAILED: commit $commit builds no $package (it builds ${made:-none})"
    status=1
    continue
  fi
  again="$(sha256 "$rebuilt")"
  got=""
  [ -z "$download" ] || got="$(sha256 "$download")"
  if [ "$sum" = "$again" ] && [ "${got:-$sum}" = "$sum" ]; then
    if [ -n "$download" ]; then
      echo "check-release: $package: OK (the download, its .sha256 and the rebuild of commit $commit agree)"
    else
      echo "check-release: $package: OK (its .sha256 and the rebuild of commit $commit agree; no download beside it)"
    fi
    continue
  fi
  status=1
  if [ -z "$download" ]; then
    what="the rebuild differs from the .sha256"
  elif [ "$got" = "$sum" ]; then
    what="the rebuild differs from the download and its .sha256"
  elif [ "$got" = "$again" ]; then
    what="the .sha256 differs from the download and the rebuild"
  elif [ "$sum" = "$again" ]; then
    what="the download differs from its .sha256 and the rebuild"
  else
    what="the download, its .sha256 and the rebuild all differ"
  fi
  echo "check-release: $package: FAILED: $what"
  [ -z "$download" ] || echo "check-release:   download  $got  $download"
  echo "check-release:   .sha256   $sum"
  echo "check-release:   rebuild   $again  $rebuilt"
done
exit "$status"

#!/usr/bin/env bash
# Wine prefixes of the end-to-end tests.
#
#   scripts/e2e-prefix.sh setup   [E2E_DIR]   fresh prefixes for one test run (ctest fixture setup)
#   scripts/e2e-prefix.sh ensure  [E2E_DIR]   create whatever is missing, keep what is there
#   scripts/e2e-prefix.sh cleanup [E2E_DIR]   end the wineservers of these prefixes (fixture cleanup)
#
# E2E_DIR defaults to $TESSIK_E2E_DIR, else <repo>/build/native/e2e. Inside it:
#   prefix-base/   made once by wineboot (~10 s), remade when the Wine version changes
#   prefix/        copy of prefix-base used by the tests of one run
#   prefix-netns/  a second copy for tests in a network namespace: a prefix has exactly one
#                  wineserver, found through a socket in /tmp that a namespace does not hide,
#                  so a namespaced session needs a prefix (and so a wineserver) of its own
#   screenshots/   emptied by setup
#   session.lock   held by every Wine session, so runs from two ctest processes never overlap
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=e2e-env.sh
. "$here/e2e-env.sh"

cmd="${1:-}"
dir="${2:-${TESSIK_E2E_DIR:-$(e2e_repo_root)/build/native/e2e}}"
mkdir -p "$dir/screenshots"

derive() {
  local target="$1"
  e2e_wineserver_kill "$target"
  rm -rf "$target"
  cp -a "$dir/prefix-base" "$target"
}

case "$cmd" in
  setup | ensure)
    e2e_prefix_ensure "$dir/prefix-base"
    exec 9>"$dir/session.lock"
    flock -w 600 9 || { e2e_log "timed out waiting for $dir/session.lock"; exit 1; }
    for p in prefix prefix-netns; do
      if [ "$cmd" = setup ] || ! e2e_prefix_ready "$dir/$p"; then
        derive "$dir/$p"
      fi
    done
    if [ "$cmd" = setup ]; then
      rm -f "$dir/screenshots/"*
    fi
    ;;
  cleanup)
    exec 9>"$dir/session.lock"
    flock -w 600 9 || { e2e_log "timed out waiting for $dir/session.lock"; exit 1; }
    for p in prefix prefix-netns prefix-base; do
      e2e_wineserver_kill "$dir/$p"
    done
    ;;
  *)
    echo "usage: $0 setup|ensure|cleanup [E2E_DIR]" >&2
    exit 2
    ;;
esac

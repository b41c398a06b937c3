# shellcheck shell=bash
# Shared shell helpers for running Windows executables under Wine on a virtual display.
# Sourced (not run) by scripts/e2e-prefix.sh, scripts/e2e-run.sh and scripts/wine-run.sh; its
# display and screenshot helpers also by scripts/linux-run.sh and bench/linux/run.sh.
#
# Every helper touches only what it created or what lives under a folder it was given:
# the Xvfb it started (by PID), the wineserver of a prefix it was given (wineserver -k
# with that WINEPREFIX). Nothing is ever ended by process name.
#
# Functions:
#   e2e_repo_root                  prints the repository root
#   e2e_wine_env PREFIX            exports WINEPREFIX and the quiet, UTF-8 Wine settings
#   e2e_prefix_ensure PREFIX       creates PREFIX once (wineboot), guarded by a lock and a stamp
#   e2e_wineserver_kill PREFIX     ends the wineserver of PREFIX and every process in it
#   e2e_display_reserve            takes a free display number under its lock (E2E_XVFB_NUM)
#   e2e_xvfb_start                 starts Xvfb on such a number; sets DISPLAY, XAUTHORITY, E2E_XVFB_PID
#   e2e_xvfb_stop                  ends that Xvfb
#   e2e_winpath PATH               prints the Windows form of an absolute Unix path (Z: drive)
#   e2e_png_from_bmp FILE.bmp      converts to FILE.png with ImageMagick when it is there
#   e2e_screenshot_after TAG NAME PID SECONDS FILE.png
#                                  waits SECONDS unless PID (the program NAME) ends first,
#                                  then saves the whole display to FILE.png; returns the exit
#                                  code to end with: the program's own when it ended with a
#                                  failure, 1 when no picture could be taken, else 0

e2e_repo_root() {
  (cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
}

e2e_log() {
  echo "e2e: $*" >&2
}

# A UTF-8 locale: Chinese when the machine has it, else C.UTF-8. Our programs use the
# W APIs, so the text is right either way; the locale only decides Wine's code pages.
e2e_utf8_locale() {
  if locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
    echo zh_CN.UTF-8
  else
    echo C.UTF-8
  fi
}

e2e_wine_env() {
  export WINEPREFIX="$1"
  export WINEARCH=win64
  export WINEDEBUG="${TESSIK_WINEDEBUG:--all}"
  # No Mono or Gecko installer prompts; a caller may add its own overrides.
  export WINEDLLOVERRIDES="mscoree,mshtml=${TESSIK_E2E_DLLOVERRIDES:+;$TESSIK_E2E_DLLOVERRIDES}"
  local loc
  loc="$(e2e_utf8_locale)"
  export LANG="$loc" LC_ALL="$loc"
}

e2e_winpath() {
  local p="$1"
  case "$p" in
    /*) ;;
    *) p="$PWD/$p" ;;
  esac
  # A new prefix maps Z: to /, so this is what winepath -w prints, without starting Wine.
  printf 'Z:%s\n' "${p//\//\\}"
}

e2e_wineserver_kill() {
  local prefix="$1"
  [ -d "$prefix" ] || return 0
  WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX="$prefix" wineserver -w >/dev/null 2>&1 || true
}

# The stamp names the Wine version, so an upgraded Wine gets a fresh prefix.
e2e_prefix_stamp() {
  # Bump the settings number when e2e_prefix_configure changes.
  echo "tessik-e2e prefix, settings 4, $(wine --version 2>/dev/null)"
}

e2e_prefix_ready() {
  local prefix="$1"
  [ -f "$prefix/.tessik-stamp" ] && [ -f "$prefix/system.reg" ] &&
    [ "$(cat "$prefix/.tessik-stamp")" = "$(e2e_prefix_stamp)" ]
}

# Settings every prefix of ours gets, written while its wineserver still runs:
# - a Wine virtual desktop as large as the screen, with its shell: Wine then draws captions,
#   frames and a taskbar with the notification area itself, so screenshots show them (and the
#   tray icon has a home) without a window manager on the virtual display;
# - CJK glyphs: the UI fonts link to WenQuanYi Micro Hei (as Windows links them to its own
#   Chinese fonts), and the usual Chinese font names are replaced by it;
# - no crash dialog: a crashing program ends with its exception code instead of waiting for
#   someone to close winedbg's window until the timeout;
# - Marlett (e2e_prefix_marlett).
e2e_prefix_configure() {
  local cjk="WenQuanYi Micro Hei"
  local link="wqy-microhei.ttc,$cjk"
  local key face
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1 || return 1
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1 || return 1
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops\Default' /v EnableShell /t REG_DWORD /d 1 /f >/dev/null 2>&1 ||
    return 1
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || return 1
  key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
  for face in "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif" "Segoe UI" "Arial" "MS Sans Serif"; do
    wine reg add "$key" /v "$face" /t REG_MULTI_SZ /d "$link" /f >/dev/null 2>&1 || return 1
  done
  key='HKCU\Software\Wine\Fonts\Replacements'
  for face in "SimSun" "宋体" "NSimSun" "新宋体" "SimHei" "黑体" "Microsoft YaHei" "微软雅黑" "Microsoft YaHei UI"; do
    wine reg add "$key" /v "$face" /d "$cjk" /f >/dev/null 2>&1 || return 1
  done
  e2e_prefix_marlett "$WINEPREFIX"
}

# Wine draws the title-bar buttons with glyphs of the Marlett font. Debian's Wine looks for
# its own fonts in a folder Debian does not ship, so without a copy in the prefix the buttons
# show the letters "0 1 r" instead. The font comes with the package fonts-wine.
E2E_MARLETT=/usr/share/wine/fonts/marlett.ttf
e2e_prefix_marlett() {
  local fonts="$1/drive_c/windows/Fonts"
  if [ ! -f "$E2E_MARLETT" ]; then
    e2e_log "no $E2E_MARLETT (package fonts-wine): title-bar buttons will show letters"
    return 0
  fi
  mkdir -p "$fonts" && cp "$E2E_MARLETT" "$fonts/marlett.ttf"
}

e2e_prefix_ensure() {
  local prefix="$1"
  mkdir -p "$(dirname "$prefix")"
  (
    flock -w 300 9 || { e2e_log "timed out waiting for the lock on $prefix"; exit 1; }
    if e2e_prefix_ready "$prefix"; then
      exit 0
    fi
    e2e_log "creating Wine prefix $prefix (takes about 10 s)"
    e2e_wineserver_kill "$prefix"
    rm -rf "$prefix"
    local start=$SECONDS
    (
      e2e_wine_env "$prefix"
      # No display needed: without one wineboot skips its progress window.
      unset DISPLAY
      wine wineboot --init >/dev/null 2>&1
      e2e_prefix_configure
      wineserver -w
    ) || { e2e_log "wineboot failed for $prefix"; exit 1; }
    [ -f "$prefix/system.reg" ] || { e2e_log "wineboot left no registry in $prefix"; exit 1; }
    e2e_prefix_stamp >"$prefix/.tessik-stamp"
    e2e_log "prefix created in $((SECONDS - start)) s"
  ) 9>"$prefix.lock"
}

# A display number no other X server here uses, held for the session by a lock that the
# Linux program's desktops (tests/linux-e2e/desktop.py) take too: Xvfb's own choice sees only
# the listening sockets of its network namespace, so sessions side by side could pick the same
# number. Numbers from 200 up, above those other X servers choose; a number whose lock or
# socket file exists is skipped. Sets E2E_XVFB_LOCK_FD (held until e2e_xvfb_stop).
e2e_display_reserve() {
  local start offset num fd
  start=$((RANDOM % 600))
  for offset in $(seq 0 599); do
    num=$((200 + (start + offset) % 600))
    exec {fd}>"/tmp/.tessik-display-$num.lock" || continue
    if ! flock -n "$fd"; then
      exec {fd}>&-
      continue
    fi
    if [ -e "/tmp/.X$num-lock" ] || [ -e "/tmp/.X11-unix/X$num" ]; then
      exec {fd}>&-
      continue
    fi
    E2E_XVFB_LOCK_FD=$fd
    E2E_XVFB_NUM=$num
    return 0
  done
  e2e_log "no free X display number between 200 and 799"
  return 1
}

e2e_xvfb_start() {
  local dir
  dir="$(mktemp -d /tmp/tessik-xvfb.XXXXXX)"
  E2E_XVFB_DIR="$dir"
  e2e_display_reserve || return 1
  local num="$E2E_XVFB_NUM"
  # A cookie of our own: only clients holding it may draw on this display.
  xauth -q -f "$dir/auth" add ":$num" MIT-MAGIC-COOKIE-1 "$(mcookie)" 2>/dev/null
  # The lock stays with this shell, not with the server.
  Xvfb ":$num" -screen 0 1024x768x24 -nolisten tcp -noreset -auth "$dir/auth" \
    {E2E_XVFB_LOCK_FD}>&- >"$dir/xvfb.log" 2>&1 &
  E2E_XVFB_PID=$!
  # Up once its socket is there: clients connecting from then on are queued until it accepts.
  local _
  for _ in $(seq 1 200); do
    [ -S "/tmp/.X11-unix/X$num" ] && break
    if ! kill -0 "$E2E_XVFB_PID" 2>/dev/null; then
      e2e_log "Xvfb failed to start: $(cat "$dir/xvfb.log")"
      e2e_xvfb_stop
      return 1
    fi
    sleep 0.05
  done
  if [ ! -S "/tmp/.X11-unix/X$num" ]; then
    e2e_log "Xvfb on :$num did not come up"
    e2e_xvfb_stop
    return 1
  fi
  export DISPLAY=":$num" XAUTHORITY="$dir/auth"
}

e2e_xvfb_stop() {
  if [ -n "${E2E_XVFB_PID:-}" ]; then
    kill "$E2E_XVFB_PID" 2>/dev/null || true
    wait "$E2E_XVFB_PID" 2>/dev/null || true
    E2E_XVFB_PID=
  fi
  if [ -n "${E2E_XVFB_LOCK_FD:-}" ]; then
    exec {E2E_XVFB_LOCK_FD}>&-
    E2E_XVFB_LOCK_FD=
  fi
  if [ -n "${E2E_XVFB_DIR:-}" ]; then
    rm -rf "$E2E_XVFB_DIR"
    E2E_XVFB_DIR=
  fi
}

# /usr/bin/convert is ImageMagick; anything else called convert is not trusted here.
e2e_png_from_bmp() {
  local bmp="$1" png="${1%.bmp}.png"
  if [ -x /usr/bin/convert ] && /usr/bin/convert "$bmp" "$png" 2>/dev/null; then
    rm -f "$bmp"
    echo "$png"
  else
    echo "$bmp"
  fi
}

e2e_screenshot_after() {
  local tag="$1" name="$2" pid="$3" seconds="$4" shot="$5" rc=0
  for _ in $(seq 1 $((seconds * 10))); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid" || rc=$?
    echo "$tag: $name ended with exit code $rc before the screenshot" >&2
  fi
  if [ -x /usr/bin/import ] && /usr/bin/import -window root "$shot" 2>/dev/null; then
    echo "screenshot saved to $shot"
  else
    echo "$tag: could not take the screenshot (ImageMagick's /usr/bin/import)" >&2
    [ "$rc" -ne 0 ] || rc=1
  fi
  return "$rc"
}

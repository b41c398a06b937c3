#!/usr/bin/env bash
# Installs, on Debian 12, only the build and test tools that are missing.
#
#   bash scripts/install-deps.sh [--release] [--ask | --list]
#
# Without --release: everything the builds and the tests need (run by scripts/test.sh and
# scripts/run.sh). With --release: what building the two release packages needs, and no more
# (scripts/check-release.sh). Says how many packages apt will install (with what they depend
# on); with --ask, asks before it does; with --list, prints the list and installs nothing.
# Runs as root, or through sudo when it is there.
set -euo pipefail

release_only=no
ask=no
list=no
for arg in "$@"; do
  case "$arg" in
    --release) release_only=yes ;;
    --ask) ask=yes ;;
    --list) list=yes ;;
    *) echo "install-deps: unknown option $arg (--release, --ask, --list)" >&2; exit 2 ;;
  esac
done

# The release packages' build: both presets (windows, linux) and their package target.
release_packages=(
  cmake g++ make
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  qt6-base-dev libgl-dev
  # the X connection's headers, for the watch of the XEmbed tray's selection
  libx11-dev libxcb1-dev
  # the packages' normalizer (and the include-layer check, scripts/check-layers.py); the commit and its time; lossless icon compression; the manual
  # pages' compression; dpkg-buildflags and dpkg-shlibdeps; file, which CPack's .deb asks
  # which files are programs
  python3 git optipng gzip dpkg-dev file
)

# Everything else the builds and tests need.
test_packages=(
  googletest
  wine wine64
  xvfb xauth x11-utils
  imagemagick
  fonts-wqy-microhei fonts-wine
  iproute2 procps util-linux hostname socat nftables
  # Linux edition: Qt 6 Widgets, a CJK Song face, an XEmbed tray host, AT-SPI and X input for
  # its end-to-end tests, the system ping for its benchmark, and the .deb's tools
  qt6-qpa-plugins fonts-arphic-uming
  trayer xdotool at-spi2-core python3-pyatspi dbus-x11
  # dbus-run-session: the Qt test of the tray item runs on a session bus of its own
  dbus-daemon
  iputils-ping desktop-file-utils appstream
  # the rights tests: setcap gives a copy of the program the raw-socket right, setpriv (in
  # util-linux) runs it as a user without rights
  libcap2-bin
  # the .deb's install into a clean Debian root, as a new user's apt does it
  debootstrap
  # the Linux end-to-end tests' desktop: a window manager (frames, Alt+F4) and xdg-open, which
  # hands the About links to the test's own URL handler; xfwm4, the second window manager the
  # boxes' stacking is checked under; a StatusNotifierItem panel and gdbus,
  # which reads its watcher and the item's exported menu
  openbox xfwm4 xdg-utils xfce4-panel libglib2.0-bin
  # the Wayland case: Weston (its X11 backend inside the test's Xvfb) and Qt's wayland platform
  weston qt6-wayland
  # Qt's own texts in Chinese: the font dialog's labels and buttons
  qt6-translations-l10n
  # releases: the checkers Debian users run on a package (lintian, appstream above,
  # hardening-check from devscripts)
  lintian devscripts
)

packages=("${release_packages[@]}")
if [ "$release_only" = no ]; then
  packages+=("${test_packages[@]}")
fi
if [ "$list" = yes ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
  else
    echo "install-deps: missing ${missing[*]}; run as root or install sudo" >&2
    exit 1
  fi
fi

export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
# apt's own count, with what the missing packages depend on.
count="$("${as_root[@]}" apt-get install -s --no-install-recommends "${missing[@]}" | grep -c '^Inst ' || true)"
echo "install-deps: apt will install $count packages for ${missing[*]}"
if [ "$ask" = yes ]; then
  read -r -p "install-deps: install them? [y/N] " answer || answer=""
  case "$answer" in
    y|Y|yes|Yes) ;;
    *) echo "install-deps: nothing installed" >&2; exit 1 ;;
  esac
fi
# apt's and debconf's lines only when it fails.
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >"$log" 2>&1; then
  cat "$log" >&2
  echo "install-deps: apt-get install failed" >&2
  exit 1
fi

#!/usr/bin/env bash
# Installs, on Debian 12, only the build and test tools that are missing.
# Runs as root, or through sudo when it is there.
set -euo pipefail

packages=(
  cmake g++ make
  python3  # the include-layer check (scripts/check-layers.py)
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  googletest
  wine wine64
  xvfb xauth x11-utils
  imagemagick
  fonts-wqy-microhei fonts-wine
  iproute2 procps util-linux hostname socat nftables
  # Linux edition: Qt 6 Widgets, a CJK Song face, an XEmbed tray host, AT-SPI and X input for
  # its end-to-end tests, the system ping for its benchmark, and the .deb's tools
  qt6-base-dev qt6-qpa-plugins libgl-dev fonts-arphic-uming
  trayer xdotool at-spi2-core python3-pyatspi dbus-x11
  iputils-ping dpkg-dev desktop-file-utils appstream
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
  # the Wayland case: Weston (its X11 backend inside the test's Xvfb) and Qt's wayland platform;
  # the X connection's headers for the XEmbed tray's watch
  weston qt6-wayland libx11-dev libxcb1-dev
  # Qt's own texts in Chinese: the font dialog's labels and buttons
  qt6-translations-l10n
  # releases: the commit's time and the clean clones of the reproducibility check (git),
  # lossless icon compression, and the checkers Debian users run on a package (lintian,
  # appstream above, hardening-check from devscripts)
  git optipng lintian devscripts
)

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

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

#!/usr/bin/env bash
# Installs whatever this machine is missing to build, run and test the app: Debian packages,
# the front end's and the test tools' npm packages, and the pinned speech-recognition sources.
# Safe to run again: it only installs what is missing.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

APT_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver libsoup-3.0-dev
  libsecret-1-dev libsecret-tools libpulse-dev nlohmann-json3-dev libbrotli-dev libsodium-dev
  libgtest-dev libgmock-dev libbenchmark-dev libspeexdsp-dev libsoxr-dev
  clang libclang-rt-14-dev
  pulseaudio pulseaudio-utils gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-pulseaudio
  xvfb xauth x11-utils x11-apps netpbm xdotool wmctrl openbox weston xwayland dbus dbus-x11 gnome-keyring minisign fonts-dejavu-core
  python3 python3-gi gir1.2-glib-2.0 libglib2.0-bin
  nodejs npm
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    # A newer node from elsewhere counts as installed.
    if { [ "$p" = nodejs ] || [ "$p" = npm ]; } && command -v "${p/nodejs/node}" >/dev/null; then continue; fi
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "[deps] installing: ${missing[*]}"
  as_root apt-get update -qq
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt 20 ]; then
  echo "[deps] Node.js 20 or newer is needed (found $(node --version))" >&2
  exit 1
fi

# npm packages, pinned by each folder's lock file; reinstalled only when the lock changed.
for dir in web tests/e2e devserver; do
  if [ -f "$ROOT/$dir/package-lock.json" ]; then
    stamp="$ROOT/$dir/node_modules/.package-lock.json"
    if [ ! -f "$stamp" ] || [ "$ROOT/$dir/package-lock.json" -nt "$stamp" ]; then
      echo "[deps] npm ci in $dir"
      (cd "$ROOT/$dir" && npm ci --no-audit --no-fund --loglevel=error)
    fi
  fi
done

# Optional extra steps that other parts of the build add (speech-recognition sources, ...).
for extra in "$ROOT"/scripts/deps.d/*.sh; do
  [ -e "$extra" ] && bash "$extra"
done
exit 0

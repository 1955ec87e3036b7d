#!/usr/bin/env bash
# Registers the app with the desktop for the current user: its launcher entry, which also makes it
# the handler of "vevuriviru:" and "zivadazizu:" links.
set -euo pipefail
EXE="$1"
APPS="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$APPS"
cat > "$APPS/vevuriviru.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=VevurIviru
Comment=Meeting recorder and note taker
Exec=$EXE %u
Terminal=false
Categories=AudioVideo;Office;
MimeType=x-scheme-handler/vevuriviru;x-scheme-handler/zivadazizu;
StartupWMClass=quorbel-desktop
ENTRY
command -v update-desktop-database >/dev/null && update-desktop-database "$APPS" >/dev/null 2>&1 || true
command -v xdg-mime >/dev/null && xdg-mime default vevuriviru.desktop x-scheme-handler/vevuriviru x-scheme-handler/zivadazizu >/dev/null 2>&1 || true

#!/usr/bin/env bash
# Registers the app with the desktop: its launcher entry, which also makes it the handler of
# "vevuriviru:" and "zivadazizu:" links, and its icons (drawn by the build beside the executable).
#   install-desktop-entry.sh EXECUTABLE [DATA_DIR]
# DATA_DIR defaults to the user's ($XDG_DATA_HOME, else ~/.local/share); a package passes its
# staging share folder (for example "$DESTDIR/usr/share") and an installed executable path.
set -euo pipefail
EXE="$1"
DATA="${2:-${XDG_DATA_HOME:-$HOME/.local/share}}"
ICONS_FROM="$(dirname "$EXE")/icons"
APPS="$DATA/applications"
mkdir -p "$APPS"

# The Exec key quotes a path with reserved characters; inside quotes " ` $ \ are escaped, and
# the value as a whole escapes each backslash once more.
exec_arg() {
  local p="$1"
  case "$p" in
    *[[:space:]\"\'\\\>\<~\|\&\;\$\*\?\#\(\)\`]*)
      p="${p//\\/\\\\}"; p="${p//\"/\\\"}"; p="${p//\`/\\\`}"; p="${p//\$/\\\$}"
      p="\"$p\"" ;;
  esac
  p="${p//%/%%}"
  printf '%s' "${p//\\/\\\\}"
}

cat > "$APPS/vevuriviru.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=VevurIviru
Comment=Meeting recorder and note taker
Exec=$(exec_arg "$EXE") %u
Icon=vevuriviru
Terminal=false
Categories=AudioVideo;Office;
MimeType=x-scheme-handler/vevuriviru;x-scheme-handler/zivadazizu;
StartupWMClass=quorbel-desktop
ENTRY

if [ -d "$ICONS_FROM" ]; then
  for f in "$ICONS_FROM"/*.png; do
    name="$(basename "$f" .png)"
    case "$name" in
      *@2x) size="${name%@2x}"; size="$(( ${size%%x*} * 2 ))x$(( ${size%%x*} * 2 ))" ;;
      *) size="$name" ;;
    esac
    install -D -m 0644 "$f" "$DATA/icons/hicolor/$size/apps/vevuriviru.png"
  done
else
  echo "[desktop entry] no icons beside $EXE; the entry shows the theme's default icon" >&2
fi

command -v update-desktop-database >/dev/null && update-desktop-database "$APPS" >/dev/null 2>&1 || true
if [ -z "${2:-}" ]; then
  command -v xdg-mime >/dev/null && xdg-mime default vevuriviru.desktop x-scheme-handler/vevuriviru x-scheme-handler/zivadazizu >/dev/null 2>&1 || true
fi

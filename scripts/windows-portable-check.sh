#!/usr/bin/env bash
# The portable zip as a Windows user meets it, under Wine: unpacked in a folder of the user's,
# its program opens its window (Qt's real Windows platform, on Xvfb), is closed as a user
# closes it, and has written its settings beside itself, not in the user's profile.
#   windows-portable-check.sh WINE ZIP
set -euo pipefail
wine=$1
zip=$2
wineserver="$(dirname "$wine")/wineserver64"
drive_c="$WINEPREFIX/drive_c"
user=$(ls "$drive_c/users" | grep -vx Public | head -1)
folder="$drive_c/users/$user/Ordalix portable"
profile="$drive_c/users/$user/AppData/Roaming/Ordalix"
failures=0
fail() { echo "ÉCHEC : $*"; failures=$((failures + 1)); }
ok() { echo "ok : $*"; }

rm -rf "$folder"
mkdir -p "$folder"
unzip -q "$zip" -d "$folder"
[ "$(ls -A "$folder")" = ordalix.exe ] && ok "le zip ne tient que ordalix.exe" ||
    fail "contenu du zip : $(ls -A "$folder")"
rm -rf "$profile"

# The tests' prefix draws offscreen, where no window can be closed: the real platform for this
# one start, in a Wine session of its own on the virtual screen.
"$wine" reg delete 'HKCU\Environment' /v QT_QPA_PLATFORM /f >/dev/null 2>&1 || true
"$wineserver" -w
session=$(mktemp)
cat >"$session" <<'SESSION'
"$WINE" "$PROGRAM" >/dev/null 2>&1 &
program=$!
sleep 8 # the window is up and idle
"$WINE" taskkill /im ordalix.exe >/dev/null 2>&1 || true # WM_CLOSE, as the close button sends
for _ in $(seq 60); do
    kill -0 "$program" 2>/dev/null || exit 0
    sleep 0.5
done
kill "$program" 2>/dev/null || true
exit 1
SESSION
WINE=$wine PROGRAM="C:\\users\\$user\\Ordalix portable\\ordalix.exe" \
    xvfb-run -a -s "-screen 0 1280x1024x24" bash "$session" &&
    ok "fenêtre ouverte puis fermée" || fail "la fenêtre ne s'est pas fermée"
rm -f "$session"
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w 2>/dev/null || true
"$wine" reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d offscreen /f >/dev/null 2>&1
"$wineserver" -w 2>/dev/null || true

settings="$folder/ordalix.INI"
[ -f "$settings" ] && grep -q '^DOSSIER=' "$settings" && ok "réglages écrits à côté du programme" ||
    fail "pas de réglages dans $folder : $(ls -A "$folder")"
[ ! -e "$profile/ordalix.INI" ] && ok "rien dans le profil de l'utilisateur" ||
    fail "réglages écrits dans $profile"

echo "windows-portable-check: $failures échec(s)"
[ "$failures" -eq 0 ]

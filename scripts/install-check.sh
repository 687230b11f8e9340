#!/usr/bin/env bash
# install-check.sh <build folder>: installs the build into a temporary root (DESTDIR), checks the
# files it put down, then runs the installed browser as if installed on this machine: in a private
# mount namespace the staged /usr/local and /etc stand at their places (nothing of the machine is
# changed), in the throw-away HOME of scripts/with-test-home.sh. Its settings page must offer "设为默认",
# the button must make it the default browser, and `xdg-settings get default-web-browser` must answer
# korvanta.desktop. Needs root (the mount namespace); exits 77 (skipped) otherwise.
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
  echo "SKIP: a private mount namespace needs root"; exit 77
fi
for tool in xdg-settings xdotool dbus-run-session /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/packages.txt)"; exit 1; }
done
/usr/bin/python3 -c 'import pyatspi' || { echo "FAIL: python3-pyatspi is missing (scripts/packages.txt)"; exit 1; }

root="$(mktemp -d "${TMPDIR:-/tmp}/korvanta-install-XXXXXX")"
trap 'rm -rf "$root"' EXIT
stage="$root/stage"
DESTDIR="$stage" cmake --install "$build" >"$root/install.log"

folder=/usr/local/lib/korvanta
expect=(
  "$folder/Korvanta" "$folder/Korvanta Helper" "$folder/KorvantaHelperService" "$folder/respawner"
  "$folder/Upgrade" "$folder/libznftp.so" "$folder/libVendral.so" "$folder/plugins/libGearlink.so"
  "$folder/plugins/libFerrylane.so" "$folder/plugins/libZELKAssistantPlugin.so" "$folder/uninstall"
  /usr/local/bin/korvanta /usr/local/share/applications/korvanta.desktop
  /usr/local/share/icons/hicolor/64x64/apps/korvanta.png /usr/local/share/icons/hicolor/128x128/apps/korvanta.png
  /etc/korvanta/registry.ini)
for f in "${expect[@]}"; do
  [ -e "$stage$f" ] || { echo "FAIL: the install did not put down $f"; cat "$root/install.log"; exit 1; }
done
desktop="$stage/usr/local/share/applications/korvanta.desktop"
grep -qx "Exec=$folder/Korvanta --url=%u" "$desktop" || { echo "FAIL: Exec= of korvanta.desktop"; cat "$desktop"; exit 1; }
for m in x-scheme-handler/http x-scheme-handler/https x-scheme-handler/korvanta text/html; do
  grep -q "^MimeType=.*$m;" "$desktop" || { echo "FAIL: korvanta.desktop lacks $m"; exit 1; }
done
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop"; fi
grep -q "Inno%20Setup%3A%20App%20Path=$folder\$" "$stage/etc/korvanta/registry.ini" \
  || { echo "FAIL: the uninstall entry does not name $folder"; cat "$stage/etc/korvanta/registry.ini"; exit 1; }
# The programs find their libraries beside them.
if ldd "$stage$folder/plugins/libFerrylane.so" | grep -q "not found"; then
  echo "FAIL: an installed library is not found"; ldd "$stage$folder/plugins/libFerrylane.so"; exit 1
fi
echo "installed: $(cd "$stage" && find . -type f -o -type l | wc -l) files"

# The machine's /etc with the uninstall entry added, and the staged /usr/local, in their places.
cp -a -n /etc/. "$stage/etc/"
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}" QTWEBENGINE_DISABLE_SANDBOX=1
unshare -m --propagation private bash -c '
  set -e
  mount --bind "$1/usr/local" /usr/local
  mount --bind "$1/etc" /etc
  exec dbus-run-session -- /usr/bin/python3 "$2" /usr/local/bin/korvanta
' bash "$stage" "$here/install-check-drive.py"

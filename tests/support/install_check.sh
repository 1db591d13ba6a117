#!/bin/sh
# Installs a build folder into a scratch DESTDIR and checks what a Linux
# desktop needs: the program in bin/, its help (Plenwick.chm and the HTML
# pages) in share/plenwick, the menu entry and the icon.
# Usage: install_check.sh BUILD_DIR
set -eu
build=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
fail() { echo "install_check: $*" >&2; exit 1; }

DESTDIR="$dest/root" cmake --install "$build" --component desktop > "$dest/install.log" 2>&1 ||
  { cat "$dest/install.log" >&2; fail "cmake --install failed"; }
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
root="$dest/root$prefix"

[ -x "$root/bin/plenwick" ] && [ ! -L "$root/bin/plenwick" ] || fail "no program $prefix/bin/plenwick"
help="$root/share/plenwick"
[ "$(head -c 4 "$help/Plenwick.chm")" = "ITSF" ] || fail "no Plenwick.chm in $prefix/share/plenwick"
[ -s "$help/help/index.html" ] || fail "no HTML help pages in $prefix/share/plenwick/help"

entry="$root/share/applications/plenwick.desktop"
[ -f "$entry" ] || fail "no menu entry share/applications/plenwick.desktop"
grep -qx "Type=Application" "$entry" || fail "menu entry: no Type=Application"
grep -qx 'Exec=\(plenwick\|".*/bin/plenwick"\) --no-trace %f' "$entry" || fail "menu entry: Exec does not run plenwick --no-trace %f"
grep -qx "Icon=plenwick" "$entry" || fail "menu entry: Icon is not plenwick"
if command -v desktop-file-validate > /dev/null; then desktop-file-validate "$entry"; fi

for size in 16 32 48 64 128 256; do
  icon="$root/share/icons/hicolor/${size}x${size}/apps/plenwick.png"
  [ "$(od -An -tx1 -N8 "$icon" | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "no PNG icon $icon"
  # bytes 16-23 of a PNG: width and height, 4 bytes each
  [ "$(od -An -tu1 -j16 -N8 "$icon" | tr -s ' ' | sed 's/^ //;s/ $//')" = \
    "0 0 $((size / 256)) $((size % 256)) 0 0 $((size / 256)) $((size % 256))" ] ||
    fail "$icon is not ${size}x${size}"
done
grep -q "<svg" "$root/share/icons/hicolor/scalable/apps/plenwick.svg" || fail "no scalable icon plenwick.svg"
echo "install_check: program, help, menu entry and icons are in place under $prefix"

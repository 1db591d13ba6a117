#!/bin/sh
# Installs a build folder (every component) into a scratch DESTDIR and checks
# the desktop integration with the desktop's own tools: the menu entry
# (desktop-file-validate), the AppStream data (appstreamcli validate-tree
# --no-net), the MIME type (update-mime-database: *.schl is
# application/x-plenwick-schedule, which the menu entry opens) and the manual
# pages (groff and man report no warnings). The menu entry runs the program
# by name under /usr and /usr/local and by its full path under any other
# prefix given at install time, and the tree holds no generated cache; a tree
# installed with --prefix is accepted by gio, which opens *.schl files with
# the entry.
# Usage: desktop_install_check.sh BUILD_DIR
set -eu
build=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
fail() { echo "desktop_install_check: $*" >&2; exit 1; }

DESTDIR="$dest/root" cmake --install "$build" > "$dest/install.log" 2>&1 ||
  { cat "$dest/install.log" >&2; fail "cmake --install failed"; }
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
root="$dest/root$prefix"
share="$root/share"

caches=$(find "$root" \( -name mime.cache -o -name mimeinfo.cache -o -name icon-theme.cache \) -print)
[ -z "$caches" ] || fail "the install wrote generated caches: $caches"

entry="$share/applications/plenwick.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate: $entry"
case $prefix in
  /usr | /usr/local) exec_line="Exec=plenwick --no-trace %f" ;;
  *) exec_line="Exec=\"$prefix/bin/plenwick\" --no-trace %f" ;;
esac
grep -qxF "$exec_line" "$entry" || fail "menu entry: Exec is not: $exec_line"
grep -qx "MimeType=application/x-plenwick-schedule;" "$entry" || fail "menu entry: no MimeType"
[ -x "$root/bin/plenwick-eval" ] || fail "no $prefix/bin/plenwick-eval"

appstreamcli validate-tree --no-net "$root" > "$dest/appstream.log" 2>&1 ||
  { cat "$dest/appstream.log" >&2; fail "appstreamcli validate-tree"; }
ls "$share"/metainfo/*.metainfo.xml > /dev/null 2>&1 || fail "no AppStream file in share/metainfo"

[ -f "$share/mime/packages/plenwick.xml" ] || fail "no share/mime/packages/plenwick.xml"
XDG_DATA_DIRS="$share" update-mime-database "$share/mime" 2> "$dest/mime.log" || { cat "$dest/mime.log" >&2; fail "update-mime-database"; }
[ ! -s "$dest/mime.log" ] || { cat "$dest/mime.log" >&2; fail "update-mime-database warned"; }
grep -q "^50:application/x-plenwick-schedule:\*\.schl$" "$share/mime/globs2" || fail "*.schl is not in the MIME globs"
[ -f "$share/mime/application/x-plenwick-schedule.xml" ] || fail "the MIME type was not installed"
update-desktop-database "$share/applications" || fail "update-desktop-database"
grep -qx "application/x-plenwick-schedule=plenwick.desktop;" "$share/applications/mimeinfo.cache" ||
  fail "the MIME type does not open with plenwick.desktop"

# Installed elsewhere with --prefix: the entry names that prefix's program,
# and gio (as the file manager asks it) opens *.schl files with it.
other="$dest/other prefix"
cmake --install "$build" --prefix "$other" > "$dest/install-other.log" 2>&1 ||
  { cat "$dest/install-other.log" >&2; fail "cmake --install --prefix failed"; }
grep -qxF "Exec=\"$other/bin/plenwick\" --no-trace %f" "$other/share/applications/plenwick.desktop" ||
  fail "menu entry under --prefix: $(grep ^Exec= "$other/share/applications/plenwick.desktop")"
update-mime-database "$other/share/mime" 2> /dev/null
update-desktop-database "$other/share/applications"
gio_answer=$(HOME="$dest/home" XDG_DATA_HOME="$dest/home/data" XDG_DATA_DIRS="$other/share" \
             XDG_CONFIG_HOME="$dest/home/config" gio mime application/x-plenwick-schedule 2>&1) || true
printf '%s\n' "$gio_answer" | grep -q 'Default application.*: plenwick.desktop' ||
  fail "gio does not open *.schl with the entry under --prefix: $gio_answer"

for page in plenwick plenwick-eval; do
  file="$share/man/man1/$page.1"
  [ -f "$file" ] || fail "no manual page $file"
  out=$(groff -ww -z -man "$file" 2>&1) && [ -z "$out" ] || fail "groff on $page.1: $out"
  out=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 > /dev/null) &&
    [ -z "$out" ] || fail "man --warnings on $page.1: $out"
done
echo "desktop_install_check: menu entry, AppStream data, MIME type and manual pages pass under $prefix"

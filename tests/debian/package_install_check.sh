#!/usr/bin/env bash
# The Debian package as a user meets it: installed with apt-get, it answers
# (plenwick --version names the package's version, plenwick-eval --help,
# man finds the manual, a .schl file is a schedule, which xdg-mime and gio
# open with Plenwick); it carries no generated cache; purged, it leaves no file behind.
#   package_install_check.sh DEB
# Needs root (or sudo without a prompt). A machine that has a plenwick
# package installed already is left alone: the check says so and passes.
set -euo pipefail
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
fail() { echo "package_install_check: $*" >&2; exit 1; }
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo -n)
if dpkg-query -W -f='${db:Status-Status}' plenwick 2>/dev/null | grep -qx installed; then
  echo "package_install_check: skipped: a plenwick package is installed on this machine already"
  exit 0
fi

work=$(mktemp -d)
cleanup() {
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q plenwick > /dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

version=$(dpkg-deb -f "$deb" Version)
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|; s|/$||' | grep -v '^/\?$' > "$work/files"
if grep -E '(mime\.cache|mimeinfo\.cache|icon-theme\.cache|/mime/(globs2?|magic|types|aliases|subclasses))$' "$work/files"; then
  fail "the package carries generated caches"
fi

"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "apt-get install $deb failed"; }

# A fresh user's view: no settings of the user running the check.
export HOME=$work/home
mkdir -p "$HOME"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_DATA_DIRS

[ "$(plenwick --version)" = "plenwick $version" ] || fail "plenwick --version says \"$(plenwick --version)\", the package is $version"
[ "$(command -v plenwick)" = /usr/bin/plenwick ] || fail "plenwick is not /usr/bin/plenwick"
plenwick-eval --help > "$work/help.txt" || fail "plenwick-eval --help failed"
grep -q '^usage: plenwick-eval' "$work/help.txt" || fail "plenwick-eval --help printed no usage"
[ "$(man -w plenwick)" = /usr/share/man/man1/plenwick.1.gz ] || fail "man -w plenwick: $(man -w plenwick 2>&1)"
man -w plenwick-eval > /dev/null || fail "no manual page for plenwick-eval"
default=$(xdg-mime query default application/x-plenwick-schedule)
[ "$default" = plenwick.desktop ] || fail "xdg-mime: *.schl files open with \"$default\""
printf '2026\nmap configuration\nBasic Element:\nBasic Relation:\n' > "$work/a.schl"
type=$(gio info -a standard::content-type "$work/a.schl" | sed -n 's/^ *standard::content-type: //p')
[ "$type" = application/x-plenwick-schedule ] || fail "gio takes a .schl file for \"$type\""
gio mime application/x-plenwick-schedule > "$work/gio.txt" 2>&1 || { cat "$work/gio.txt" >&2; fail "gio mime failed"; }
grep -q 'Default application.*: plenwick.desktop' "$work/gio.txt" || { cat "$work/gio.txt" >&2; fail "gio: no default application"; }

"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q plenwick > "$work/purge.log" 2>&1 ||
  { cat "$work/purge.log" >&2; fail "apt-get purge plenwick failed"; }
dpkg-query -W -f='${db:Status-Status}' plenwick 2>/dev/null | grep -q . &&
  [ "$(dpkg-query -W -f='${db:Status-Status}' plenwick)" != not-installed ] && fail "plenwick is still known to dpkg"
left=()
while IFS= read -r path; do
  [ -f "$path" ] || [ -L "$path" ] && left+=("$path")
done < "$work/files"
[ ${#left[@]} -eq 0 ] || fail "files left after purge: ${left[*]}"
for folder in /usr/share/plenwick /usr/share/doc/plenwick; do
  [ ! -e "$folder" ] || fail "$folder is left after purge"
done
echo "package_install_check: $(basename "$deb") installs, answers and purges cleanly"

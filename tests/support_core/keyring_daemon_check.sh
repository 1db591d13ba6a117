#!/usr/bin/env bash
# The keyring lookup against a real Secret Service: a private D-Bus session
# with its own gnome-keyring-daemon in a scratch home, filled with
# secret-tool as the README says, then the lookup tests of TEST_BINARY that
# wait for this environment (KeyringDaemon.*).
#   keyring_daemon_check.sh TEST_BINARY
set -euo pipefail
binary=$1

if [ "${PLENWICK_KEYRING_SESSION:-}" != yes ]; then
  PLENWICK_KEYRING_SESSION=yes exec timeout 120 dbus-run-session -- "$0" "$@"
fi

scratch=$(mktemp -d)
# The daemon lives on the private bus and ends with it.
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home XDG_DATA_HOME=$scratch/home/.local/share XDG_RUNTIME_DIR=$scratch/run
export XDG_CONFIG_HOME=$scratch/home/.config
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY

# A new login keyring, unlocked with a password of its own.
printf 'keyring-unlock' | gnome-keyring-daemon --unlock --components=secrets >"$scratch/daemon.env" 2>"$scratch/daemon.log"

password='pw with spaces, ünïcode'
printf '%s' "$password" |
  secret-tool store --label="Plenwick support" service plenwick-support account help@example.org
[ "$(secret-tool lookup service plenwick-support account help@example.org)" = "$password" ] ||
  { echo "keyring_daemon_check: secret-tool cannot read back the item" >&2; exit 1; }

PLENWICK_KEYRING_PASSWORD=$password ASAN_OPTIONS=detect_leaks=0 "$binary" --gtest_filter='KeyringDaemon.*'

#!/usr/bin/env bash
# Run inside dbus-run-session: unlocks a fresh login collection, then runs "$@".
set -euo pipefail
mkdir -p "${XDG_RUNTIME_DIR:?}" && chmod 700 "$XDG_RUNTIME_DIR"
mkdir -p "${XDG_DATA_HOME:?}"
# A password line on stdin is what makes the daemon create an unlocked login collection.
eval "$(printf '\n' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
"$@"

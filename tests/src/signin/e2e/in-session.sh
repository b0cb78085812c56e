#!/bin/sh
# Runs inside the test's keyring session: publishes the session bus address so that the test can
# reach the same Secret Service, waits until the test says go, then becomes the real program.
set -eu
printf '%s\n' "$DBUS_SESSION_BUS_ADDRESS" > "$VN_SIGNIN_BUS_FILE.tmp"
mv "$VN_SIGNIN_BUS_FILE.tmp" "$VN_SIGNIN_BUS_FILE"
while [ ! -e "$VN_SIGNIN_GO_FILE" ]; do sleep 0.02; done
exec "$VN_SIGNIN_PROGRAM" "$@"

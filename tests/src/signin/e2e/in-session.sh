#!/bin/sh
# Runs inside the test's keyring session: publishes the session bus address so that the test can
# reach the same Secret Service, waits until the test says go, then becomes the real program.
set -eu
printf '%s\n' "$DBUS_SESSION_BUS_ADDRESS" > "$VN_SIGNIN_BUS_FILE.tmp"
mv "$VN_SIGNIN_BUS_FILE.tmp" "$VN_SIGNIN_BUS_FILE"
# A test may give the program another bus (one that does not exist: the store is unreachable).
if [ -n "${VN_SIGNIN_PROGRAM_BUS:-}" ]; then
  DBUS_SESSION_BUS_ADDRESS=$VN_SIGNIN_PROGRAM_BUS
  export DBUS_SESSION_BUS_ADDRESS
fi
while [ ! -e "$VN_SIGNIN_GO_FILE" ]; do sleep 0.02; done
exec "$VN_SIGNIN_PROGRAM" "$@"

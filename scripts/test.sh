#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test.
# Labels: (none) plain unit tests; "keyring" inside a private D-Bus session with an
# unlocked gnome-keyring, one at a time since they share the one real entry; "e2e" the real
# program in a private namespace (each test makes its own).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
bash scripts/install-deps.sh
bash scripts/build.sh
BUILD_DIR="$ROOT/${VN_BUILD_DIR:-build}"
JOBS="$(nproc)"

cd "$BUILD_DIR"
PASSED=0
FAILED=0
SUMMARY="$(mktemp)"
trap 'rm -f "$SUMMARY"' EXIT
# Runs ctest (any arguments, optionally behind a wrapper) and adds its counts to the totals.
count() {
  local rc=0
  "$@" 2>&1 | tee "$SUMMARY" || rc=$?
  local line
  line="$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$SUMMARY" | tail -1 || true)"
  if [ -n "$line" ]; then
    local failed total
    failed="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")"
    total="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")"
    PASSED=$((PASSED + total - failed))
    FAILED=$((FAILED + failed))
  fi
  if [ "$rc" -ne 0 ]; then
    echo "$PASSED passed, $FAILED failed"
    exit "$rc"
  fi
}

count ctest --output-on-failure -j"$JOBS" -LE 'keyring|e2e'

if ctest -N -L keyring | grep -q 'Total Tests: [1-9]'; then
  KEYRING_HOME="$(mktemp -d)"
  trap 'rm -rf "$KEYRING_HOME" "$SUMMARY"' EXIT
  count env HOME="$KEYRING_HOME" XDG_DATA_HOME="$KEYRING_HOME/.local/share" \
    XDG_RUNTIME_DIR="$KEYRING_HOME/run" \
    dbus-run-session -- bash "$ROOT/scripts/with-keyring.sh" \
    ctest --output-on-failure -j1 -L keyring
fi

if ctest -N -L e2e | grep -q 'Total Tests: [1-9]'; then
  count ctest --output-on-failure -j4 -L e2e
fi

if [ -x "$ROOT/scripts/fuzz.sh" ]; then
  bash "$ROOT/scripts/fuzz.sh" "${VN_FUZZ_SECONDS:-30}"
fi

echo "tests: $PASSED passed, $FAILED failed"

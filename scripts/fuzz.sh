#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang and libc++ in build-fuzz/ (the project's C++
# standard needs clang 16 and its library here) and runs each for SECONDS
# (default 30), all at once. Exits non-zero when a target finds anything or fails to build.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
SECONDS_EACH="${1:-30}"
BUILD="$ROOT/${VN_FUZZ_BUILD_DIR:-build-fuzz}"
TARGETS=(record marker next_path)

# A build folder configured from another source folder (an older layout) is made anew.
if [ -f "$BUILD/CMakeCache.txt" ] && ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$ROOT" "$BUILD/CMakeCache.txt"; then
  rm -rf "$BUILD"
fi
mkdir -p "$BUILD"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVN_FUZZ=ON \
  -DVN_BUILD_TESTS=OFF -DVN_BUILD_BENCH=OFF -DCMAKE_C_COMPILER=clang-16 \
  -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_CXX_FLAGS=-stdlib=libc++ >"$BUILD/configure.log" 2>&1 \
  || { cat "$BUILD/configure.log" >&2; exit 1; }
cmake --build "$BUILD" --target "${TARGETS[@]/#/fuzz_}" >"$BUILD/build.log" 2>&1 \
  || { cat "$BUILD/build.log" >&2; exit 1; }

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
pids=()
for t in "${TARGETS[@]}"; do
  mkdir -p "$WORK/$t/corpus" "$WORK/$t/artifacts"
  cp "$ROOT/fuzz/corpus/$t/"* "$WORK/$t/corpus/" 2>/dev/null || true
  ( cd "$WORK/$t" && "$BUILD/fuzz/fuzz_$t" -max_total_time="$SECONDS_EACH" -timeout=10 \
      -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 -artifact_prefix="$WORK/$t/artifacts/" \
      corpus >"$WORK/$t/log" 2>&1 ) &
  pids+=($!)
done

failed=0
for i in "${!TARGETS[@]}"; do
  t="${TARGETS[$i]}"
  if wait "${pids[$i]}"; then rc=0; else rc=$?; fi
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$WORK/$t/log" | grep -o '[0-9]*$' || true)"
  if [ "$rc" -ne 0 ]; then
    failed=1
    echo "fuzz $t: FAILED (exit $rc)"
    tail -n 60 "$WORK/$t/log"
    for a in "$WORK/$t/artifacts/"*; do
      [ -e "$a" ] && { echo "input $(basename "$a") (base64):"; base64 "$a" | head -c 4000; echo; }
    done
  else
    echo "fuzz $t: ${runs:-?} executions in ${SECONDS_EACH} s, nothing found"
  fi
done
exit "$failed"

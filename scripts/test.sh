#!/usr/bin/env bash
# Builds and runs every test: the release build, then AddressSanitizer with
# UndefinedBehaviorSanitizer, then ThreadSanitizer (the presets of CMakePresets.json),
# then the fuzzers for a bounded time, then the static checks (scripts/lint.sh). Build
# folders go under build/ in the repository.
#
# KOBAL_WARNINGS_AS_ERRORS=1  every compiler warning fails the build (CI sets it)
# KOBAL_REQUIRE_ALL=1         every test that would skip fails instead (CI sets it)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
strict=()
[ "${KOBAL_WARNINGS_AS_ERRORS:-0}" = 1 ] && strict=(-DKOBAL_WARNINGS_AS_ERRORS=ON)

# Every test leaves the temporary folder as it found it: each suite runs with a fresh
# TMPDIR of its own, and anything left in it afterwards fails the suite.
run_suite() {
  local preset=$1; shift
  echo "=== $preset ==="
  cmake --preset "$preset" "${strict[@]}" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  local tmp status=0
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/kobal-$preset.XXXXXX")
  TMPDIR=$tmp "$@" ctest --preset "$preset" -j "$jobs" || status=$?
  if [ -n "$(ls -A "$tmp")" ]; then
    echo "the $preset tests left this in their temporary folder:" >&2
    ls -A "$tmp" >&2
    status=1
  fi
  rm -rf "$tmp"
  return "$status"
}

run_suite release
run_suite asan
# ThreadSanitizer's shadow memory does not fit the larger address randomisation of
# some kernels; the suite runs without randomisation instead of changing the
# machine's setting.
run_suite tsan setarch "$(uname -m)" -R

echo "=== fuzz ==="
bash scripts/fuzz.sh

# Last, so that a file out of format does not hide a failing test.
bash scripts/lint.sh

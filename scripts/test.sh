#!/usr/bin/env bash
# Builds and runs every test: the release build, then AddressSanitizer with
# UndefinedBehaviorSanitizer, then ThreadSanitizer (the presets of CMakePresets.json),
# then the fuzzers for a bounded time, then the static checks (scripts/lint.sh). Build
# folders go under build/ in the repository.
#
#   scripts/test.sh               every suite: release asan tsan fuzz lint
#   scripts/test.sh release lint  only those named (in the order above)
#
# Every suite runs even when one before it failed, so that one run shows every
# failure; the exit status is 1 when anything failed. The last line is the verdict
# over everything that ran, "N passed, N failed" and ", N skipped" when tests were
# skipped: each test case of the three ctest runs counts once, and a build that
# failed, the fuzzers and the static checks each count as one. The lines before it
# name what was skipped, and how to provide a missing JSON test suite.
#
# KOBAL_WARNINGS_AS_ERRORS=1  every compiler warning fails the build (CI sets it)
# KOBAL_REQUIRE_ALL=1         every test that would skip fails instead (CI sets it)
set -uo pipefail
cd "$(dirname "$0")/.."

suites=(release asan tsan fuzz lint)
if [ $# -gt 0 ]; then
  for name in "$@"; do
    [[ " ${suites[*]} " == *" $name "* ]] || { echo "no suite $name; there are: ${suites[*]}" >&2; exit 2; }
  done
  chosen=("$@")
else
  chosen=("${suites[@]}")
fi
selected() { [[ " ${chosen[*]} " == *" $1 "* ]]; }

passed=0 failed=0 skipped=0
notes=()  # one line each, printed before the verdict

# Prints the verdict: the notes, then the counts as the last line.
verdict() {
  echo "=== verdict ==="
  local note
  for note in "${notes[@]}"; do echo "$note"; done
  local line="$passed passed, $failed failed"
  [ "$skipped" -gt 0 ] && line+=", $skipped skipped"
  echo "$line"
}

# The value of attribute $1 of the <testsuite> element of ctest's JUnit file $2.
suite_attribute() {
  sed -n "s/^[[:space:]]*$1=\"\\([0-9]*\\)\".*/\\1/p" "$2" | head -n 1
}

# Adds the counts of ctest's JUnit file $2 of preset $1, and notes what was skipped.
count_ctest() {
  local preset=$1 junit=$2
  local tests failures skips disabled
  tests=$(suite_attribute tests "$junit")
  failures=$(suite_attribute failures "$junit")
  skips=$(suite_attribute skipped "$junit")
  disabled=$(suite_attribute disabled "$junit")
  if [ -z "$tests" ] || [ -z "$failures" ] || [ -z "$skips" ] || [ -z "$disabled" ]; then
    failed=$((failed + 1))
    notes+=("$preset: ctest wrote no results ($junit)")
    return
  fi
  passed=$((passed + tests - failures - skips - disabled))
  failed=$((failed + failures))
  skipped=$((skipped + skips + disabled))
  notes+=("$preset: $((tests - failures - skips - disabled)) passed, $failures failed, $((skips + disabled)) skipped")
  local name
  while read -r name; do
    notes+=("  skipped: $name")
  done < <(sed -n 's/^[[:space:]]*<testcase name="\([^"]*\)".* status="\(notrun\|disabled\)">$/\1/p' "$junit")
  # The JSON test suite comes from outside the repository: say where it was looked for.
  local folder
  folder=$(sed -n 's/^KOBAL_JSON_TEST_SUITE:[A-Z]*=//p' "build/$preset/CMakeCache.txt" 2>/dev/null)
  if [ -n "$folder" ] && [ ! -d "$folder" ] &&
    grep -q '<testcase name="checks_test\.JsonTestSuite\.[^"]*".* status="\(notrun\|fail\)">$' "$junit"; then
    notes+=("  the JSON test suite did not run: there is no folder $folder"
      "  provide it: put the suite's test_parsing folder there, or name it with"
      "    cmake --preset $preset -DKOBAL_JSON_TEST_SUITE=FOLDER")
  fi
}

# Notes a failure that is not a test case's: a build, a step that did not run.
count_failure() {
  failed=$((failed + 1))
  notes+=("$1")
}

if ! bash scripts/install-deps.sh; then
  count_failure "scripts/install-deps.sh failed: nothing was built"
  verdict
  exit 1
fi

jobs=$(nproc)
strict=()
[ "${KOBAL_WARNINGS_AS_ERRORS:-0}" = 1 ] && strict=(-DKOBAL_WARNINGS_AS_ERRORS=ON)

run_suite() {
  local preset=$1; shift
  selected "$preset" || return 0
  echo "=== $preset ==="
  if ! cmake --preset "$preset" "${strict[@]}" >/dev/null || ! cmake --build --preset "$preset" -j "$jobs"; then
    count_failure "$preset: the build failed; its tests did not run"
    return
  fi
  local junit="$PWD/build/$preset/Testing/results.xml"
  rm -f "$junit"
  local status=0 tmp
  # Every test leaves the temporary folder as it found it: each suite gets a fresh one.
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/kobal-$preset.XXXXXX")
  # Open to every user, as /tmp is: some tests run a step as another user.
  chmod 1777 "$tmp"
  TMPDIR=$tmp "$@" ctest --preset "$preset" -j "$jobs" --output-junit "$junit" || status=$?
  if [ -n "$(ls -A "$tmp")" ]; then
    count_failure "$preset: the tests left this in their temporary folder: $(ls -A "$tmp" | tr '\n' ' ')"
  fi
  rm -rf "$tmp"
  if [ ! -f "$junit" ]; then
    count_failure "$preset: ctest ended with status $status and wrote no results"
    return
  fi
  local failed_before=$failed
  count_ctest "$preset" "$junit"
  if [ "$status" -ne 0 ] && [ "$failed" -eq "$failed_before" ]; then
    count_failure "$preset: ctest ended with status $status"
  fi
}

run_step() {
  local name=$1; shift
  selected "$name" || return 0
  if "$@"; then
    passed=$((passed + 1))
    notes+=("$name: passed")
  else
    count_failure "$name: failed"
  fi
}

run_suite release
run_suite asan
# ThreadSanitizer's shadow memory does not fit the larger address randomisation of
# some kernels; the suite runs without randomisation instead of changing the
# machine's setting.
run_suite tsan setarch "$(uname -m)" -R

selected fuzz && echo "=== fuzz ==="
run_step fuzz bash scripts/fuzz.sh

# Last: the tests' results come first.
run_step lint bash scripts/lint.sh

verdict
[ "$failed" -eq 0 ]

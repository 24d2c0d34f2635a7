#!/usr/bin/env bash
# Builds the libFuzzer targets of the validators and of the JSON reader (against
# simdjson) with clang (the fuzz preset: AddressSanitizer and UndefinedBehaviorSanitizer
# on) and runs each one for a bounded time, starting from the committed seed corpus. Fails when a target crashes, leaks or trips a sanitizer;
# the input that did it is kept in the build folder's fuzz-artifacts/.
#
# KOBAL_FUZZ_SECONDS  time per target in seconds (default 60)
# KOBAL_FUZZ_BUILD    build folder (default: build/fuzz in the source tree)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KOBAL_FUZZ_BUILD:-$root/build/fuzz}"
seconds="${KOBAL_FUZZ_SECONDS:-60}"
seeds="$root/tests/plugin/checks/fuzz/corpus"

(cd "$root" && cmake --preset fuzz -B "$build" >/dev/null)
ninja -C "$build" fuzz_control fuzz_speech fuzz_json

mkdir -p "$build/fuzz-artifacts"
for target in control speech json; do
  # New inputs go to a corpus in the build folder; the committed seeds stay as they are.
  corpus="$build/fuzz-corpus/$target"
  mkdir -p "$corpus"
  echo "fuzzing $target for ${seconds}s"
  "$build/tests/plugin/checks/fuzz/fuzz_$target" \
    -max_total_time="$seconds" \
    -max_len=17000 \
    -detect_leaks=1 \
    -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-artifacts/$target-" \
    "$corpus" "$seeds/$target"
done
echo "fuzzing found nothing"

#!/usr/bin/env bash
# Builds the validators' libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each one for a bounded time, starting from
# the committed seed corpus. Fails when a target crashes, leaks or trips a sanitizer;
# the input that did it is kept in the build folder's fuzz-artifacts/.
#
# KOBAL_FUZZ_SECONDS  time per target in seconds (default 60)
# KOBAL_FUZZ_BUILD    build folder (default: build/fuzz in the source tree)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KOBAL_FUZZ_BUILD:-$root/build/fuzz}"
seconds="${KOBAL_FUZZ_SECONDS:-60}"
seeds="$root/tests/checks/fuzz/corpus"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKOBAL_BUILD_FUZZERS=ON \
  -DKOBAL_BUILD_BENCHMARKS=OFF \
  -DKOBAL_SANITIZE=address \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
ninja -C "$build" fuzz_control fuzz_speech

mkdir -p "$build/fuzz-artifacts"
for target in control speech; do
  # New inputs go to a corpus in the build folder; the committed seeds stay as they are.
  corpus="$build/fuzz-corpus/$target"
  mkdir -p "$corpus"
  echo "fuzzing $target for ${seconds}s"
  "$build/tests/checks/fuzz/fuzz_$target" \
    -max_total_time="$seconds" \
    -max_len=17000 \
    -detect_leaks=1 \
    -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-artifacts/$target-" \
    "$corpus" "$seeds/$target"
done
echo "fuzzing found nothing"

#!/usr/bin/env bash
# Builds the release build with its benchmarks and runs them, each with short,
# sensible arguments, printing Google Benchmark's table with the counters (ratios,
# rates) in columns. Name benchmarks to run only those, for example
#   scripts/bench.sh checks_bench frame_path_bench
# and pass further Google Benchmark flags in KOBAL_BENCH_ARGS, for example
#   KOBAL_BENCH_ARGS='--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true'
# Debian's Google Benchmark prints "***WARNING*** Library was built as DEBUG": that is
# the distribution's build of the library, not of these benchmarks, which are built
# optimised.
set -euo pipefail
repository=$(cd "$(dirname "$0")/.." && pwd)
bash "$repository/scripts/install-deps.sh"
build="$repository/build/release"
cmake -S "$repository" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOBAL_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

# Google Benchmark programs in the build, and Python scripts (which it cannot time)
# in the source tree, run against the build.
mapfile -t all < <({ find "$build/bench" -type f -name '*_bench' -perm -u+x
  find "$repository/bench" -type f -name '*_bench.py'; } | sort)
selected=()
if [ $# -eq 0 ]; then
  selected=("${all[@]}")
else
  for name in "$@"; do
    match=$(printf '%s\n' "${all[@]}" | grep -E "/$name(\.py)?\$" || true)
    [ -n "$match" ] || { echo "no benchmark named $name; there are: $(basename -s .py -a "${all[@]}" | tr '\n' ' ')" >&2; exit 2; }
    selected+=("$match")
  done
fi

read -r -a extra <<<"${KOBAL_BENCH_ARGS:-}"
for program in "${selected[@]}"; do
  echo "=== $(basename -s .py "$program") ==="
  case "$program" in
    # The distribution's interpreter, with its numpy; Google Benchmark's flags are not its.
    *.py) /usr/bin/python3 "$program" --build "$build" ;;
    *) "$program" --benchmark_min_time=0.2 --benchmark_counters_tabular=true "${extra[@]}" ;;
  esac
done

#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, Release with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (60 by default), or
# only the named target: tools/run-fuzz.sh [SECONDS] [calls|state|values|paths].
# New inputs are kept in build/release-asan/tests/fuzz/corpus/<target>; an
# input that fails is written next to it as <target>-crash-... and stops the
# script.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
only=${2:-}
command -v clang++ >/dev/null || { echo "clang++ is needed for libFuzzer" >&2; exit 1; }
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
jobs=$(nproc)

cmake -S . -B build/release-asan "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
  -DTAVRO_SANITIZE=address,undefined -DTAVRO_BUILD_FUZZ=ON -DTAVRO_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build/release-asan -j"$jobs" --target tavro_fuzz_calls tavro_fuzz_state tavro_fuzz_values tavro_fuzz_paths

for target in calls state values paths; do
  [ -n "$only" ] && [ "$only" != "$target" ] && continue
  work=build/release-asan/tests/fuzz/corpus/$target
  mkdir -p "$work"
  echo "== fuzz $target for ${seconds}s =="
  build/release-asan/tests/fuzz/tavro_fuzz_$target -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build/release-asan/tests/fuzz/$target-" "$work" "tests/fuzz/corpus/$target"
done

#!/usr/bin/env bash
# Builds and runs every test, four ways:
#  1. Debug with AddressSanitizer and UndefinedBehaviorSanitizer: all tests.
#  2. ThreadSanitizer: the tests that start threads (label "threaded").
#  3. Release with clang: all tests, with debug assertions compiled out,
#     interprocedural optimisation, and the lock annotations checked
#     (-Wthread-safety, an error like every warning).
#  4. Release with clang, AddressSanitizer and UndefinedBehaviorSanitizer:
#     all tests (the refusals of release builds under the sanitizers) and each
#     libFuzzer target for a few seconds from its seed corpus.
# Any failing test or sanitizer report fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${TAVRO_JOBS:-$(nproc)}
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
common=("${generator[@]}" -DTAVRO_WERROR=ON -DTAVRO_BUILD_BENCH=ON)

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

echo "== Debug, address and undefined-behaviour sanitizers (g++) =="
cmake -S . -B build/asan "${common[@]}" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ \
  -DTAVRO_SANITIZE=address,undefined
cmake --build build/asan -j"$jobs"
ctest --test-dir build/asan --output-on-failure -j"$jobs"

echo "== Installed package: the example host built against it with find_package =="
rm -rf build/install build/consumer
cmake --install build/asan --prefix build/install >/dev/null
cmake -S examples -B build/consumer "${generator[@]}" -DCMAKE_PREFIX_PATH="$PWD/build/install" \
  -DCMAKE_CXX_COMPILER=g++ -DCMAKE_CXX_FLAGS=-fsanitize=address,undefined
cmake --build build/consumer -j"$jobs"
./build/consumer/tavro_example build/consumer/tavro_example.ppm >/dev/null
if command -v pkg-config >/dev/null; then
  PKG_CONFIG_PATH="$PWD/build/install/lib/pkgconfig" pkg-config --exists --print-errors tavro
else
  echo "(pkg-config is not installed: the .pc file is not checked)"
fi

echo "== Thread sanitizer, threaded tests (g++) =="
cmake -S . -B build/tsan "${common[@]}" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ \
  -DTAVRO_SANITIZE=thread -DTAVRO_BUILD_EXAMPLES=OFF
cmake --build build/tsan -j"$jobs"
ctest --test-dir build/tsan --output-on-failure -j"$jobs" -L threaded

if command -v clang++ >/dev/null; then
  echo "== Release (clang++), lock annotations checked =="
  cmake -S . -B build/release-clang "${common[@]}" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
    -DTAVRO_THREAD_SAFETY=ON
  cmake --build build/release-clang -j"$jobs"
  ctest --test-dir build/release-clang --output-on-failure -j"$jobs"

  echo "== Release (clang++), address and undefined-behaviour sanitizers, fuzz targets =="
  cmake -S . -B build/release-asan "${generator[@]}" -DTAVRO_WERROR=ON -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER=clang++ -DTAVRO_SANITIZE=address,undefined -DTAVRO_BUILD_FUZZ=ON \
    -DTAVRO_BUILD_EXAMPLES=OFF -DTAVRO_BUILD_BENCH=OFF
  cmake --build build/release-asan -j"$jobs"
  ctest --test-dir build/release-asan --output-on-failure -j"$jobs"
else
  echo "== Release (clang++) and fuzz targets skipped: clang++ is not installed (.ci/run installs it) =="
fi

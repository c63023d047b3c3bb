#!/usr/bin/env bash
# Builds the library and the example host, then runs the host. The picture it
# makes is written to build/example/tavro_example.ppm.
set -euo pipefail
cd "$(dirname "$0")/.."
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S . -B build/example "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DTAVRO_BUILD_TESTS=OFF
cmake --build build/example --target tavro_example -j"$(nproc)"
./build/example/examples/tavro_example build/example/tavro_example.ppm

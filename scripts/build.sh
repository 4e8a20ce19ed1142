#!/usr/bin/env bash
# Configures and builds into build/ (or $TUNELIX_BUILD_DIR). With --programs it builds only
# what `cmake --install` lays out (the programs and the empty catalogue), not the tests and
# benchmarks; other arguments go to cmake's configure step.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TUNELIX_BUILD_DIR:-$here/build}
targets=()
if [ "${1:-}" = --programs ]; then
  shift
  targets=(--target tunelix kelvox tunelix-get tunelix-publish tunelix-mkdb program_folder)
fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)" "${targets[@]}"

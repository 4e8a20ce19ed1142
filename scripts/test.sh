#!/usr/bin/env bash
# Sets up, builds and runs every test. Each test's time goes into build/test-results.xml
# (JUnit); the slowest are listed at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
# Warnings fail the build here: they stay at zero.
"$here/scripts/build.sh" -DTUNELIX_WERROR=ON
build=${TUNELIX_BUILD_DIR:-$here/build}
export QT_QPA_PLATFORM=offscreen TUNELIX_AUDIO_OUTPUT=silent
status=0
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 300 \
  --output-junit "$build/test-results.xml" || status=$?
python3 "$here/scripts/slowest-tests.py" "$build/test-results.xml" 15 || true
exit "$status"

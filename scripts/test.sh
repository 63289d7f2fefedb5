#!/usr/bin/env bash
# Installs what the tests need, builds Quillet and runs every test. Tests that
# need a desktop start their own: a private sound server with a null sink,
# Xvfb with a session bus and the accessibility bus, and a window manager.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" --test
build=${BUILD_DIR:-$top/build}
BUILD_DIR=$build "$top/scripts/build.sh"
jobs=$(nproc 2>/dev/null || echo 2)
# Desktop tests bring up servers of their own; a few at a time is plenty.
(( jobs > 8 )) && jobs=8
(cd "$build" && ctest --output-on-failure --timeout 300 -j "$jobs")

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer, and
# the fuzzing targets' short runs. On a small machine the sanitizer build
# leaves out the desktop pieces, whose plain tests ran above, so that the
# whole run stays well within a quarter of an hour.
if (( $(nproc 2>/dev/null || echo 2) >= 6 )); then
  "$top/scripts/test-sanitizers.sh"
else
  "$top/scripts/test-sanitizers.sh" --logic-only
fi

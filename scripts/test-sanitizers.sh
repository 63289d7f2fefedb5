#!/usr/bin/env bash
# The test suite under the sanitizers, and the fuzzing targets' short runs.
#
#   scripts/test-sanitizers.sh [--tsan] [--no-fuzz] [--no-asan] [--logic-only]
#
# --logic-only builds the sanitizer suite without the desktop back-end and the
# Qt forms: the logic, the store, the instance link and the simulated desktop.
# The test command uses it on small machines, where the full sanitizer build
# alone would take most of the time the suite may have.
# - build-asan/: GCC with AddressSanitizer and UndefinedBehaviorSanitizer; the
#   test suite runs in it (every test but the benchmarks).
# - build-fuzz/: clang with the fuzzing targets (fuzz/); each runs a fixed
#   number of inputs over its seeds and regression inputs (ctest label fuzz).
# - build-tsan/ (with --tsan): ThreadSanitizer, for the parts that use threads:
#   the sound player, the watch's hand-off to the loop, the instance link, and
#   the real program's start and end, with its module loaders and start-up
#   workers (labels sound, watch, qllink, soak, faults, app). A report makes
#   the program end with status 66, which the app tests see.
#
# Folders are taken from ASAN_BUILD_DIR, FUZZ_BUILD_DIR and TSAN_BUILD_DIR
# (defaults build-asan, build-fuzz, build-tsan in the source tree).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
asan=${ASAN_BUILD_DIR:-$top/build-asan}
fuzz=${FUZZ_BUILD_DIR:-$top/build-fuzz}
tsan=${TSAN_BUILD_DIR:-$top/build-tsan}
run_asan=1 run_fuzz=1 run_tsan=0 desktop=ON
for arg in "$@"; do
  case "$arg" in
    --tsan) run_tsan=1 ;;
    --no-fuzz) run_fuzz=0 ;;
    --no-asan) run_asan=0 ;;
    --logic-only) desktop=OFF ;;
    -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
    *) echo "test-sanitizers.sh: unknown argument $arg" >&2; exit 2 ;;
  esac
done

"$top/scripts/install-deps.sh" --test
jobs=$(nproc 2>/dev/null || echo 2)
(( jobs > 8 )) && jobs=8

# Leaks inside the system libraries the desktop pieces load (font and
# accessibility caches kept for the life of the process) are theirs, not ours;
# a leak with one of our frames above them is still reported.
supp_dir=$(mktemp -d "${TMPDIR:-/tmp}/quillet-sanitizers.XXXXXX")
trap 'rm -rf "$supp_dir"' EXIT
cat >"$supp_dir/lsan.supp" <<'EOF'
leak:libfontconfig.so
leak:libdbus-1.so
leak:libglib-2.0.so
leak:libgobject-2.0.so
leak:libatspi.so
leak:libQt6Gui.so
leak:libQt6Widgets.so
leak:libQt6Core.so
leak:libEGL_mesa.so
leak:libxkbcommon.so
EOF
# Qt and libdbus are not built with ThreadSanitizer: it cannot see their own
# locking, so what it reports inside them (and the lock order libdbus keeps
# on one thread) is noise. Our own calls handed to Qt's event loop from a
# worker are made known to it (qt_event_loop.cpp). Qt 5 is there for the
# watch's Qt 5 test program.
cat >"$supp_dir/tsan.supp" <<'EOF'
race:libQt5Core.so
race:libQt6Core.so
race:libQt6Gui.so
race:libQt6Widgets.so
race:libQt6DBus.so
race:libQt6XcbQpa.so
race:libdbus-1.so
deadlock:libdbus-1.so
race:libglib-2.0.so
deadlock:libglib-2.0.so
EOF
# The Wayland tests run their programs as an unprivileged user, who must be
# able to read the suppressions too; they hold nothing private.
chmod 755 "$supp_dir"
chmod 644 "$supp_dir"/*.supp
export LSAN_OPTIONS="suppressions=$supp_dir/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="suppressions=$supp_dir/tsan.supp:second_deadlock_stack=1"

# sounds_e2e paces the real program with fixed sleeps (the dialog's focus
# reaching the watch in 1.5 s), which a program slowed by a sanitizer misses;
# it runs in the plain suite until it waits for the watch instead (on either
# sound server).
skip_timed='^sounds_e2e(_pipewire)?$'

status=0
step() {
  local name=$1
  shift
  local start=$SECONDS
  echo "== $name"
  if ! "$@"; then
    echo "== $name FAILED" >&2
    status=1
  fi
  echo "== $name took $((SECONDS - start)) s"
}

if (( run_asan )); then
  step "asan build" bash -c "cmake -S '$top' -B '$asan' -G Ninja -DQUILLET_SANITIZE=address,undefined \
    -DQUILLET_BUILD_BENCH=OFF -DQUILLET_BUILD_DESKTOP=$desktop >/dev/null && cmake --build '$asan' -j $jobs"
  step "asan tests" bash -c "cd '$asan' && ctest --output-on-failure --timeout 300 -j $jobs -E '$skip_timed'"
fi

if (( run_fuzz )); then
  step "fuzz build" bash -c "cmake -S '$top' -B '$fuzz' -G Ninja -DQUILLET_BUILD_FUZZ=ON \
    -DQUILLET_SANITIZE=address,undefined -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DQUILLET_BUILD_TESTS=OFF -DQUILLET_BUILD_BENCH=OFF >/dev/null && \
    cmake --build '$fuzz' -j $jobs --target quillet_fuzzers"
  step "fuzz smoke runs" bash -c "cd '$fuzz/fuzz' && ctest --output-on-failure -L fuzz -j $jobs"
fi

if (( run_tsan )); then
  step "tsan build" bash -c "cmake -S '$top' -B '$tsan' -G Ninja -DQUILLET_SANITIZE=thread \
    -DQUILLET_BUILD_BENCH=OFF >/dev/null && cmake --build '$tsan' -j $jobs"
  step "tsan tests" bash -c "cd '$tsan' && ctest --output-on-failure --timeout 300 -j $jobs -L 'sound|watch|qllink|soak|faults|app' -E '$skip_timed'"
fi

exit $status

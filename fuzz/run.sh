#!/usr/bin/env bash
# Runs one fuzzing target of the fuzz build over its seeds.
#
#   fuzz/run.sh [--build DIR] TARGET SECONDS     fuzz for SECONDS, keeping what it finds
#   fuzz/run.sh [--build DIR] --runs N TARGET    N inputs from a fresh corpus (the test run)
#
# DIR is the fuzz build (default: build-fuzz beside the source tree). Inputs
# that crash are written to DIR/fuzz/artifacts/; see fuzz/README.md.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
build=${QUILLET_FUZZ_BUILD:-$top/../build-fuzz}
runs=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
    *) break ;;
  esac
done
target=${1:?usage: fuzz/run.sh [--build DIR] TARGET SECONDS | --runs N TARGET}
seconds=${2:-}
[[ -n "$runs" || -n "$seconds" ]] || { echo "fuzz/run.sh: give SECONDS or --runs N" >&2; exit 2; }

# Each target's seeds: the project's own test files of its kind.
case "$target" in
  profile_fuzzer|config_lists_fuzzer) seeds=(tests/profile/data fuzz/seeds/profile) ;;
  trace_fuzzer) seeds=(tests/watch/data fuzz/seeds/trace) ;;
  sound_file_fuzzer) seeds=(fuzz/seeds/sound) ;;
  *) echo "fuzz/run.sh: no target $target" >&2; exit 2 ;;
esac
dirs=()
for s in "${seeds[@]}" "fuzz/regressions/$target"; do
  [[ -d "$top/$s" ]] && dirs+=("$top/$s")
done

binary=$build/bin/$target
[[ -x "$binary" ]] || { echo "fuzz/run.sh: $binary is not built (cmake --build $build --target quillet_fuzzers)" >&2; exit 2; }
artifacts=$build/fuzz/artifacts
mkdir -p "$artifacts"

# Leaks count as failures; the store and the decoder must not lose memory on
# any input.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
common=(-timeout=10 -rss_limit_mb=2048 -max_len=16384 "-artifact_prefix=$artifacts/$target-" -print_final_stats=1)

if [[ -n "$runs" ]]; then
  # A fresh corpus each time, so that the test run does the same work every time.
  corpus=$(mktemp -d "${TMPDIR:-/tmp}/quillet-fuzz-corpus.XXXXXX")
  trap 'rm -rf "$corpus"' EXIT
  "$binary" "${common[@]}" -runs="$runs" "$corpus" "${dirs[@]}"
else
  corpus=$build/fuzz/corpus/$target
  mkdir -p "$corpus"
  "$binary" "${common[@]}" -max_total_time="$seconds" "$corpus" "${dirs[@]}"
fi

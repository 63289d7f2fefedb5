#!/usr/bin/env bash
# Installs what Quillet needs, builds it and starts it on this desktop.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
BUILD_DIR=${BUILD_DIR:-$top/build} "$top/scripts/build.sh" -DQUILLET_BUILD_TESTS=OFF -DQUILLET_BUILD_BENCH=OFF
exec "${BUILD_DIR:-$top/build}/bin/quillet" "$@"

#!/usr/bin/env bash
# Installs what is missing, builds, writes the demo configuration and database when absent, and
# starts the program on them. Extra arguments are passed to the program (e.g. -v, -upd file).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing "${BUILD_PACKAGES[@]}"
# Only what runs here: the program and the demo tool (the tests need GoogleTest, which only the
# test command installs; the benchmarks are built by hand).
BUILD_TARGETS=(zuvoechange zuvomakedemo)
build "$ROOT/build" RelWithDebInfo -DBUILD_TESTING=OFF

DEMO="$ROOT/demo"
"$ROOT/scripts/make-demo.sh" "$DEMO"

export VELMORA_REGISTRY="$DEMO/velmora.reg"
exec "$ROOT/build/zuvoechange" "$@"

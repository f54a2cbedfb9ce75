#!/usr/bin/env bash
# Installs what is missing, builds, writes the demo configuration and database when absent, and
# starts the program on them. Extra arguments are passed to the program (e.g. -v, -upd file).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing "${BUILD_PACKAGES[@]}"
# The tests need GoogleTest, which only the test command installs.
build "$ROOT/build" RelWithDebInfo -DBUILD_TESTING=OFF

DEMO="$ROOT/demo"
"$ROOT/scripts/make-demo.sh" "$DEMO"

export VELMORA_REGISTRY="$DEMO/velmora.reg"
exec "$ROOT/build/zuvoechange" "$@"

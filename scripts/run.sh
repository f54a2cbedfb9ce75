#!/usr/bin/env bash
# Installs what is missing, builds, writes the demo configuration and database when absent, and
# starts the program on them. Extra arguments are passed to the program (e.g. -v, -upd file).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing "${BUILD_PACKAGES[@]}"
build "$ROOT/build" RelWithDebInfo

DEMO="$ROOT/demo"
"$ROOT/scripts/make-demo.sh" "$DEMO"

export VELMORA_REGISTRY="$DEMO/velmora.reg"
exec "$ROOT/build/zuvoechange" "$@"

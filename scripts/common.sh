# Shared by run.sh and test.sh: install what is missing, build.
# shellcheck shell=bash

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-private-dev firebird-dev libmariadb-dev
                firebird3.0-server-core firebird3.0-utils libpugixml-dev
                qt6-translations-l10n)
TEST_PACKAGES=(googletest libgtest-dev mariadb-server mariadb-client firebird3.0-server clang)

install_missing() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "== installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# build <dir> <build type> [extra cmake args...]: every target, or only those that BUILD_TARGETS
# (an array) names.
BUILD_TARGETS=()
build() {
  local dir="$1" type="$2"
  shift 2
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
  if [ ${#BUILD_TARGETS[@]} -gt 0 ]; then
    cmake --build "$dir" --parallel "$(nproc)" --target "${BUILD_TARGETS[@]}"
  else
    cmake --build "$dir" --parallel "$(nproc)"
  fi
}

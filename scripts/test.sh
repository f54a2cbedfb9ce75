#!/usr/bin/env bash
# Installs what is missing, builds (normal and sanitizer builds), starts a private MariaDB server,
# prepares the Firebird test template, and runs every test. Exits non-zero when any test fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

WORK="$(mktemp -d /tmp/zuvo-test.XXXXXX)"
MYSQL_PID=""
cleanup() {
  if [ -n "$MYSQL_PID" ] && kill -0 "$MYSQL_PID" 2>/dev/null; then
    mariadb-admin --no-defaults -S "$WORK/mysql.sock" -uroot shutdown >/dev/null 2>&1 || kill "$MYSQL_PID" || true
    wait "$MYSQL_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

echo "== build"
build "$ROOT/build" RelWithDebInfo -DBUILD_TESTING=ON
echo "== build with AddressSanitizer and UndefinedBehaviorSanitizer"
build "$ROOT/build-asan" Debug -DZUVO_SANITIZE=ON -DBUILD_TESTING=ON

echo "== MariaDB test server"
free_port() {
  local p
  for _ in $(seq 1 200); do
    p=$(( 20000 + RANDOM % 30000 ))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return 0; fi
  done
  return 1
}
PORT="$(free_port)"
mkdir -p "$WORK/mysql"
mariadb-install-db --no-defaults --datadir="$WORK/mysql" --user=root \
  --auth-root-authentication-method=normal >"$WORK/install-db.log" 2>&1 \
  || { cat "$WORK/install-db.log"; exit 1; }
mariadbd --no-defaults --datadir="$WORK/mysql" --socket="$WORK/mysql.sock" --port="$PORT" \
  --bind-address=127.0.0.1 --user=root --character-set-server=utf8mb4 --innodb-flush-log-at-trx-commit=2 \
  --max-connections=500 --log-error="$WORK/mysqld.err" &
MYSQL_PID=$!
for _ in $(seq 1 100); do
  mariadb-admin --no-defaults -S "$WORK/mysql.sock" -uroot ping >/dev/null 2>&1 && break
  kill -0 "$MYSQL_PID" 2>/dev/null || { cat "$WORK/mysqld.err"; exit 1; }
  sleep 0.2
done
mariadb-admin --no-defaults -S "$WORK/mysql.sock" -uroot ping >/dev/null
export ZUVO_TEST_MYSQL_HOST=127.0.0.1 ZUVO_TEST_MYSQL_PORT="$PORT" ZUVO_TEST_MYSQL_SOCKET="$WORK/mysql.sock"

echo "== Firebird test template"
export ZUVO_TEST_FB_TEMPLATE="$WORK/template.fdb"
printf "SET SQL DIALECT 3;\nCREATE DATABASE '%s' USER 'SYSDBA' PASSWORD 'masterkey' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;\nCOMMIT;\nQUIT;\n" \
  "$ZUVO_TEST_FB_TEMPLATE" | isql-fb -q
gfix -write async "$ZUVO_TEST_FB_TEMPLATE" -user SYSDBA

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$WORK/xdg"; mkdir -p "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
# intercept_tls_get_addr=0: LeakSanitizer's end-of-run scan otherwise crashes now and then ("Tracer
# caught signal 11") on the thread-local storage of the embedded Firebird engine, which is loaded
# at run time; whether it does depends on the memory layout (it failed every time from some
# checkout folders and never from others).
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

status=0
echo "== tests"
ctest --test-dir "$ROOT/build" --output-on-failure -j "$(nproc)" || status=1
echo "== tests (sanitizers)"
ctest --test-dir "$ROOT/build-asan" --output-on-failure -j "$(nproc)" || status=1

if [ "$status" -ne 0 ]; then echo "== SOME TESTS FAILED"; else echo "== all tests passed"; fi
exit "$status"

#!/usr/bin/env bash
# Installs what is missing, builds (normal and sanitizer builds), starts private MariaDB servers
# and a private Firebird server, prepares the Firebird test template, and runs every test. Exits
# non-zero when any test fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

WORK="$(mktemp -d /tmp/zuvo-test.XXXXXX)"
SERVER_PIDS=()
cleanup() {
  local pid
  for pid in "${SERVER_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$WORK"
}
trap cleanup EXIT

echo "== build"
build "$ROOT/build" RelWithDebInfo -DBUILD_TESTING=ON
echo "== build with AddressSanitizer and UndefinedBehaviorSanitizer"
build "$ROOT/build-asan" Debug -DZUVO_SANITIZE=ON -DBUILD_TESTING=ON

echo "== MariaDB test servers"
free_port() {
  local p
  for _ in $(seq 1 200); do
    p=$(( 20000 + RANDOM % 30000 ))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return 0; fi
  done
  return 1
}
# start_server <name> <port> [options for both mariadb-install-db and mariadbd...]: a private
# server in $WORK/<name>, its socket $WORK/<name>.sock; its pid is appended to SERVER_PIDS.
start_server() {
  local name="$1" port="$2"
  shift 2
  mkdir -p "$WORK/$name"
  mariadb-install-db --no-defaults --datadir="$WORK/$name" --user=root \
    --auth-root-authentication-method=normal "$@" >"$WORK/$name-install.log" 2>&1 \
    || { cat "$WORK/$name-install.log"; exit 1; }
  mariadbd --no-defaults --datadir="$WORK/$name" --socket="$WORK/$name.sock" --port="$port" \
    --bind-address=127.0.0.1 --user=root --character-set-server=utf8mb4 \
    --innodb-flush-log-at-trx-commit=2 --max-connections=500 --log-error="$WORK/$name.err" "$@" &
  local pid=$!
  SERVER_PIDS+=("$pid")
  for _ in $(seq 1 100); do
    mariadb-admin --no-defaults -S "$WORK/$name.sock" -uroot ping >/dev/null 2>&1 && break
    kill -0 "$pid" 2>/dev/null || { cat "$WORK/$name.err"; exit 1; }
    sleep 0.2
  done
  mariadb-admin --no-defaults -S "$WORK/$name.sock" -uroot ping >/dev/null
}
# The server every MariaDB test meets: Debian's stock settings, as a practice installs it (table
# names case-sensitive, utf8mb4 by default).
PORT="$(free_port)"
start_server mysql "$PORT"
export ZUVO_TEST_MYSQL_HOST=127.0.0.1 ZUVO_TEST_MYSQL_PORT="$PORT" ZUVO_TEST_MYSQL_SOCKET="$WORK/mysql.sock"
# A second, small one that finds table names whatever their case (lower_case_table_names=1, as a
# server that serves a database brought from Windows must run), for the suites about table names.
LC1_PORT="$(free_port)"
while [ "$LC1_PORT" = "$PORT" ]; do LC1_PORT="$(free_port)"; done
start_server mysql-lc1 "$LC1_PORT" --lower-case-table-names=1 --innodb-buffer-pool-size=32M
export ZUVO_TEST_MYSQL_LC1_HOST=127.0.0.1 ZUVO_TEST_MYSQL_LC1_PORT="$LC1_PORT"

echo "== Firebird test server"
# A private server of Debian's Firebird package, for the tests where several programs work on one
# database at once (the embedded engine lets a single process open a database file). Its root
# folder holds links to the installed engine and copies of what the server reads or writes: the
# configuration, with the port and the security database of its own, and that database, where
# SYSDBA's password is set (by the embedded engine, before the server starts). It listens on
# 127.0.0.1 only; the tests put their databases in $WORK/fbserver-db and name them by that path.
FB_HOME="$(dirname "$(ls /usr/lib/*/firebird/3.0/firebird.msg | head -n 1)")"
FB_ROOT="$WORK/fbserver"
FB_PORT="$(free_port)"
while [ "$FB_PORT" = "$PORT" ] || [ "$FB_PORT" = "$LC1_PORT" ]; do FB_PORT="$(free_port)"; done
FB_PASSWORD=zuvotest
mkdir -p "$FB_ROOT/lock" "$FB_ROOT/intl" "$WORK/fbserver-db"
for f in lib plugins UDF firebird.msg plugins.conf; do ln -s "$FB_HOME/$f" "$FB_ROOT/$f"; done
cp -L "$FB_HOME/intl/fbintl.conf" "$FB_HOME/intl/libfbintl.so" "$FB_ROOT/intl/"
cp -L "$FB_HOME/firebird.conf" "$FB_HOME/databases.conf" "$FB_ROOT/"
cp /var/lib/firebird/3.0/system/security3.fdb "$FB_ROOT/"
printf '\nRemoteServicePort = %s\nSecurityDatabase = %s/security3.fdb\n' "$FB_PORT" "$FB_ROOT" >>"$FB_ROOT/firebird.conf"
echo "CREATE OR ALTER USER SYSDBA PASSWORD '$FB_PASSWORD' USING PLUGIN Srp; COMMIT; QUIT;" \
  | FIREBIRD="$FB_ROOT" FIREBIRD_LOCK="$FB_ROOT/lock" isql-fb -q -user SYSDBA "$FB_ROOT/security3.fdb"
FIREBIRD="$FB_ROOT" FIREBIRD_LOCK="$FB_ROOT/lock" /usr/sbin/firebird >"$WORK/fbserver.out" 2>&1 </dev/null &
FB_PID=$!
SERVER_PIDS+=("$FB_PID")
for _ in $(seq 1 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$FB_PORT") 2>/dev/null && break
  kill -0 "$FB_PID" 2>/dev/null || { cat "$WORK/fbserver.out"; tail -n 20 /var/log/firebird/firebird3.0.log; exit 1; }
  sleep 0.1
done
(exec 3<>"/dev/tcp/127.0.0.1/$FB_PORT") 2>/dev/null \
  || { echo "the Firebird test server does not listen on $FB_PORT"; tail -n 20 /var/log/firebird/firebird3.0.log; exit 1; }
export ZUVO_TEST_FB_SERVER_HOST=127.0.0.1 ZUVO_TEST_FB_SERVER_PORT="$FB_PORT"
export ZUVO_TEST_FB_SERVER_PASSWORD="$FB_PASSWORD" ZUVO_TEST_FB_SERVER_DIR="$WORK/fbserver-db"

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

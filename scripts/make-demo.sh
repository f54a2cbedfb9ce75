#!/usr/bin/env bash
# make-demo.sh <folder> [zuvomakedemo]: writes, when absent, a registry file, a velmora.ini and an
# embedded Firebird database in <folder>, the database with the complete schema and the
# demonstration content (supervisor password: demo). Existing files are left alone; an existing
# database without the tables (made by an earlier version of this script) is filled.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEMO="$(mkdir -p "$1" && cd "$1" && pwd)"
TOOL="${2:-$ROOT/build/zuvomakedemo}"
DB="$DEMO/demo.fdb"

if [ ! -f "$DEMO/velmora.reg" ]; then
  esc="${DEMO//\\/\\\\}"
  cat > "$DEMO/velmora.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\Software\\Kestrel-Vane\\Velmora]
"cnxregmode"=dword:00000000

[HKEY_LOCAL_MACHINE\\Software\\Kestrel-Vane\\Velmora\\Cnx]
"ParamFilePath"="$esc"
"AutoLoadParam"=dword:00000001

[HKEY_LOCAL_MACHINE\\Software\\Kestrel-Vane\\Velmora\\Chemins]
REG
fi

if [ ! -f "$DEMO/velmora.ini" ]; then
  cat > "$DEMO/velmora.ini" <<INI
[CNX]
DataBaseName=$DB
Login=SYSDBA
PassWord=masterkey
DataBaseType=FireBird 2.0
Charset=WIN1252

[CHEMINS]
INI
fi

fill() { VELMORA_REGISTRY="$DEMO/velmora.reg" "$TOOL" --type "FireBird 2.0" --database "$1" --user SYSDBA --password masterkey "${@:2}"; }

if [ -f "$DB" ]; then
  fill "$DB"
else
  # Built under another name and renamed by the tool once complete: a failure leaves no half-made
  # database.
  TMP="$DEMO/demo.fdb.part"
  rm -f "$TMP"
  printf "SET SQL DIALECT 3;\nCREATE DATABASE '%s' USER 'SYSDBA' PASSWORD 'masterkey' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;\nCOMMIT;\nQUIT;\n" "$TMP" | isql-fb -q
  if ! fill "$TMP" --rename-to "$DB"; then
    rm -f "$TMP"
    exit 1
  fi
fi

#!/usr/bin/env bash
# make-demo.sh <folder>: writes, when absent, a registry file, a velmora.ini and an embedded
# Firebird database file in <folder>. Existing files are left alone.
set -euo pipefail
DEMO="$(mkdir -p "$1" && cd "$1" && pwd)"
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

if [ ! -f "$DB" ]; then
  printf "SET SQL DIALECT 3;\nCREATE DATABASE '%s' USER 'SYSDBA' PASSWORD 'masterkey' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;\nCOMMIT;\nQUIT;\n" "$DB" | isql-fb -q
fi

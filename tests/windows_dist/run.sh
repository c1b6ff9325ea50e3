#!/usr/bin/env bash
# The Windows distribution (scripts/windows-dist) under Wine, as an operations team uses it: the
# zip's contents; the installer run silently; from the installed folder, with the institution's
# keys file and configuration added, H, L and E against the Linux reference server on a free
# port of 127.0.0.1 and I (the registry value read back); the silent uninstall, which leaves only
# the institution's own files and no registry key.
# Usage: tests/windows_dist/run.sh DIST LINUX_BIN
#   DIST:      the folder scripts/windows-dist made (VXFERCL-<version>.zip and -instalar.exe)
#   LINUX_BIN: the Linux build's bin folder (vxfer-server, the demo keys file)
# Ends with "N passed, N failed" and a non-zero exit code when a check failed.
set -euo pipefail
cd "$(dirname "$0")/../.."
dist=$(realpath "$1")
linux_bin=$(realpath "$2")
server_key=$PWD/etc/demo/vxfer-server.key
operator=123450001.DEMO
password=demo1234
zip_file=$(ls "$dist"/VXFERCL-*.zip)
setup=$(ls "$dist"/VXFERCL-*-instalar.exe)

work=$(mktemp -d)
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wine_br=(env LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8 WINEDEBUG=-all WINEPREFIX="$work/wineprefix" "$wine")
wineserver() { WINEPREFIX="$work/wineprefix" "$(dirname "$wine")/wineserver" "$@"; }
state=$work/state
run=$work/run
mkdir -p "$run"
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill -TERM "$server_pid" 2>/dev/null || true; wait "$server_pid" || true; fi
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source tests/support/checks.sh
crlf_only() { [ "$(LC_ALL=C grep -vc $'\r$' "$1" || true)" = 0 ] && echo yes || echo no; }
listing() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'); }

# The zip: the install folder's files under VXFERCL-<version>\, the guide in Windows-1252 with
# CR LF, no keys file and no configuration of a server.
name=$(basename "$zip_file" .zip)
mkdir -p "$work/unzipped"
unzip -q "$zip_file" -d "$work/unzipped"
program_files="IZIP_UNZ.DLL IZIP_ZIP.DLL LEIAME.txt VXFERCL.exe exemplos/VXFERWN.CFG exemplos/transfere_lote.bat exemplos/transfere_lote.sh libzip.dll libzstd.dll zlib1.dll"
check "zip: the files of the install folder" "$program_files" "$(listing "$work/unzipped/$name")"
check "zip: the guide's lines end with CR LF" yes "$(crlf_only "$work/unzipped/$name/LEIAME.txt")"
check "zip: the guide in Windows-1252" yes \
  "$(iconv -f CP1252 -t UTF-8 "$work/unzipped/$name/LEIAME.txt" | grep -q 'guia de instalação' && echo yes || echo no)"
check "zip: the example .bat with CR LF" yes \
  "$(crlf_only "$work/unzipped/$name/exemplos/transfere_lote.bat")"

# The server, with one operator.
"$linux_bin/vxfer-server" operator --state "$state" --id "$operator" --password "$password" >/dev/null
"$linux_bin/vxfer-server" run --state "$state" --key "$server_key" --port 0 \
  --port-file "$work/port" >"$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  [ -s "$work/port" ] && break
  sleep 0.1
done
port=$(cat "$work/port")

# The silent install.
"${wine_br[@]}" wineboot -i >/dev/null 2>&1 || true
install_rc=0
timeout 300 "${wine_br[@]}" "$setup" /S </dev/null >/dev/null 2>&1 || install_rc=$?
wineserver -w
check "installer /S: exit code 0" 0 "$install_rc"
installed="$work/wineprefix/drive_c/Program Files/Quorvel/VXFERCL"
check "installer: the files in Program Files\\Quorvel\\VXFERCL" "Desinstalar.exe $program_files" \
  "$(listing "$installed")"
reg_query() { "${wine_br[@]}" reg query "$@" 2>/dev/null | tr -d '\r'; }
check "installer: the registry key of routine I" yes \
  "$(reg_query 'HKLM\Software\Quorvel do Tamar\VXFERCL' >/dev/null && echo yes || echo no)"
check "installer: the entry in the list of programs" yes \
  "$(reg_query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\VXFERCL' /v UninstallString |
    grep -q 'Desinstalar.exe' && echo yes || echo no)"

# The institution's files: the keys file and the configuration aimed at the server.
LC_ALL=C sed "s/^Porta=[0-9]*/Porta=$port/" etc/VXFERWN.CFG >"$work/VXFERWN.CFG"
cp "$linux_bin/VXFERWN.KEY" "$installed/"
"$linux_bin/vxfer-server" encipher-config --keys "$installed/VXFERWN.KEY" "$work/VXFERWN.CFG" \
  "$installed/VXFERWN.CFC"

exe='C:\Program Files\Quorvel\VXFERCL\VXFERCL.exe'
installed_run() {  # runs the installed program in $run; prints its exit code
  local rc=0
  (cd "$run" && timeout 120 "${wine_br[@]}" "$exe" "$@" </dev/null >"$work/out" 2>&1) || rc=$?
  echo "$rc"
}
check "installed H: exit code 5, as every help" 5 "$(installed_run H)"
check "installed H: the routines listed" yes \
  "$(LC_ALL=C grep -q 'VXFERCL rt' "$work/out" && echo yes || echo no)"
check "installed L: exit code 0" 0 "$(installed_run L "-U$operator" "-S$password")"
awk 'BEGIN {
  for (i = 1; i <= 300; i++)
    printf "1%07d20240101%-30s%015d%-40s\r\n", i, "COMERCIAL NORTE LTDA", i * 7, "PAGAMENTO"
}' >"$run/lote.txt"
check "installed E: exit code 0" 0 "$(installed_run E lote.txt /D3050)"
protocol=$(head -c 8 "$run/AXFERCL.NUM" 2>/dev/null || echo none)
check "installed E: the server holds the file byte for byte" same \
  "$(cmp -s "$run/lote.txt" "$state/received/$protocol/data" && echo same || echo differs)"
check "installed I: exit code 0" 0 "$(installed_run I)"
check "installed I: the registry value read back" yes \
  "$(reg_query 'HKLM\Software\Quorvel do Tamar\VXFERCL' /v Programa | grep -q 'REG_SZ *[^ ]' &&
    echo yes || echo no)"

# The silent uninstall: the uninstaller copies itself aside and returns; Wine's server waits for
# it. The institution's files stay, with their folder.
uninstall_rc=0
timeout 300 "${wine_br[@]}" 'C:\Program Files\Quorvel\VXFERCL\Desinstalar.exe' /S </dev/null \
  >/dev/null 2>&1 || uninstall_rc=$?
wineserver -w
check "uninstaller /S: exit code 0" 0 "$uninstall_rc"
check "uninstalled: only the institution's own files left" \
  "VXFERCL.LOG VXFERWN.CFC VXFERWN.CFH VXFERWN.KEY" "$(listing "$installed")"
check "uninstalled: the registry key gone" no \
  "$(reg_query 'HKLM\Software\Quorvel do Tamar' >/dev/null && echo yes || echo no)"
check "uninstalled: the entry in the list of programs gone" no \
  "$(reg_query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\VXFERCL' >/dev/null &&
    echo yes || echo no)"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

#!/usr/bin/env bash
# End-to-end runs of the Windows client (VXFERCL.exe under Wine) against the Linux reference
# server on a free port of 127.0.0.1, each step with the exit code a batch script would test.
# Wine runs under the pt_BR locale, so the console code page is 850 as on a Brazilian Windows.
# Usage: tests/windows_e2e/run.sh WINDOWS_BIN LINUX_BIN
#   WINDOWS_BIN: the Windows build's bin folder (VXFERCL.exe and its DLLs)
#   LINUX_BIN:   the Linux build's bin folder (vxfer-server, VXFERCL, the demo keys file)
# Ends with "N passed, N failed" and a non-zero exit code when a step failed.
set -euo pipefail
cd "$(dirname "$0")/../.."
win_bin=$(realpath "$1")
linux_bin=$(realpath "$2")
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
# Wine runs the program as a Brazilian Windows does: it takes the code pages from the locale
# (pt_BR: console OEM 850, ANSI 1252). Only Wine gets the locale; the checks here run in the
# caller's. scripts/setup-windows makes the locale.
if ! locale -a 2>/dev/null | grep -qix 'pt_BR.utf-\{0,1\}8'; then
  echo "run.sh: the locale pt_BR.UTF-8 is missing (scripts/setup-windows makes it)" >&2
  exit 2
fi
wine_br=(env LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8 "$wine")
server_key=$PWD/etc/demo/vxfer-server.key
operator=123450001.DEMO
password=demo1234

work=$(mktemp -d)
export WINEDEBUG=-all WINEPREFIX=$work/wineprefix
state=$work/state
client=$work/client      # the Windows client's install folder
bare=$work/bare          # an install folder without configuration
run=$work/run            # the folder the Windows client runs in
linux_client=$work/linux_client
linux_run=$work/linux_run
mkdir -p "$client" "$bare" "$run" "$linux_client" "$linux_run"
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill -TERM "$server_pid" 2>/dev/null || true; wait "$server_pid" || true; fi
  "$(dirname "$wine")/wineserver" -k 2>/dev/null || wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source tests/support/checks.sh
# win FOLDER ARGS...: runs the Windows client in $run and prints its exit code (124 when it did
# not end within two minutes: a batch run must never wait for a key).
win() {
  local exe=$1/VXFERCL.exe
  [[ $1 == ?:* ]] && exe="$1\\VXFERCL.exe"
  shift
  local rc=0
  (cd "$run" && timeout 120 "${wine_br[@]}" "$exe" "$@" </dev/null >"$work/out" 2>&1) || rc=$?
  echo "$rc"
}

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

# Both clients: the sample configuration aimed at that port, enciphered with the demo keys. The
# Windows install folder holds the program and its DLLs (IZIP_ZIP.DLL, libzstd.dll, ...).
LC_ALL=C sed "s/^Porta=[0-9]*/Porta=$port/" etc/VXFERWN.CFG >"$work/VXFERWN.CFG"
cp "$win_bin"/VXFERCL.exe "$win_bin"/*.[dD][lL][lL] "$linux_bin/VXFERWN.KEY" "$client/"
cp "$win_bin"/VXFERCL.exe "$win_bin"/*.[dD][lL][lL] "$linux_bin/VXFERWN.KEY" "$bare/"
cp "$linux_bin/VXFERCL" "$linux_bin/VXFERWN.KEY" "$linux_client/"
"$linux_bin/vxfer-server" encipher-config --keys "$client/VXFERWN.KEY" "$work/VXFERWN.CFG" \
  "$client/VXFERWN.CFC"
cp "$client/VXFERWN.CFC" "$linux_client/"

"${wine_br[@]}" wineboot -i >/dev/null 2>&1 || true
# The prefix is made by processes that go on after wineboot returns: wait for them to end.
"$(dirname "$wine")/wineserver" -w || true

# The console of a Brazilian Windows: code page 850, which has the letters of Portuguese (437 has
# no ã: the banner would read "Versao").
check "the system's code pages: OEM 850, ANSI 1252" "850 1252" "$(for page in OEMCP ACP; do
  "${wine_br[@]}" reg query 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v $page 2>/dev/null |
    tr -d '\r' | sed -n "s/^ *$page *REG_SZ *//p"; done | tr '\n' ' ' | sed 's/ $//')"
check "help H (exit code 5, as every help): the banner" 5 "$(win "$client" H)"
check "the banner's ã as code page 850 writes it" yes \
  "$(iconv -f CP850 -t UTF-8 "$work/out" | grep -q 'VXFERCL - Versão ' && echo yes || echo no)"

# The development rule: a plain configuration of more than 100 bytes in a folder whose path
# begins with \DESENV\VXFE after the drive letter (drive D: here) is enciphered by every run.
plain_of_size() {  # plain_of_size SIZE FILE
  { printf '[Main]\r\nVercfg=9.9.9\r\n;'; head -c $(($1 - 25)) /dev/zero | tr '\0' p; printf '\r\n'; } >"$2"
}
mkdir -p "$work/d/DESENV/VXFE1" "$work/d/DESENV/VXFE2" "$work/d/PROD/VXFE"
ln -s "$work/d" "$WINEPREFIX/dosdevices/d:"
for dev in DESENV/VXFE1 DESENV/VXFE2 PROD/VXFE; do
  cp "$win_bin"/VXFERCL.exe "$win_bin"/*.[dD][lL][lL] "$linux_bin/VXFERWN.KEY" "$work/d/$dev/"
done
plain_of_size 101 "$work/d/DESENV/VXFE1/VXFERWN.CFG"
plain_of_size 100 "$work/d/DESENV/VXFE2/VXFERWN.CFG"
plain_of_size 500 "$work/d/PROD/VXFE/VXFERWN.CFG"
check "development folder D:\\DESENV\\VXFE1, 101 bytes: the configuration loads" yes \
  "$([ "$(win 'D:\DESENV\VXFE1' C -Q)" != 4 ] && echo yes || echo no)"
check "development folder: the enciphered configuration made" yes \
  "$([ -s "$work/d/DESENV/VXFE1/VXFERWN.CFC" ] && echo yes || echo no)"
check "development folder, 100 bytes: ignored (exit code 4)" 4 "$(win 'D:\DESENV\VXFE2' C)"
check "another folder of drive D:: ignored (exit code 4)" 4 "$(win 'D:\PROD\VXFE' C)"
check "ignored plain configurations make no enciphered one" "" \
  "$(ls "$work/d/DESENV/VXFE2/VXFERWN.CFC" "$work/d/PROD/VXFE/VXFERWN.CFC" 2>/dev/null || true)"

check "missing configuration: exit code 4" 4 "$(win "$bare" V)"
check "usage error (unknown routine): exit code 5" 5 "$(win "$client" X)"
check "usage error: the help block shown" yes "$(grep -q 'VXFERCL H rt' "$work/out" && echo yes || echo no)"
check "logon L: exit code 0" 0 "$(win "$client" L "-U$operator" "-S$password")"
check "verify V with nothing waiting: exit code 1" 1 "$(win "$client" V)"
"$linux_bin/vxfer-server" deliver --state "$state" --id "$operator" --file "$PWD/README.md" >/dev/null
check "verify V with a file waiting: exit code 0" 0 "$(win "$client" V)"
check "test T -C: exit code 0" 0 "$(win "$client" T -C)"
check "trace -X without a console: no wait for the closing key" 0 "$(win "$client" V -X)"
check "trace -X: the closing line" yes \
  "$(grep -q 'Retorno = 0. Tecle algo para encerrar.' "$work/out" && echo yes || echo no)"

# A document file of fixed-width records sent in volumes of 64 KiB, from Windows and from Linux.
awk 'BEGIN {
  x = 12345
  for (i = 1; i <= 2500; i++) {
    x = (x * 1103515245 + 12345) % 2147483648
    printf "1%07d2024%02d%02d%-30s%015d%-40s\r\n", i, x % 12 + 1, x % 28 + 1,
      "COMERCIAL NORTE LTDA", x % 1000000000, "PAGAMENTO"
  }
}' >"$run/sample.txt"
cp "$run/sample.txt" "$linux_run/sample.txt"
check "send E in volumes: exit code 0" 0 "$(win "$client" E sample.txt -D3050 -V65536)"
win_protocol=$(head -c 8 "$run/AXFERCL.NUM" 2>/dev/null || echo none)
check "send E: the server holds the file byte for byte" same \
  "$(cmp -s "$run/sample.txt" "$state/received/$win_protocol/data" && echo same || echo differs)"
check "send E: no volume, compressed or resume base file left" "" \
  "$(cd "$run" && ls sample.txt.*.tmc sample.txt.tmz sample.txt.tmi 2>/dev/null || true)"

# Interrupted in its second volume (the server closes the connection), then resumed with -R.
cp "$run/sample.txt" "$run/interrupted.txt"
sessions=$(grep -c . "$state/vxfer-server.log" || true)
echo "$((sessions + 2))/close:3" >"$state/faults"
check "send E interrupted in volume 2: exit code 2" 2 "$(win "$client" E interrupted.txt -D3050 -V65536)"
check "send E interrupted: the resume base file kept" yes "$([ -f "$run/interrupted.txt.tmi" ] && echo yes || echo no)"
: >"$state/faults"
check "send E -R resumed: exit code 0" 0 "$(win "$client" E interrupted.txt -D3050 -V65536 -R)"
resumed_protocol=$(head -c 8 "$run/AXFERCL.NUM" 2>/dev/null || echo none)
check "send E -R: the server holds the whole file" same \
  "$(cmp -s "$run/interrupted.txt" "$state/received/$resumed_protocol/data" && echo same || echo differs)"

# A typed path with a drive letter (Wine's Z: is the root of the Linux file system).
cp "$run/sample.txt" "$work/drive.txt"
drive_path=$("${wine_br[@]}" winepath -w "$work/drive.txt" 2>/dev/null | tr -d '\r')
check "send E with a drive-letter path: exit code 0" 0 "$(win "$client" E "$drive_path" -D3050)"
check "send E with a drive-letter path: the path is Z:" "Z:" "${drive_path:0:2}"

# The file name the volume header carries, as the server's meta shows it: the name after the
# last separator ('\' or '/'), whatever folder the file was sent from.
meta_of() {  # meta_of PROTOCOL KEY: the value of KEY in the meta of that reception
  sed -n "s/^$2=//p" "$state/received/$1/meta" 2>/dev/null | sed 's/ *$//'
}
last_protocol() { head -c 8 "$run/AXFERCL.NUM" 2>/dev/null || echo none; }
mkdir -p "$run/pasta" "$run/saida" "$work/d/Meus Documentos"
cp "$run/sample.txt" "$run/lote.txt"
cp "$run/sample.txt" "$run/pasta/l.txt"
cp "$run/sample.txt" "$work/d/Meus Documentos/arq.txt"
check "send E lote.txt /D3050 from the folder run: exit code 0" 0 "$(win "$client" E lote.txt /D3050)"
check "send E from the folder run: the name the server holds" lote.txt "$(meta_of "$(last_protocol)" name)"
check "send E pasta/l.txt: exit code 0" 0 "$(win "$client" E pasta/l.txt -D3050)"
check "send E pasta/l.txt: the name after the /" l.txt "$(meta_of "$(last_protocol)" name)"
check "send E from a drive path with blanks: exit code 0" 0 \
  "$(win "$client" E 'D:\Meus Documentos\arq.txt' -D3050)"
check "send E from a drive path with blanks: the name the server holds" arq.txt \
  "$(meta_of "$(last_protocol)" name)"

# Every token that begins with '/' and a letter is an option, a further '/' in its value too.
check "send E /OLOTE/12: exit code 0" 0 "$(win "$client" E lote.txt /D3050 /OLOTE/12)"
check "send E /OLOTE/12: the observation" LOTE/12 "$(meta_of "$(last_protocol)" observation)"
rm -f "$run/AXFERCL.NUM"
check "send E /Psaida/p.num: exit code 0" 0 "$(win "$client" E lote.txt /D3050 /Psaida/p.num)"
check "send E /Psaida/p.num: the protocol number in that file" "yes no" \
  "$([ -s "$run/saida/p.num" ] && echo yes || echo no) $([ -e "$run/AXFERCL.NUM" ] && echo yes || echo no)"
check "help H /Q/x: exit code 5, as every help" 5 "$(win "$client" H /Q/x)"
check "help H /Q/x: quiet, no help text" no \
  "$(LC_ALL=C grep -q 'Chamada padr' "$work/out" && echo yes || echo no)"

# A file another Windows process holds open is refused (exit code 1).
cp "$run/sample.txt" "$run/held.txt"
held_path=$("${wine_br[@]}" winepath -w "$run/held.txt" | tr -d '\r')
ready_path=$("${wine_br[@]}" winepath -w "$work/held.ready" | tr -d '\r')
"${wine_br[@]}" "$win_bin/vxfer_windows_tests.exe" --hold "$held_path" "$ready_path" >/dev/null 2>&1 &
holder=$!
for _ in $(seq 100); do
  [ -f "$work/held.ready" ] && break
  sleep 0.1
done
check "send E of a file held by another process: exit code 1" 1 "$(win "$client" E held.txt -D3050)"
check "send E of a held file: the message" yes \
  "$(iconv -f CP850 -t UTF-8 "$work/out" | grep -q 'held.txt já está sendo acessado' && echo yes || echo no)"
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true

linux_rc=0
(cd "$linux_run" && "$linux_client/VXFERCL" L "-U$operator" "-S$password" >/dev/null 2>&1 &&
  "$linux_client/VXFERCL" E sample.txt -D3050 -V65536 >/dev/null 2>&1) || linux_rc=$?
check "send E from Linux: exit code 0" 0 "$linux_rc"
linux_protocol=$(head -c 8 "$linux_run/AXFERCL.NUM" 2>/dev/null || echo none)
check "the same file sent from Windows and Linux is stored identically" same \
  "$(cmp -s "$state/received/$win_protocol/data" "$state/received/$linux_protocol/data" &&
    echo same || echo differs)"

# Receptions R, compared byte for byte with what was delivered: a binary file (with the bytes a
# text-mode file would change: CR LF, LF alone and Ctrl-Z) compressed, and in plain volumes (-S).
deliver() {  # deliver FILE: prints the protocol number
  "$linux_bin/vxfer-server" deliver --state "$state" --id "$operator" --file "$1" --document R002 |
    tr -d '\r\n'
}
{ printf 'A\r\nB\nC\x1aD\r\r\n'; head -c 300000 /dev/urandom; printf '\x1a'; } >"$work/binary.dat"
protocol=$(deliver "$work/binary.dat")
last7=${protocol: -7}
mkdir -p "$run/into" "$run/into_volumes"
check "receive R compressed into a named file: exit code 0" 0 \
  "$(win "$client" R received.dat -DR002 "-N$protocol")"
check "receive R compressed: the file as delivered" same \
  "$(cmp -s "$work/binary.dat" "$run/received.dat" && echo same || echo differs)"
check "receive R compressed into a folder: exit code 0" 0 "$(win "$client" R into -DR002 "-N$protocol")"
check "receive R compressed into a folder: A + the protocol's last 7 digits + .txt" same \
  "$(cmp -s "$work/binary.dat" "$run/into/A$last7.txt" && echo same || echo differs)"
check "receive R into a folder: the message names the file joined with a backslash" yes \
  "$(LC_ALL=C grep -qF "into\\A$last7.txt" "$work/out" && echo yes || echo no)"
check "receive R -S in volumes into a named file: exit code 0" 0 \
  "$(win "$client" R volumes.dat -DR002 "-N$protocol" -S -V65536 -B8192)"
check "receive R -S in volumes: the file as delivered" same \
  "$(cmp -s "$work/binary.dat" "$run/volumes.dat" && echo same || echo differs)"
check "receive R -S in volumes into a folder: exit code 0" 0 \
  "$(win "$client" R into_volumes -DR002 "-N$protocol" -S -V65536)"
check "receive R -S into a folder: A + the protocol's last 7 digits + .zip" same \
  "$(cmp -s "$work/binary.dat" "$run/into_volumes/A$last7.zip" && echo same || echo differs)"
check "receive R: an older file of the target's name replaced" 0 \
  "$(win "$client" R received.dat -DR002 "-N$protocol" -S -V65536)"
check "receive R over an older file: the file as delivered" same \
  "$(cmp -s "$work/binary.dat" "$run/received.dat" && echo same || echo differs)"
check "receive R: no work file left" "" \
  "$(cd "$run" && find . -name '*.tm?' | sort)"

# Downloads D: the program into a folder, and the configuration (D -C), installed enciphered as
# the Linux tools encipher it.
head -c 200000 /dev/urandom >"$work/program.exe"
program_protocol=$("$linux_bin/vxfer-server" place-program --state "$state" --file "$work/program.exe" |
  tr -d '\r\n')
mkdir -p "$run/bin"
check "download D into a folder: exit code 0" 0 "$(win "$client" D bin "-N$program_protocol")"
check "download D: A + the program name from its second character + .exe" same \
  "$(cmp -s "$work/program.exe" "$run/bin/AXFERCL.exe" && echo same || echo differs)"
check "download D into a folder: the message names the file joined with a backslash" yes \
  "$(LC_ALL=C grep -qF 'bin\AXFERCL.exe' "$work/out" && echo yes || echo no)"
sed 's/^Vercfg=.*/Vercfg=7.7.7\r/' "$work/VXFERWN.CFG" >"$work/next.CFG"
"$linux_bin/vxfer-server" place-config --state "$state" --file "$work/next.CFG" >/dev/null
"$linux_bin/vxfer-server" encipher-config --keys "$client/VXFERWN.KEY" "$work/next.CFG" "$work/next.CFC"
check "download D -C: exit code 0" 0 "$(win "$client" D -C)"
check "download D -C: the version loaded is shown" yes \
  "$(LC_ALL=C grep -q 'Carregada a vers.o da configura..o 7.7.7' "$work/out" && echo yes || echo no)"
check "download D -C: installed enciphered, as on Linux" same \
  "$(cmp -s "$work/next.CFC" "$client/VXFERWN.CFC" && echo same || echo differs)"
check "download D -C: the next run uses it" 0 "$(win "$client" T -C)"

# Zip Z: archives made by the Windows client from named files and from a wildcard, read by
# Info-ZIP's unzip here (names are stored without their folders: the first name's folder is the
# root for every name); listed and unpacked by the client; and an archive made by Info-ZIP's
# zip, with a folder in it, unpacked by the client.
mkdir -p "$run/pack/sub" "$run/unpacked" "$run/from_linux"
cp "$work/binary.dat" "$run/pack/binary.dat"
printf 'segundo arquivo\r\n' >"$run/pack/b.txt"
printf 'terceiro\n' >"$run/pack/sub/c.txt"
check "zip Z of named files: exit code 0" 0 "$(win "$client" Z PACOTE 'pack\binary.dat;sub\c.txt')"
check "zip Z: Info-ZIP's unzip finds the archive sound" 0 \
  "$(unzip -tqq "$run/PACOTE.zip" >/dev/null 2>&1 && echo 0 || echo $?)"
check "zip Z: the entries" "binary.dat c.txt" \
  "$(unzip -Z1 "$run/PACOTE.zip" 2>/dev/null | sort | tr '\n' ' ' | sed 's/ $//')"
check "zip Z: an entry's bytes as they were" same \
  "$(unzip -p "$run/PACOTE.zip" binary.dat | cmp -s - "$work/binary.dat" && echo same || echo differs)"
check "zip Z of a wildcard: exit code 0" 0 "$(win "$client" Z TODOS 'pack\*.*')"
check "zip Z of a wildcard: the files it matches, not the folder" "b.txt binary.dat" \
  "$(unzip -Z1 "$run/TODOS.zip" 2>/dev/null | sort | tr '\n' ' ' | sed 's/ $//')"
check "zip Z -R lists the entries: exit code 0" 0 "$(win "$client" Z -R PACOTE lista.txt)"
check "zip Z -R: the listing" "binary.dat c.txt" \
  "$(tr -d '\r' <"$run/lista.txt" | sort | tr '\n' ' ' | sed 's/ $//')"
check "zip Z -U unpacks into a folder: exit code 0" 0 "$(win "$client" Z -U PACOTE unpacked)"
check "zip Z -U: the files as they were" "same same" \
  "$(cmp -s "$run/unpacked/binary.dat" "$work/binary.dat" && echo same || echo differs) $(
    cmp -s "$run/unpacked/c.txt" "$run/pack/sub/c.txt" && echo same || echo differs)"
(cd "$run/pack" && zip -qr "$run/LINUX.zip" binary.dat sub)
check "zip Z -U of an archive made by Info-ZIP's zip: exit code 0" 0 \
  "$(win "$client" Z -U LINUX from_linux)"
check "zip Z -U of Info-ZIP's archive: the files as they were" "same same" \
  "$(cmp -s "$run/from_linux/binary.dat" "$work/binary.dat" && echo same || echo differs) $(
    cmp -s "$run/from_linux/sub/c.txt" "$run/pack/sub/c.txt" && echo same || echo differs)"

# The message file is a text file of Windows: its line ends with CR LF.
rm -f "$run/AXFERCL.RES"
check "zip Z ARQ /M: exit code 0" 0 "$(win "$client" Z ARQ 'pack\b.txt' /M)"
check "zip Z ARQ /M: the message file's line ends with CR LF, no LF alone" "0d0a 1 1" \
  "$(tail -c 2 "$run/AXFERCL.RES" | od -An -tx1 | tr -d ' \n') $(tr -cd '\n' <"$run/AXFERCL.RES" |
    wc -c) $(LC_ALL=C grep -c $'\r$' "$run/AXFERCL.RES")"

# Install I: the registry value, read back through Wine's reg. The install step makes the key.
"${wine_br[@]}" reg add 'HKLM\Software\Quorvel do Tamar\VXFERCL' /f >/dev/null 2>&1
check "install I: exit code 0" 0 "$(win "$client" I)"
win_value=$("${wine_br[@]}" reg query 'HKLM\Software\Quorvel do Tamar\VXFERCL' /v Programa 2>/dev/null |
  tr -d '\r' | sed -n 's/^ *Programa *REG_SZ *//p')
mkdir -p "$linux_client/registry/Software/Quorvel do Tamar/VXFERCL"
(cd "$linux_run" && "$linux_client/VXFERCL" I >/dev/null 2>&1) || true
linux_value=$(cat "$linux_client/registry/Software/Quorvel do Tamar/VXFERCL/Programa" 2>/dev/null ||
  echo none)
check "install I: a value registered" yes "$([ -n "$win_value" ] && echo yes || echo no)"
check "install I: the registry value, as the Linux client registers it" "$linux_value" "$win_value"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

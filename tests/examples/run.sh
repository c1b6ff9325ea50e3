#!/usr/bin/env bash
# The example operator scripts (examples/transfere_lote.sh and .bat) against the reference server
# on a free port of 127.0.0.1: three files to send (one interrupted in its second volume, which
# the script resumes with -R; one empty, which the client refuses and the script leaves where it
# is) and two files waiting on the server, which the script fetches with V and R until V answers
# 1. Then a second run with nothing left to do ends with 0.
# Usage: tests/examples/run.sh LINUX_BIN                 the shell script with the Linux client
#        tests/examples/run.sh LINUX_BIN WINDOWS_BIN     the .bat through `wine cmd /c`, with the
#                                                        Windows client (VXFERCL.exe and its DLLs)
# LINUX_BIN: a Linux build's bin folder (vxfer-server, VXFERCL, the demo keys file).
# Ends with "N passed, N failed" and a non-zero exit code when a check failed.
set -euo pipefail
cd "$(dirname "$0")/../.."
examples=$PWD/examples
linux_bin=$(realpath "$1")
win_bin=${2:+$(realpath "$2")}
server_key=$PWD/etc/demo/vxfer-server.key
operator=123450001.DEMO
password=demo1234

work=$(mktemp -d)
state=$work/state
client=$work/client  # the client's install folder
run=$work/run        # the folder the script runs in
mkdir -p "$client" "$run/envio" "$run/enviados" "$run/recebidos"
server_pid=
if [ -n "$win_bin" ]; then
  wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
  # As a Brazilian Windows runs it (code pages 850 and 1252); see tests/windows_e2e/run.sh.
  wine_br=(env LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8 WINEDEBUG=-all WINEPREFIX="$work/wineprefix" "$wine")
fi
cleanup() {
  if [ -n "$server_pid" ]; then kill -TERM "$server_pid" 2>/dev/null || true; wait "$server_pid" || true; fi
  if [ -n "$win_bin" ]; then WINEPREFIX="$work/wineprefix" "$(dirname "$wine")/wineserver" -k 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

source tests/support/checks.sh

# The example script with the given arguments, in $run, its output in $work/out; prints its exit
# code. No waits between attempts, volumes of 64 KiB.
example() {
  local rc=0
  if [ -z "$win_bin" ]; then
    (cd "$run" && VXFER_PAUSA=0 VXFER_OPCOES_ENVIO=-V65536 timeout 300 \
      sh "$examples/transfere_lote.sh" "$client/VXFERCL" "$@" </dev/null >"$work/out" 2>&1) || rc=$?
  else
    local bat exe
    bat=$("${wine_br[@]}" winepath -w "$examples/transfere_lote.bat" 2>/dev/null | tr -d '\r')
    exe=$("${wine_br[@]}" winepath -w "$client/VXFERCL.exe" 2>/dev/null | tr -d '\r')
    (cd "$run" && VXFER_PAUSA=0 VXFER_OPCOES_ENVIO=-V65536 timeout 300 \
      "${wine_br[@]}" cmd /c "$bat" "$exe" "$@" </dev/null >"$work/out" 2>&1) || rc=$?
  fi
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

# The client: the sample configuration aimed at that port, enciphered with the demo keys.
LC_ALL=C sed "s/^Porta=[0-9]*/Porta=$port/" etc/VXFERWN.CFG >"$work/VXFERWN.CFG"
if [ -z "$win_bin" ]; then
  cp "$linux_bin/VXFERCL" "$linux_bin/VXFERWN.KEY" "$client/"
  client_program=$client/VXFERCL
else
  cp "$win_bin"/VXFERCL.exe "$win_bin"/*.[dD][lL][lL] "$linux_bin/VXFERWN.KEY" "$client/"
  "${wine_br[@]}" wineboot -i >/dev/null 2>&1 || true
  # The prefix is made by processes that go on after wineboot returns: the first run of the
  # client waits for them to end (a logon started beside them was seen to fail).
  WINEPREFIX="$work/wineprefix" "$(dirname "$wine")/wineserver" -w || true
  client_program=$client/VXFERCL.exe
fi
"$linux_bin/vxfer-server" encipher-config --keys "$client/VXFERWN.KEY" "$work/VXFERWN.CFG" \
  "$client/VXFERWN.CFC"
logon_rc=0
if [ -z "$win_bin" ]; then
  (cd "$run" && "$client_program" L "-U$operator" "-S$password" >"$work/logon.out" 2>&1) ||
    logon_rc=$?
else
  (cd "$run" && "${wine_br[@]}" "$client_program" L "-U$operator" "-S$password" \
    >"$work/logon.out" 2>&1) || logon_rc=$?
fi
check "logon L: exit code 0" 0 "$logon_rc"
[ "$logon_rc" = 0 ] || { echo "--- the logon's output:"; cat "$work/logon.out"; }

# Document files of fixed-width records (document 3050): a.txt in four volumes of 64 KiB, b.txt
# in one; vazio.txt is empty.
records() {  # records COUNT SEED
  awk -v n="$1" -v x="$2" 'BEGIN {
    for (i = 1; i <= n; i++) {
      x = (x * 1103515245 + 12345) % 2147483648
      printf "1%07d2024%02d%02d%-30s%015d%-40s\r\n", i, x % 12 + 1, x % 28 + 1,
        "COMERCIAL NORTE LTDA", x % 1000000000, "PAGAMENTO"
    }
  }'
}
records 2000 11 >"$run/envio/a.txt"
records 100 22 >"$run/envio/b.txt"
: >"$run/envio/vazio.txt"
cp "$run/envio/a.txt" "$run/envio/b.txt" "$work/"

# Two files waiting for the operator.
head -c 150000 /dev/urandom >"$work/waiting1.dat"
printf 'segundo arquivo\r\n' >"$work/waiting2.dat"
for f in waiting1 waiting2; do
  "$linux_bin/vxfer-server" deliver --state "$state" --id "$operator" --file "$work/$f.dat" \
    --document R002 | tr -d '\r\n' >"$work/$f.protocol"
done

# The second session of the first send (a.txt, volume 2) is closed by the server.
sessions=$(grep -c . "$state/vxfer-server.log" || true)
echo "$((sessions + 2))/close:3" >"$state/faults"

stored() {  # stored FILE: "yes" when the server holds a file with exactly those bytes
  local data
  for data in "$state"/received/*/data; do
    if cmp -s "$1" "$data"; then
      echo yes
      return
    fi
  done
  echo no
}

check "first run: exit code 1 (the empty file left behind)" 1 "$(example 3050 envio enviados R002 recebidos)"
: >"$state/faults"
check "first run: a.txt interrupted, then resumed with -R" yes \
  "$(grep -q 'a.txt' "$work/out" && grep -q -i 'nova tentativa' "$work/out" && echo yes || echo no)"
check "first run: a.txt resumed, not sent anew (two receptions on the server, both complete)" "2 2" \
  "$(find "$state/received" -mindepth 1 -maxdepth 1 -type d | wc -l) $(
    find "$state/received" -mindepth 2 -maxdepth 2 -name complete | wc -l)"
check "first run: the sent files moved aside" "a.txt b.txt" \
  "$(cd "$run/enviados" && ls | sort | tr '\n' ' ' | sed 's/ $//')"
check "first run: the refused file stays where it was" vazio.txt \
  "$(cd "$run/envio" && ls | sort | tr '\n' ' ' | sed 's/ $//')"
check "first run: no work file left" "" \
  "$(cd "$run" && find . -name '*.tm?' -o -name '*.TMP' | sort)"
check "first run: the server holds a.txt byte for byte" yes "$(stored "$work/a.txt")"
check "first run: the server holds b.txt byte for byte" yes "$(stored "$work/b.txt")"
for f in waiting1 waiting2; do
  protocol=$(cat "$work/$f.protocol")
  check "first run: $f fetched into the reception folder" same \
    "$(cmp -s "$work/$f.dat" "$run/recebidos/A${protocol: -7}.txt" && echo same || echo differs)"
done

rm "$run/envio/vazio.txt"
check "second run, nothing to send or fetch: exit code 0" 0 "$(example 3050 envio enviados R002 recebidos)"
check "second run: the files received are still the two" 2 "$(find "$run/recebidos" -type f | wc -l)"

# A client that cannot start (no configuration): the script stops with its exit code 4 and moves
# nothing.
records 10 33 >"$run/envio/c.txt"
mv "$client/VXFERWN.CFC" "$work/VXFERWN.CFC.aside"
check "client without configuration: exit code 4" 4 "$(example 3050 envio enviados R002 recebidos)"
check "client without configuration: the file stays" c.txt "$(cd "$run/envio" && ls)"
mv "$work/VXFERWN.CFC.aside" "$client/VXFERWN.CFC"

echo "$passed passed, $failed failed"
if [ "$failed" -ne 0 ]; then
  echo "--- last output of the example script:"
  cat "$work/out"
fi
[ "$failed" -eq 0 ]

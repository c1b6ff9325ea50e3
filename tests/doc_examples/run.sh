#!/usr/bin/env bash
# Runs the command examples of the manual pages (scripts/doc-examples) as their text says,
# against the built vxfer-server on a free loopback port: its state folder, the client's install
# folder and the examples' /data are scratch folders; VXFERCL and vxfer-server on the PATH are
# the built ones. Then the example batch job of the package, over a file to send and one to
# receive. Usage: tests/doc_examples/run.sh BIN_DIR SOURCE_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
scratch=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill -TERM "$server_pid" 2>/dev/null && wait "$server_pid" || true
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "doc examples: $*" >&2
  exit 1
}

state=$scratch/state
mkdir -p "$scratch/path" "$scratch/client" "$scratch/data/out" "$scratch/data/in" "$scratch/work"
"$bin/vxfer-server" run --state "$state" --key "$source_dir/etc/demo/vxfer-server.key" --port 0 \
  --port-file "$scratch/port" --log "$scratch/server.log" >/dev/null &
server_pid=$!
for _ in $(seq 100); do
  [ -s "$scratch/port" ] && break
  kill -0 "$server_pid" 2>/dev/null || fail "the server did not start"
  sleep 0.1
done
port=$(cat "$scratch/port")

# The client's install folder, as the package lays it out: the program beside its keys file and
# configuration (aimed at the server's port), reached through a link on the PATH.
cp "$bin/VXFERCL" "$bin/libizip_zip.so" "$bin/libizip_unz.so" "$scratch/client/"
cp "$source_dir/etc/demo/VXFERWN.KEY" "$scratch/client/"
LC_ALL=C sed "s/^Porta=[0-9]*/Porta=$port/" "$source_dir/etc/VXFERWN.CFG" >"$scratch/VXFERWN.CFG"
"$bin/vxfer-server" encipher-config --keys "$scratch/client/VXFERWN.KEY" "$scratch/VXFERWN.CFG" \
  "$scratch/client/VXFERWN.CFC"
ln -s "$scratch/client/VXFERCL" "$scratch/path/VXFERCL"
ln -s "$bin/vxfer-server" "$scratch/path/vxfer-server"
export PATH="$scratch/path:$PATH"

# What the examples work on: a file of records to send (several volumes of 64 KiB).
awk 'BEGIN { for (i = 1; i <= 2500; i++) printf "1%07d20240101%-30s%015d%-40s\r\n", i, "CLIENTE", i * 7, "PAGAMENTO" }' \
  >"$scratch/data/out/remessa.txt"

export DOC_EXAMPLES_REPLACE="/var/lib/vxfer-server=$state
/data/=$scratch/data/"
(cd "$scratch/work" && "$source_dir/scripts/doc-examples" run \
  "$source_dir/doc/man/vxfer-server.8" "$source_dir/doc/man/VXFERCL.1")

# What the examples did: the delivered file received into /data/in, the number file.
received=$(ls "$scratch/data/in")
[ "$(cat "$scratch/data/in/$received")" = "relatorio do dia" ] || fail "nothing received: $received"
[ "$(wc -c <"$scratch/data/out/remessa.num")" -eq 9 ] || fail "no protocol number file"

# The example batch job: a file to send, a file waiting.
mkdir -p "$scratch/batch/out"
cp "$scratch/data/out/remessa.txt" "$scratch/batch/out/lote.txt"
echo "retorno" >"$scratch/retorno.txt"
vxfer-server deliver --state "$state" --id 123450001.JOAO --file "$scratch/retorno.txt" \
  --document 3050 >/dev/null
(cd "$scratch/work" && sh "$source_dir/packaging/vxfercl/examples/vxfercl-batch" \
  "$scratch/batch/out" "$scratch/batch/in" 3050) || fail "the example batch job ended with $?"
cmp "$scratch/data/out/remessa.txt" "$scratch/batch/out/sent/lote.txt" || fail "lote.txt not sent"
[ "$(wc -c <"$scratch/batch/out/sent/lote.txt.num")" -eq 9 ] || fail "no protocol number of lote.txt"
[ "$(cat "$scratch/batch/in"/A*.txt)" = "retorno" ] || fail "the waiting file was not received"
echo "doc examples: the examples and the batch job ran as their text says"

#!/usr/bin/env bash
# A whole reception (routine R of the built VXFERCL from the built vxfer-server on loopback) of a
# 1 GiB realistic record file and a 1 GiB random file, at block sizes 8192, 65536 and 1048576,
# with -S (plain, in volumes of the default 64 MiB, one session each): MB/s of the transfer (first
# IdentifyRequest to the last answer, from the server's log) and of the whole run, and the
# client's peak memory (/usr/bin/time -v). Compressed receptions travel as one volume, whose size
# travels as 8 digits (at most 99999999 bytes): they are measured on a record file whose
# compressed form fits (RECEIVE_BENCH_COMPRESSED_BYTES, 768 MiB by default). Beside, in the same
# run: the bare stop-and-wait limit of the loopback in the receive direction at each block size
# (bench/receive_bench.cc), scp pulling each file and rsync --compress-choice=zstd pulling the
# record file, from an sshd on 127.0.0.1 that this script starts and stops.
# Beside too: the client's digest rate over the same bytes (one core). Targets: transfer >= 70%
# of stop-and-wait at 8192, and at 1048576 >= 50% of stop-and-wait and >= 90% of the lower of
# stop-and-wait and that digest rate; the compressed record file at the default block size
# faster than the rsync pull, and 2.5 times as fast; the random file with -S -B1048576 faster
# than scp, and 3 times as fast; client peak memory under 32 MiB.
# Usage: bench/receive_bench.sh [build]
#        (RECEIVE_BENCH_BYTES, _COMPRESSED_BYTES, _DIR, _REPEAT, _BLOCKS)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
bin="$build/bin"
tool="$build/bench/receive_bench"
maker="$build/bench/prepare_bench"
for f in "$bin/VXFERCL" "$bin/vxfer-server" "$tool" "$maker"; do
  [[ -x "$f" ]] || { echo "build first: $f is missing" >&2; exit 2; }
done
bytes="${RECEIVE_BENCH_BYTES:-1073741824}"
zbytes="${RECEIVE_BENCH_COMPRESSED_BYTES:-805306368}"
dir="$(realpath -m "${RECEIVE_BENCH_DIR:-$build/bench-receive}")"
repeat="${RECEIVE_BENCH_REPEAT:-3}"
blocks="${RECEIVE_BENCH_BLOCKS:-8192 65536 1048576}"
rm -rf "$dir"
mkdir -p "$dir/work" "$dir/inst" "$dir/ssh" "$dir/copies" "$dir/files"
source bench/lib.sh
trap bench_cleanup EXIT

# ---- the reference server and its outbox
add_operator
start_server
inst="$dir/inst"
install_client "$inst"
client() { (cd "$dir/work" && "$inst/VXFERCL" "$@" -H127.0.0.1:"$port" -Q >/dev/null); }
logon "$inst" "$dir/work" || { echo "logon failed" >&2; exit 1; }

echo "files of $bytes bytes (compressed receptions: $zbytes) in $dir; $(nproc) cores;" \
     "fastest of $repeat rounds"
"$maker" make-records "$dir/files/records.dat" "$bytes"
"$maker" make-random "$dir/files/random.dat" "$bytes"
"$maker" make-records "$dir/files/zrecords.dat" "$zbytes"
declare -A protocol
for kind in records random zrecords; do
  protocol[$kind]=$("$bin/vxfer-server" deliver --state "$state" --id 123456789.JOAO \
    --file "$dir/files/$kind.dat")
done
# The server makes a file's compressed form at its first compressed reception: once, here.
client R warm.dat -DR002 "-N${protocol[zrecords]}" || { echo "warm-up failed" >&2; exit 1; }
rm -f "$dir/work/warm.dat"

# One reception: prints "transfer_s whole_s client_kib wire_bytes".
receive_once() {  # receive_once KIND OPTIONS...
  local kind=$1
  shift
  : >"$state/log"
  rm -f "$dir/work/in.dat"
  sync
  local t0 t1 t wire
  t0=$(now_ms)
  (cd "$dir/work" && /usr/bin/time -v -o "$dir/time.out" "$inst/VXFERCL" R in.dat -DR002 \
    "-N${protocol[$kind]}" -H127.0.0.1:"$port" -Q "$@" >/dev/null) ||
    { echo "reception failed: $kind $*" >&2; exit 1; }
  t1=$(now_ms)
  cmp -s "$dir/work/in.dat" "$dir/files/$kind.dat" || { echo "received file differs" >&2; exit 1; }
  # the session log line of the last volume comes after the client has gone
  for _ in $(seq 100); do grep -q "delivered" "$state/log" && break; sleep 0.02; done
  read -r t wire < <(log_transfer "$state/log")
  awk -v t="$t" -v t0="$t0" -v t1="$t1" -v c="$(kib_of "$dir/time.out")" -v w="$wire" \
    'BEGIN {printf "%.3f %.3f %d %d\n", t, (t1 - t0) / 1000, c, w}'
}

stopwait_once() {  # stopwait_once FILE BLOCK: seconds
  local out sport
  coproc SW { "$tool" stopwait-server "$1" "$2"; }
  read -r sport <&"${SW[0]}"
  out=$("$tool" stopwait-client "$sport" "$dir/copies/stopwait.dat")
  wait "$SW_PID" 2>/dev/null || true
  rm -f "$dir/copies/stopwait.dat"
  awk '{for (i = 1; i <= NF; i++) if ($i == "s") {print $(i - 1); exit}}' <<<"$out"
}

start_sshd
scp_once() {
  rm -f "$dir/copies/$(basename "$1")"
  sync
  timed scp -q "${ssh_opts[@]}" -P "$sshd_port" "$(id -un)@127.0.0.1:$1" "$dir/copies/"
}
rsync_once() {
  rm -f "$dir/copies/$(basename "$1")"
  sync
  timed rsync -z --compress-choice=zstd -e "ssh ${ssh_opts[*]} -p $sshd_port" \
    "$(id -un)@127.0.0.1:$1" "$dir/copies/"
}

declare -A best bestline
peak_client=0
# The receiving side (the client) digests every byte: its rate bounds the transfer.
for kind in records random; do
  best["digest $kind"]=$(digest_rate "$tool" "$dir/files/$kind.dat")
done
measure() {  # measure KEY KIND OPTIONS...
  local k=$1
  shift
  local line whole tr c
  line=$(receive_once "$@")
  whole=$(awk '{print $2}' <<<"$line")
  if [[ -z ${best[$k]:-} ]] || awk "BEGIN {exit !($whole < ${best[$k]})}"; then
    best[$k]=$whole
    bestline[$k]=$line
  fi
  tr=$(awk '{print $1}' <<<"$line")
  best["tr $k"]=$(min "${best["tr $k"]:-}" "$tr")
  c=$(awk '{print $3}' <<<"$line")
  ((c > peak_client)) && peak_client=$c
  return 0
}
for ((r = 0; r < repeat; r++)); do
  for kind in records random; do
    f="$dir/files/$kind.dat"
    cat "$f" >/dev/null
    for b in $blocks; do
      measure "$kind $b S" "$kind" -B"$b" -S
      best["sw $kind $b"]=$(min "${best["sw $kind $b"]:-}" "$(stopwait_once "$f" "$b")")
    done
    ((ssh_ok)) && best["scp $kind"]=$(min "${best["scp $kind"]:-}" "$(scp_once "$f")")
  done
  cat "$dir/files/zrecords.dat" >/dev/null
  for b in $blocks; do measure "zrecords $b z" zrecords -B"$b"; done
  ((ssh_ok)) && best["rsync zrecords"]=$(min "${best["rsync zrecords"]:-}" \
    "$(rsync_once "$dir/files/zrecords.dat")")
done

report() {  # report KIND MODE
  local kind=$1 mode=$2 size b k t w c wire sw ratio
  size=$(stat -c %s "$dir/files/$kind.dat")
  printf '%-24s %10s %10s %10s %10s %9s\n' "R $kind ($size B)" "transfer" "whole" "bare s&w" \
    "xfer/bare" "client"
  for b in $blocks; do
    k="$kind $b $mode"
    read -r t w c wire <<<"${bestline[$k]}"
    t=${best["tr $k"]}
    sw=${best["sw ${kind#z} $b"]:-}
    ratio="-"
    if [[ -n $sw && $mode == S ]]; then
      ratio=$(awk -v wb="$wire" -v t="$t" -v sb="$size" -v sw="$sw" \
        'BEGIN {printf "%.0f%%", 100 * (wb / t) / (sb / sw)}')
      best["ratio $k"]=$(awk -v wb="$wire" -v t="$t" -v sb="$size" -v sw="$sw" \
        'BEGIN {print (wb / t) / (sb / sw)}')
    fi
    printf '%-24s %8s/s %8s/s %8s/s %10s %6s KiB\n' "-B$b$([[ $mode == S ]] && echo " -S")" \
      "$(mbs "$wire" "$t")" "$(mbs "$size" "$w")" "$( [[ -n $sw ]] && mbs "$size" "$sw" || echo -)" \
      "$ratio" "$c"
  done
}
echo
report records S
echo
report random S
echo
report zrecords z
echo "(MB/s; transfer of the bytes on the wire, whole of the file's bytes)"
echo "the client's digest (one core): records ${best["digest records"]} MB/s," \
  "random ${best["digest random"]} MB/s"
if ((ssh_ok)); then
  for kind in records random; do
    echo "scp pull $kind: ${best["scp $kind"]} s"
  done
  echo "rsync -z --compress-choice=zstd pull of the compressed-reception record file:" \
       "${best["rsync zrecords"]} s"
fi

echo
echo "-- targets"
for kind in records random; do
  r8=${best["ratio $kind 8192 S"]:-}
  r1=${best["ratio $kind 1048576 S"]:-}
  [[ -n $r8 ]] && echo "transfer/bare $kind -B8192 -S: $(awk -v r="$r8" 'BEGIN {printf "%.0f%%", 100 * r}') >= 70%: $(verdict "$r8 >= 0.70")"
  [[ -n $r1 ]] && echo "transfer/bare $kind -B1048576 -S: $(awk -v r="$r1" 'BEGIN {printf "%.0f%%", 100 * r}') >= 50%: $(verdict "$r1 >= 0.50")"
  if [[ -n $r1 ]]; then
    bare=$(mbs "$(stat -c %s "$dir/files/$kind.dat")" "${best["sw $kind 1048576"]}")
    transfer_target "$kind -B1048576 -S" "$(awk -v r="$r1" -v b="$bare" \
      'BEGIN {printf "%.1f", r * b}')" "$bare" "${best["digest $kind"]}"
  fi
done
if ((ssh_ok)); then
  rz=${best["zrecords 8192 z"]:-}
  [[ -n $rz ]] && speedup_target "records compressed, default block" "$rz" rsync "${best["rsync zrecords"]}" 2.5
  rs=${best["random 1048576 S"]:-}
  [[ -n $rs ]] && speedup_target "random -S -B1048576" "$rs" scp "${best["scp random"]}" 3
else
  echo "sshd, scp or rsync missing (scripts/setup --bench): no comparison with them"
fi
echo "client peak memory: $peak_client KiB < 32768 KiB: $(verdict "$peak_client < 32768")"

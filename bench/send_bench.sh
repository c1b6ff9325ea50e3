#!/usr/bin/env bash
# A whole send (routine E of the built VXFERCL to the built vxfer-server on loopback) of a 1 GiB
# realistic record file and a 1 GiB random file, at block sizes 8192, 65536 and 1048576, with and
# without compression: MB/s of the preparation (start to the first IdentifyRequest), the transfer
# (first IdentifyRequest to the answer of the last EndRequest, from the server's log) and the whole
# run, and the peak memory of the client (/usr/bin/time -v) and the server (VmHWM). Beside, in the
# same run: the bare stop-and-wait limit of the loopback at each block size (bench/send_bench.cc),
# scp, and rsync with zstd over ssh to an sshd on 127.0.0.1 that this script starts and stops.
# Beside too: the server's digest rate over the same bytes (one core). Targets: transfer >= 90%
# of the lower of stop-and-wait and that digest rate at 1048576-byte blocks and >= 70% of
# stop-and-wait at 8192; the compressed record file at the default block size faster than
# rsync, and 2.5 times as fast; the random file with -S -B1048576 faster than scp, and 3 times
# as fast; client peak memory under 32 MiB.
# Usage: bench/send_bench.sh [build]   (SEND_BENCH_BYTES, _DIR, _REPEAT, _BLOCKS)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
bin="$build/bin"
tool="$build/bench/send_bench"
maker="$build/bench/prepare_bench"
for f in "$bin/VXFERCL" "$bin/vxfer-server" "$tool" "$maker"; do
  [[ -x "$f" ]] || { echo "build first: $f is missing" >&2; exit 2; }
done
bytes="${SEND_BENCH_BYTES:-1073741824}"
dir="$(realpath -m "${SEND_BENCH_DIR:-$build/bench-send}")"
repeat="${SEND_BENCH_REPEAT:-3}"
blocks="${SEND_BENCH_BLOCKS:-8192 65536 1048576}"
rm -rf "$dir"
mkdir -p "$dir/work" "$dir/inst" "$dir/ssh" "$dir/copies"
source bench/lib.sh
trap bench_cleanup EXIT

add_operator
inst="$dir/inst"
install_client "$inst"
start_server
logon "$inst" "$dir/work" || { echo "logon failed" >&2; exit 1; }
stop_server >/dev/null

# One send: prints "prepare_s transfer_s whole_s client_kib server_kib wire_bytes".
send_once() {  # send_once FILE OPTIONS...
  local file=$1
  shift
  rm -rf "$state/received"
  start_server
  : >"$state/log"
  sync
  local t0 t1
  t0=$(now_ms)
  (cd "$dir/work" && /usr/bin/time -v -o "$dir/time.out" "$inst/VXFERCL" E "$(basename "$file")" \
    -D3050 -H127.0.0.1:"$port" -Q "$@" >/dev/null) || { echo "send failed" >&2; exit 1; }
  t1=$(now_ms)
  local server_kib
  server_kib=$(stop_server)
  awk -v t0="$t0" -v t1="$t1" -v c="$(kib_of "$dir/time.out")" -v s="$server_kib" '
    { for (i = 1; i <= NF; i++) {
        if ($i ~ /^begun=/) { b = substr($i, 7); if (!first || b < first) first = b }
        if ($i ~ /^answered=/) { a = substr($i, 10); if (a > last) last = a }
        if ($i ~ /^bytes=/) wire += substr($i, 7) } }
    END { printf "%.3f %.3f %.3f %d %d %d\n", (first - t0) / 1000, (last - first) / 1000,
          (t1 - t0) / 1000, c, s, wire }' "$state/log"
}

stopwait_once() {  # stopwait_once FILE BLOCK: seconds
  local out sport
  coproc SW { "$tool" stopwait-server; }
  read -r sport <&"${SW[0]}"
  out=$("$tool" stopwait-client "$sport" "$1" "$2")
  wait "$SW_PID" 2>/dev/null || true
  awk '{for (i = 1; i <= NF; i++) if ($i == "s") {print $(i - 1); exit}}' <<<"$out"
}

start_sshd
scp_once() {
  rm -f "$dir/copies/$(basename "$1")"
  sync
  timed scp -q "${ssh_opts[@]}" -P "$sshd_port" "$1" "$(id -un)@127.0.0.1:$dir/copies/"
}
rsync_once() {
  rm -f "$dir/copies/$(basename "$1")"
  sync
  timed rsync -z --compress-choice=zstd -e "ssh ${ssh_opts[*]} -p $sshd_port" "$1" \
    "$(id -un)@127.0.0.1:$dir/copies/"
}

echo "files of $bytes bytes in $dir; $(nproc) cores; fastest of $repeat rounds"
"$maker" make-records "$dir/work/records.dat" "$bytes"
"$maker" make-random "$dir/work/random.dat" "$bytes"
declare -A best bestline
peak_client=0
for kind in records random; do
  f="$dir/work/$kind.dat"
  size=$(stat -c %s "$f")
  cat "$f" >/dev/null
  # The receiving side (the server) digests every payload byte: its rate bounds the transfer.
  best["digest $kind"]=$(digest_rate "$tool" "$f")
  for ((r = 0; r < repeat; r++)); do
    for b in $blocks; do
      for mode in z S; do
        opts=(-B"$b")
        [[ $mode == S ]] && opts+=(-S)
        line=$(send_once "$f" "${opts[@]}")
        whole=$(awk '{print $3}' <<<"$line")
        k="$kind $b $mode"
        if [[ -z ${best[$k]:-} ]] || awk "BEGIN {exit !($whole < ${best[$k]})}"; then
          best[$k]=$whole
          bestline[$k]=$line
        fi
        c=$(awk '{print $4}' <<<"$line")
        ((c > peak_client)) && peak_client=$c
        # transfer phase and the bare limit: the fastest of each
        tr=$(awk '{print $2}' <<<"$line")
        best["tr $k"]=$(min "${best["tr $k"]:-}" "$tr")
      done
      best["sw $kind $b"]=$(min "${best["sw $kind $b"]:-}" "$(stopwait_once "$f" "$b")")
    done
    if ((ssh_ok)); then
      best["scp $kind"]=$(min "${best["scp $kind"]:-}" "$(scp_once "$f")")
      best["rsync $kind"]=$(min "${best["rsync $kind"]:-}" "$(rsync_once "$f")")
    fi
  done
  echo
  echo "-- $kind file ($size bytes)"
  printf '%-22s %10s %10s %10s %10s %10s %9s %9s\n' "send" "prepare" "transfer" "whole" \
    "bare s&w" "xfer/bare" "client" "server"
  for b in $blocks; do
    sw=${best["sw $kind $b"]}
    for mode in z S; do
      k="$kind $b $mode"
      read -r p t w c s wire <<<"${bestline[$k]}"
      t=${best["tr $k"]}
      # the transfer phase moves the wire bytes (the encrypted payloads); the bare limit the file
      ratio=$(awk -v wb="$wire" -v t="$t" -v sb="$size" -v sw="$sw" \
        'BEGIN {printf "%.0f%%", 100 * (wb / t) / (sb / sw)}')
      label="-B$b$([[ $mode == S ]] && echo " -S" || echo "")"
      printf '%-22s %8s/s %8s/s %8s/s %8s/s %10s %6s KiB %6s KiB\n' "$label" \
        "$(mbs "$size" "$p")" "$(mbs "$wire" "$t")" "$(mbs "$size" "$w")" "$(mbs "$size" "$sw")" \
        "$ratio" "$c" "$s"
      best["ratio $k"]=$(awk -v wb="$wire" -v t="$t" -v sb="$size" -v sw="$sw" \
        'BEGIN {print (wb / t) / (sb / sw)}')
    done
  done
  printf '(MB/s; prepare and whole of the file'"'"'s bytes, transfer of the %s)\n' \
    "bytes on the wire"
  echo "  the server's digest (one core): ${best["digest $kind"]} MB/s"
  for b in $blocks; do
    echo "  whole send -B$b: $(awk '{print $3}' <<<"${bestline["$kind $b z"]}") s compressed," \
         "$(awk '{print $3}' <<<"${bestline["$kind $b S"]}") s with -S"
  done
  if ((ssh_ok)); then
    echo "  scp: ${best["scp $kind"]} s ($(mbs "$size" "${best["scp $kind"]}") MB/s)" \
         " rsync -z --compress-choice=zstd: ${best["rsync $kind"]} s" \
         "($(mbs "$size" "${best["rsync $kind"]}") MB/s)"
  fi
done

echo
echo "-- targets"
for kind in records random; do
  for mode in S z; do
    r1=${best["ratio $kind 1048576 $mode"]:-}
    r8=${best["ratio $kind 8192 $mode"]:-}
    if [[ -n $r1 ]]; then
      bare=$(mbs "$(stat -c %s "$dir/work/$kind.dat")" "${best["sw $kind 1048576"]}")
      transfer_target "$kind -B1048576 $mode" "$(awk -v r="$r1" -v b="$bare" \
        'BEGIN {printf "%.1f", r * b}')" "$bare" "${best["digest $kind"]}"
    fi
    [[ -n $r8 ]] && echo "transfer/bare $kind -B8192 $mode: $(awk -v r="$r8" 'BEGIN {printf "%.0f%%", 100 * r}') >= 70%: $(verdict "$r8 >= 0.70")"
  done
done
if ((ssh_ok)); then
  rz=${best["records 8192 z"]:-}
  [[ -n $rz ]] && speedup_target "records compressed, default block" "$rz" rsync "${best["rsync records"]}" 2.5
  rs=${best["random 1048576 S"]:-}
  [[ -n $rs ]] && speedup_target "random -S -B1048576" "$rs" scp "${best["scp random"]}" 3
else
  echo "sshd, scp or rsync missing (scripts/setup --bench): no comparison with them"
fi
echo "client peak memory: $peak_client KiB < 32768 KiB: $(verdict "$peak_client < 32768")"

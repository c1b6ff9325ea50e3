#!/usr/bin/env bash
# A whole send (routine E of the built VXFERCL to the built vxfer-server on loopback) of a 1 GiB
# realistic record file and a 1 GiB random file, at block sizes 8192, 65536 and 1048576, with and
# without compression: MB/s of the preparation (start to the first IdentifyRequest), the transfer
# (first IdentifyRequest to the answer of the last EndRequest, from the server's log) and the whole
# run, and the peak memory of the client (/usr/bin/time -v) and the server (VmHWM). Every figure
# is the median of the rounds (SEND_BENCH_REPEAT, 3 by default) with the lowest and highest.
# Beside, in every round, what bounds each phase on this machine: the bare stop-and-wait limit of
# the loopback at each block size (bench/send_bench.cc), the server's digest rate over the same
# bytes (one core), zstd's rate restoring the file (one core, what the server pays for a
# compressed send), and the disk (bench/disk_bounds.h): a durable write of the file's size
# straight to the disk and through the page cache, the page cache alone, cold and warm reads, the
# flush of a volume that the server pays before it accepts it, and a read straight from the disk
# while as much is written straight to it. Each phase is printed as the fraction of the lowest
# bound it must pay: the transfer the slowest of the bare exchange of its wire bytes, their
# digest, the restoring of a compressed send and the server's durable write of the file while
# the client reads its volumes (the wire bytes, sealed straight to the disk) back from the same
# disk; the preparation the slowest of reading the file (warm, or cold with SEND_BENCH_CACHE=cold, which drops the file's
# pages before every send), the digest of the payload and its writing into the volume file; the
# whole run their sum. scp, and rsync with zstd over ssh to an sshd on 127.0.0.1 that this script
# starts and stops, are timed beside: neither flushes the copy to the disk before it ends, which
# the server does before it accepts a volume. Targets: the transfer at least 80% of its lowest
# bound; -S -B8192 at least 90% of the bare exchange; the whole runs faster than rsync and scp;
# client peak memory under 32 MiB.
# Usage: bench/send_bench.sh [build]   (SEND_BENCH_BYTES, _DIR, _REPEAT, _BLOCKS, _CACHE)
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
cache="${SEND_BENCH_CACHE:-warm}"
# the volume size of the sends (the default of the product)
volume_bytes=$((64 << 20))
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

echo "files of $bytes bytes in $dir; $(nproc) cores; $cache cache;" \
     "median (lowest-highest) of $repeat rounds"
"$maker" make-records "$dir/work/records.dat" "$bytes"
"$maker" make-random "$dir/work/random.dat" "$bytes"
peak_client=0
declare -A raw
for ((r = 0; r < repeat; r++)); do
  disk_bounds "$tool" "$dir/copies" "$bytes" "$volume_bytes"
  for kind in records random; do
    f="$dir/work/$kind.dat"
    size=$(stat -c %s "$f")
    # The receiving side (the server) digests every payload byte: its rate bounds the transfer.
    digest=$(digest_rate "$tool" "$f")
    keep "digest $kind" "$digest"
    # ... and restores every byte of a compressed send: zstd's rate on one core bounds it.
    restore=$("$tool" restore-rate "$f" | awk '{print $(NF - 1)}')
    keep "restore $kind" "$restore"
    for b in $blocks; do
      for mode in z S; do
        opts=(-B"$b")
        [[ $mode == S ]] && opts+=(-S)
        if [[ $cache == cold ]]; then "$tool" evict "$f"; else cat "$f" >/dev/null; fi
        read -r p t w c s wire <<<"$(send_once "$f" "${opts[@]}")"
        k="$kind $b $mode"
        keep "prepare $k" "$(rate "$size" "$p")"
        keep "transfer $k" "$(rate "$wire" "$t")"
        keep "whole $k" "$(rate "$size" "$w")"
        keep "whole s $k" "$w"
        keep "client $k" "$c"
        keep "server $k" "$s"
        ((c > peak_client)) && peak_client=$c
        raw["$k"]="$p $t $w $wire"
      done
      sw=$(stopwait_once "$f" "$b")
      keep "bare $kind $b" "$(rate "$size" "$sw")"
      # this round's fractions of the bounds each phase must pay, with this round's bounds
      for mode in z S; do
        k="$kind $b $mode"
        read -r p t w wire <<<"${raw[$k]}"
        read_rate=${disk_now[read-warm]}
        [[ $cache == cold ]] && read_rate=${disk_now[cold-read]}
        # The client reads back its volumes (the wire bytes), which its preparation wrote
        # straight to the disk, while the server writes the file to the same disk: as many
        # bytes as the volumes hold cost the two at once, the rest of the file the write alone.
        disk="disk-write $(bound_s "$size" "${disk_now[durable]}")"
        if [[ ${disk_now[read-write-direct]:--} != - ]]; then
          disk="disk-read-write $(awk -v w="$wire" -v s="$size" \
            -v rw="${disk_now[read-write-direct]}" -v wr="${disk_now[durable]}" \
            'BEGIN {both = (w < s) ? w : s; print both / 1e6 / rw + (s - both) / 1e6 / wr}')"
        fi
        restoring=()
        [[ $mode == z ]] && restoring=("restore $(bound_s "$size" "$restore")")
        read -r name tb <<<"$(binding "bare $(awk -v w="$wire" -v sb="$size" -v sw="$sw" \
          'BEGIN {print w / (sb / sw)}')" "digest $(bound_s "$wire" "$digest")" \
          "${restoring[@]}" "$disk")"
        keep "binds $k $name" 1
        read -r _ pb <<<"$(binding "read $(bound_s "$size" "$read_rate")" \
          "digest $(bound_s "$wire" "$digest")" \
          "write $(bound_s "$wire" "$(best_of "${disk_now[write-direct]}" \
            "${disk_now[write-buffered]}")")")"
        keep "xfer/bound $k" "$(awk -v b="$tb" -v t="$t" 'BEGIN {print b / t}')"
        keep "prep/bound $k" "$(awk -v b="$pb" -v t="$p" 'BEGIN {print b / t}')"
        keep "whole/bound $k" "$(awk -v a="$pb" -v b="$tb" -v t="$w" 'BEGIN {print (a + b) / t}')"
        keep "xfer/bare $k" "$(awk -v w="$wire" -v t="$t" -v sb="$size" -v sw="$sw" \
          'BEGIN {print (w / t) / (sb / sw)}')"
      done
    done
    if ((ssh_ok)); then
      keep "scp $kind" "$(scp_once "$f")"
      keep "rsync $kind" "$(rsync_once "$f")"
    fi
  done
done

echo
disk_report "$bytes" "$volume_bytes"
for kind in records random; do
  size=$(stat -c %s "$dir/work/$kind.dat")
  echo
  echo "-- $kind file ($size bytes): MB/s (prepare and whole of the file's bytes, transfer of" \
       "the bytes on the wire)"
  echo "   the server's digest (one core): $(figure "digest $kind") MB/s; zstd restoring the" \
       "file (one core): $(figure "restore $kind") MB/s"
  printf '%-12s %-22s %-22s %-22s %-22s %9s %9s\n' "send" "prepare" "transfer" "whole" \
    "bare s&w" "client" "server"
  for b in $blocks; do
    for mode in z S; do
      k="$kind $b $mode"
      printf '%-12s %-22s %-22s %-22s %-22s %5s KiB %5s KiB\n' \
        "-B$b$([[ $mode == S ]] && echo " -S" || echo "")" "$(figure "prepare $k")" \
        "$(figure "transfer $k")" "$(figure "whole $k")" "$(figure "bare $kind $b")" \
        "$(median "client $k")" "$(median "server $k")"
    done
  done
  echo "fraction of the lowest bound each phase must pay (transfer: the slowest of the bare" \
       "exchange, the server's digest, its restoring of a compressed send and its durable" \
       "write while the client reads its volumes back from the same disk; which binds how often)"
  printf '%-12s %-18s %-18s %-18s %-18s %s\n' "send" "prepare" "transfer" "whole" \
    "transfer/bare" "binding"
  for b in $blocks; do
    for mode in z S; do
      k="$kind $b $mode"
      binds=""
      for name in bare digest restore disk-write disk-read-write; do
        n=$(wc -w <<<"${rounds_of["binds $k $name"]:-}")
        ((n > 0)) && binds+="$name ${n}x "
      done
      printf '%-12s %-18s %-18s %-18s %-18s %s\n' \
        "-B$b$([[ $mode == S ]] && echo " -S" || echo "")" "$(percent "prep/bound $k")" \
        "$(percent "xfer/bound $k")" "$(percent "whole/bound $k")" \
        "$(percent "xfer/bare $k")" "$binds"
    done
  done
  for b in $blocks; do
    echo "  whole send -B$b: $(figure "whole s $kind $b z" %.3f) s compressed," \
         "$(figure "whole s $kind $b S" %.3f) s with -S"
  done
  if ((ssh_ok)); then
    echo "  scp: $(figure "scp $kind" %.3f) s, rsync -z --compress-choice=zstd:" \
         "$(figure "rsync $kind" %.3f) s (neither flushes the copy to the disk before it ends;" \
         "the server flushes every volume before it accepts it)"
  fi
done

echo
echo "-- targets (on medians)"
for kind in records random; do
  for b in $blocks; do
    for mode in S z; do
      k="$kind $b $mode"
      m=$(median "xfer/bound $k")
      [[ $m == - ]] && continue
      echo "transfer/lowest bound $k: $(percent "xfer/bound $k") >= 80%: $(verdict "$m >= 0.8")"
    done
  done
  m=$(median "xfer/bare $kind 8192 S")
  [[ $m != - ]] && echo "transfer/bare $kind -B8192 -S: $(percent "xfer/bare $kind 8192 S")" \
    ">= 90%: $(verdict "$m >= 0.9")"
done
if ((ssh_ok)); then
  faster_target "records compressed -B8192" "whole s records 8192 z" rsync "rsync records"
  faster_target "random -S -B1048576" "whole s random 1048576 S" scp "scp random"
else
  echo "sshd, scp or rsync missing (scripts/setup --bench): no comparison with them"
fi
echo "client peak memory: $peak_client KiB < 32768 KiB: $(verdict "$peak_client < 32768")"

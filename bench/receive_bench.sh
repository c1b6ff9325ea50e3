#!/usr/bin/env bash
# A whole reception (routine R of the built VXFERCL from the built vxfer-server on loopback) of a
# 1 GiB realistic record file and a 1 GiB random file, at block sizes 8192, 65536 and 1048576,
# with -S (plain, in volumes of the default 64 MiB, one session each): MB/s of the transfer (first
# IdentifyRequest to the last answer, from the server's log) and of the whole run, and the
# client's peak memory (/usr/bin/time -v). Compressed receptions travel as one volume, whose size
# travels as 8 digits (at most 99999999 bytes): they are measured on a record file whose
# compressed form fits (RECEIVE_BENCH_COMPRESSED_BYTES, 768 MiB by default). Every figure is the
# median of the rounds (RECEIVE_BENCH_REPEAT, 3 by default) with the lowest and highest.
# Beside, in every round, what bounds each phase on this machine: the bare stop-and-wait limit of
# the loopback in the receive direction at each block size (bench/receive_bench.cc), the
# client's digest rate over the same bytes (one core), zstd's rate restoring the compressed file
# (one core), and the disk (bench/disk_bounds.h). Each phase is printed as the fraction of the
# lowest bound it must pay: the slowest of the bare exchange of its wire bytes, their digest, the
# restoring of a compressed reception and the client's durable write of the volumes and of the
# file they make (each flushed before the last answer: the volumes stay for a resume, the file
# is joined or restored while they arrive), for the transfer and the whole run alike. scp pulling each file and rsync --compress-choice=zstd pulling the record file,
# from an sshd on 127.0.0.1 that this script starts and stops, are timed beside: neither flushes
# its copy before it ends. RECEIVE_BENCH_CACHE=cold drops the page cache before every reception
# (as root). Targets: the transfer at least 80% of its lowest bound; the whole runs faster than
# the rsync pull and scp; client peak memory under 32 MiB.
# Usage: bench/receive_bench.sh [build]
#        (RECEIVE_BENCH_BYTES, _COMPRESSED_BYTES, _DIR, _REPEAT, _BLOCKS, _CACHE)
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
cache="${RECEIVE_BENCH_CACHE:-warm}"
# the volume size of the receptions (the default of the product)
volume_bytes=$((64 << 20))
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
     "$cache cache; median (lowest-highest) of $repeat rounds"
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
  # The exchange alone, as in the send direction: the disk is a bound of its own (disk_bounds),
  # and a file written through the page cache here would measure the cost of new pages instead.
  out=$("$tool" stopwait-client "$sport" /dev/null)
  wait "$SW_PID" 2>/dev/null || true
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

peak_client=0
warm_or_drop() {  # warm_or_drop FILE
  if [[ $cache == cold ]]; then
    sync
    echo 1 >/proc/sys/vm/drop_caches 2>/dev/null || { echo "cold cache needs root" >&2; exit 1; }
  else
    cat "$1" >/dev/null
  fi
}
measure() {  # measure KEY KIND OPTIONS...: keeps the figures and this round's fractions
  local k=$1 kind=$2
  shift
  local t w c wire size sw digest tb name
  read -r t w c wire <<<"$(receive_once "$@")"
  size=$(stat -c %s "$dir/files/$kind.dat")
  keep "transfer $k" "$(rate "$wire" "$t")"
  keep "whole $k" "$(rate "$size" "$w")"
  keep "whole s $k" "$w"
  keep "client $k" "$c"
  ((c > peak_client)) && peak_client=$c
  raw["$k"]="$t $w $wire $size"
}
fractions() {  # fractions KEY KIND BLOCK: with this round's bounds
  local k=$1 kind=$2 b=$3 t w wire size sw digest name tb restore=()
  read -r t w wire size <<<"${raw[$k]}"
  sw=${raw["sw ${kind#z} $b"]}
  digest=${raw["digest ${kind#z}"]}
  # Before its last answer the client has written the volumes (the wire bytes) and the file
  # itself (joined or restored as the volumes arrive), both flushed; a compressed volume is
  # also restored, on one core.
  [[ $kind == z* ]] && restore=("restore $(bound_s "$size" "${raw["restore $kind"]}")")
  read -r name tb <<<"$(binding "bare $(bound_s "$wire" "$sw")" \
    "digest $(bound_s "$wire" "$digest")" "${restore[@]}" \
    "disk-write $(bound_s "$((wire + size))" "${disk_now[durable]}")")"
  keep "binds $k $name" 1
  keep "xfer/bound $k" "$(awk -v b="$tb" -v t="$t" 'BEGIN {print b / t}')"
  keep "whole/bound $k" "$(awk -v b="$tb" -v t="$w" 'BEGIN {print b / t}')"
  keep "xfer/bare $k" "$(awk -v w="$wire" -v t="$t" -v sw="$sw" 'BEGIN {print w / 1e6 / t / sw}')"
}
declare -A raw
for ((r = 0; r < repeat; r++)); do
  disk_bounds "$tool" "$dir/copies" "$bytes" "$volume_bytes"
  for kind in records random; do
    f="$dir/files/$kind.dat"
    # The receiving side (the client) digests every byte: its rate bounds the transfer.
    raw["digest $kind"]=$(digest_rate "$tool" "$f")
    keep "digest $kind" "${raw["digest $kind"]}"
    for b in $blocks; do
      warm_or_drop "$f"
      measure "$kind $b S" "$kind" -B"$b" -S
      sw=$(stopwait_once "$f" "$b")
      keep "bare $kind $b" "$(rate "$(stat -c %s "$f")" "$sw")"
      raw["sw $kind $b"]=$(rate "$(stat -c %s "$f")" "$sw")
      fractions "$kind $b S" "$kind" "$b"
    done
    ((ssh_ok)) && keep "scp $kind" "$(scp_once "$f")"
  done
  # The client restores a compressed reception's every byte: zstd's rate on one core bounds it.
  raw["restore zrecords"]=$("$tool" restore-rate "$dir/files/zrecords.dat" | awk '{print $(NF - 1)}')
  keep "restore zrecords" "${raw["restore zrecords"]}"
  for b in $blocks; do
    warm_or_drop "$dir/files/zrecords.dat"
    measure "zrecords $b z" zrecords -B"$b"
    fractions "zrecords $b z" zrecords "$b"
  done
  ((ssh_ok)) && keep "rsync zrecords" "$(rsync_once "$dir/files/zrecords.dat")"
done

report() {  # report KIND MODE
  local kind=$1 mode=$2 size b k binds name n
  size=$(stat -c %s "$dir/files/$kind.dat")
  printf '%-26s %-22s %-22s %-22s %9s\n' "R $kind ($size B)" "transfer" "whole" "bare s&w" \
    "client"
  for b in $blocks; do
    k="$kind $b $mode"
    printf '%-26s %-22s %-22s %-22s %5s KiB\n' "-B$b$([[ $mode == S ]] && echo " -S")" \
      "$(figure "transfer $k")" "$(figure "whole $k")" "$(figure "bare ${kind#z} $b")" \
      "$(median "client $k")"
  done
  printf '%-26s %-18s %-18s %-18s %s\n' "  fraction of the bound" "transfer" "whole" \
    "transfer/bare" "binding"
  for b in $blocks; do
    k="$kind $b $mode"
    binds=""
    for name in bare digest restore disk-write; do
      n=$(wc -w <<<"${rounds_of["binds $k $name"]:-}")
      ((n > 0)) && binds+="$name ${n}x "
    done
    printf '%-26s %-18s %-18s %-18s %s\n' "  -B$b" "$(percent "xfer/bound $k")" \
      "$(percent "whole/bound $k")" "$(percent "xfer/bare $k")" "$binds"
  done
}
echo
disk_report "$bytes" "$volume_bytes"
echo
report records S
echo
report random S
echo
report zrecords z
echo "(MB/s; transfer of the bytes on the wire, whole of the file's bytes; the bound of both is"
echo " the slowest of the bare exchange, the client's digest, its restoring of a compressed volume"
echo " and its durable write of the volumes and of the file they make)"
echo "the client's digest (one core): records $(figure "digest records") MB/s," \
  "random $(figure "digest random") MB/s; zstd restoring the compressed-reception record file" \
  "(one core): $(figure "restore zrecords") MB/s"
if ((ssh_ok)); then
  for kind in records random; do
    echo "scp pull $kind: $(figure "scp $kind" %.3f) s"
  done
  echo "rsync -z --compress-choice=zstd pull of the compressed-reception record file:" \
       "$(figure "rsync zrecords" %.3f) s"
  echo "(neither scp nor rsync flushes its copy to the disk before it ends; the client flushes" \
       "every volume and the joined file)"
fi

echo
echo "-- targets (on medians)"
for kind in records random zrecords; do
  for b in $blocks; do
    for k in "$kind $b S" "$kind $b z"; do
      m=$(median "xfer/bound $k")
      [[ $m == - ]] && continue
      echo "transfer/lowest bound $k: $(percent "xfer/bound $k") >= 80%: $(verdict "$m >= 0.8")"
    done
  done
done
if ((ssh_ok)); then
  faster_target "records compressed -B8192" "whole s zrecords 8192 z" rsync "rsync zrecords"
  faster_target "random -S -B1048576" "whole s random 1048576 S" scp "scp random"
else
  echo "sshd, scp or rsync missing (scripts/setup --bench): no comparison with them"
fi
echo "client peak memory: $peak_client KiB < 32768 KiB: $(verdict "$peak_client < 32768")"

#!/usr/bin/env bash
# Preparing a send of a 1 GiB realistic record file and a 1 GiB random file (compressed and with
# -S), beside openssl enc, openssl dgst and zstd -1/-3 on the same files in the same run, and the
# peak memory of a 4 GiB (sparse) file. Targets: with -S no slower than openssl enc + openssl dgst
# together; compressed within 15% of the zstd command at the level used (1); peak resident
# memory under 32 MiB. Usage: bench/prepare_bench.sh [build]   (PREPARE_BENCH_BYTES, _DIR)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
bin="$build/bench/prepare_bench"
keys="etc/demo/VXFERWN.KEY"
[[ -x "$bin" ]] || { echo "build first: cmake --build $build --target prepare_bench" >&2; exit 2; }
bytes="${PREPARE_BENCH_BYTES:-1073741824}"
dir="${PREPARE_BENCH_DIR:-$build/bench-data}"
mkdir -p "$dir"
trap 'rm -f "$dir"/records* "$dir"/random* "$dir"/sparse* "$dir"/out.*' EXIT
key=000102030405060708090a0b0c0d0e0f
iv=00000000000000000000000000000000

seconds() { awk '{for (i = 1; i <= NF; i++) if ($i == "s") {print $(i - 1); exit}}'; }
kib() { awk '{for (i = 1; i <= NF; i++) if ($i == "KiB") {print $(i - 1); exit}}'; }
show() { printf '%s\n' "$1"; }
verdict() { if awk "BEGIN {exit !($1)}"; then echo PASS; else echo FAIL; fi; }
# The machine is shared: every figure is the fastest of $repeat rounds, and each round runs every
# measurement once, so that the product and the tools it is compared with meet the same load.
repeat="${PREPARE_BENCH_REPEAT:-3}"
declare -A fastest fastest_s
measure() {  # measure KEY COMMAND...: keeps the whole output of the fastest run of KEY
  local name=$1 output t
  shift
  output=$("$@")
  t=$(head -1 <<<"$output" | seconds)
  if [[ -z ${fastest_s[$name]:-} ]] || awk "BEGIN {exit !($t < ${fastest_s[$name]})}"; then
    fastest[$name]=$output
    fastest_s[$name]=$t
  fi
}

echo "files of $bytes bytes in $dir; $(nproc) cores; $(zstd --version | head -1); $(openssl version)"
"$bin" make-records "$dir/records" "$bytes"
"$bin" make-random "$dir/random" "$bytes"
peak=0
for kind in records random; do
  f="$dir/$kind"
  cat "$f" >/dev/null
  echo
  echo "-- $kind file"
  fastest=(); fastest_s=()
  for ((r = 0; r < repeat; r++)); do
    measure seal "$bin" seal "$f" "$keys"
    measure store "$bin" seal "$f" "$keys" store
    measure send "$bin" send "$f" "$keys"
    [[ $kind == records ]] && measure validate "$bin" validate "$f" 232
    for level in -1 2 3; do measure "level$level" "$bin" compress "$f" "$level"; done
    measure enc "$bin" run /dev/null "$f" openssl enc -aes-128-ctr -bufsize 1048576 -K "$key" \
      -iv "$iv" -in "$f" -out "$dir/out.enc"
    rm -f "$dir/out.enc"
    measure dgst "$bin" run /dev/null "$f" openssl dgst -sha256 "$f"
    measure z1 "$bin" run "$dir/out.zst" "$f" zstd -1 -c "$f"
    z1_size=$(stat -c %s "$dir/out.zst")
    measure z3 "$bin" run "$dir/out.zst" "$f" zstd -3 -c "$f"
    z3_size=$(stat -c %s "$dir/out.zst")
    rm -f "$dir/out.zst"
  done
  for k in seal store send validate level-1 level2 level3 enc dgst; do
    [[ -n ${fastest[$k]:-} ]] && show "${fastest[$k]}"
  done
  show "${fastest[z1]}"; echo "  zstd -1 output $z1_size bytes"
  show "${fastest[z3]}"; echo "  zstd -3 output $z3_size bytes"
  seal=${fastest[seal]}; store=${fastest[store]}; send=${fastest[send]}
  enc=${fastest[enc]}; dgst=${fastest[dgst]}; z1=${fastest[z1]}
  s_store=$(seconds <<<"$store"); s_enc=$(seconds <<<"$enc"); s_dgst=$(seconds <<<"$dgst")
  s_seal=$(seconds <<<"$seal"); s_z1=$(seconds <<<"$z1")
  echo "target -S: $s_store s <= openssl enc + dgst $(awk "BEGIN {print $s_enc + $s_dgst}") s:" \
       "$(verdict "$s_store <= $s_enc + $s_dgst")"
  echo "target compressed: $s_seal s <= 1.15 x zstd -1 $(awk "BEGIN {print 1.15 * $s_z1}") s:" \
       "$(verdict "$s_seal <= 1.15 * $s_z1")"
  for line in "$seal" "$store" "$send"; do k=$(kib <<<"$line"); ((k > peak)) && peak=$k; done
  rm -f "$f"
done

echo
echo "-- 4 GiB sparse file (memory)"
truncate -s 4G "$dir/sparse4g"
cat "$dir/sparse4g" >/dev/null  # the first read of a fresh sparse file is slow in the kernel
big=$("$bin" seal "$dir/sparse4g" "$keys");        show "$big"
bigs=$("$bin" seal "$dir/sparse4g" "$keys" store); show "$bigs"
bigp=$("$bin" send "$dir/sparse4g" "$keys");       show "$bigp"
for line in "$big" "$bigs" "$bigp"; do k=$(kib <<<"$line"); ((k > peak)) && peak=$k; done
echo "target memory: peak $peak KiB < 32768 KiB: $(verdict "$peak < 32768")"

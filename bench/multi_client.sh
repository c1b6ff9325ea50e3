#!/usr/bin/env bash
# Several clients sending at once to one server: 1, 2, 4 and 8 runs of routine E of the built
# VXFERCL, each from its own install and work folders with its own copy of a random file, started
# together against one built vxfer-server on loopback. For each count: the whole time (the first
# start to the last end), the transfer (the server's first begun= to its last answered=), the
# total throughput of each beside one client's, and the peak memory of the busiest client and of
# the server. Target: total transfer >= 80% of one client's x min(N, cores).
# Usage: bench/multi_client.sh [build]
#        (MULTI_CLIENT_BYTES per client, _COUNTS, _OPTIONS for E, _DIR)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
bin="$build/bin"
maker="$build/bench/prepare_bench"
for f in "$bin/VXFERCL" "$bin/vxfer-server" "$maker"; do
  [[ -x "$f" ]] || { echo "build first: $f is missing" >&2; exit 2; }
done
bytes="${MULTI_CLIENT_BYTES:-268435456}"
counts="${MULTI_CLIENT_COUNTS:-1 2 4 8}"
read -r -a options <<<"${MULTI_CLIENT_OPTIONS:--S -B1048576}"
dir="$(realpath -m "${MULTI_CLIENT_DIR:-$build/bench-multi}")"
rm -rf "$dir"
mkdir -p "$dir"
source bench/lib.sh
trap bench_cleanup EXIT

most=0
for n in $counts; do ((n > most)) && most=$n; done
cores=$(nproc)
add_operator
"$maker" make-random "$dir/random.dat" "$bytes"
start_server
for ((i = 1; i <= most; i++)); do
  install_client "$dir/inst$i"
  mkdir -p "$dir/work$i"
  cp "$dir/random.dat" "$dir/work$i/random.dat"
  logon "$dir/inst$i" "$dir/work$i" || { echo "logon $i failed" >&2; exit 1; }
done
stop_server >/dev/null

# N clients at once: prints "whole_s transfer_s wire_bytes client_kib server_kib".
send_together() {  # send_together N
  local n=$1 i t0 t1 failed=0 client_kib=0 c
  rm -rf "$state/received"
  start_server
  : >"$state/log"
  sync
  local pids=()
  t0=$(now_ms)
  for ((i = 1; i <= n; i++)); do
    (cd "$dir/work$i" && /usr/bin/time -v -o "$dir/time$i.out" "$dir/inst$i/VXFERCL" E \
      random.dat -D3050 -H127.0.0.1:"$port" -Q "${options[@]}" >/dev/null) &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  t1=$(now_ms)
  ((failed)) && { echo "a send of $n failed" >&2; exit 1; }
  for ((i = 1; i <= n; i++)); do
    c=$(kib_of "$dir/time$i.out")
    ((c > client_kib)) && client_kib=$c
  done
  local server_kib t wire
  server_kib=$(stop_server)
  read -r t wire < <(log_transfer "$state/log")
  awk -v a="$t0" -v b="$t1" -v t="$t" -v w="$wire" -v c="$client_kib" -v s="$server_kib" \
    'BEGIN {printf "%.3f %.3f %d %d %d\n", (b - a) / 1000, t, w, c, s}'
}

echo "clients sending $bytes bytes each (E ${options[*]}) to one server; $cores cores"
printf '%-8s %10s %12s %12s %12s %10s %10s\n' "clients" "whole" "whole total" "transfer" \
  "xfer total" "client" "server"
declare -A total
one=""
for n in $counts; do
  read -r w t wire c s < <(send_together "$n")
  total[$n]=$(mbs "$wire" "$t")
  [[ $n == 1 ]] && one=${total[$n]}
  printf '%-8s %8s s %8s/s %10s s %8s/s %6s KiB %6s KiB\n' "$n" "$w" \
    "$(mbs "$((n * bytes))" "$w")" "$t" "${total[$n]}" "$c" "$s"
done
echo "(MB/s; whole of the files' bytes, transfer of the bytes on the wire, summed over the clients)"

echo
echo "-- targets"
if [[ -z $one ]]; then
  echo "no run of one client (MULTI_CLIENT_COUNTS): no target"
  exit 0
fi
for n in $counts; do
  [[ $n == 1 ]] && continue
  k=$((n < cores ? n : cores))
  echo "$n clients: $(awk -v t="${total[$n]}" -v o="$one" 'BEGIN {printf "%.1f", t}') MB/s >=" \
    "80% of one client's $one MB/s x $k = $(awk -v o="$one" -v k="$k" \
    'BEGIN {printf "%.1f", 0.8 * o * k}') MB/s: $(verdict "${total[$n]} >= 0.8 * $one * $k")"
done

# What the end-to-end benchmarks share; sourced by bench/send_bench.sh, bench/receive_bench.sh and
# bench/multi_client.sh, which set before sourcing it: bin (the built programs), dir (their
# scratch folder, removed at the end). The caller traps EXIT to bench_cleanup.

now_ms() { date +%s%3N; }

# ---- figures of several rounds: each key gathers one value a round; printed as the median with
# the lowest and highest beside it, so that a reader sees what is noise.
declare -gA rounds_of
keep() { rounds_of[$1]="${rounds_of[$1]:-} $2"; }  # keep KEY VALUE
median() {  # median KEY: the median of the values kept, or "-"
  tr ' ' '\n' <<<"${rounds_of[$1]:-}" | awk 'NF && $1 != "-"' | sort -g |
    awk '{v[NR] = $1} END {if (!NR) print "-"; else if (NR % 2) print v[(NR + 1) / 2];
                          else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
# figure KEY [FORMAT [SCALE]]: "median (lowest-highest)", each value times SCALE in FORMAT
figure() {
  tr ' ' '\n' <<<"${rounds_of[$1]:-}" | awk 'NF && $1 != "-"' | sort -g |
    awk -v f="${2:-%.1f}" -v k="${3:-1}" '{v[NR] = $1 * k}
      END {if (!NR) {print "-"; exit}
           m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
           printf f, m; if (NR > 1) {printf " ("; printf f, v[1]; printf "-"; printf f, v[NR]; printf ")"}
           printf "\n"}'
}
percent() { figure "$1" "%.0f%%" 100; }  # a fraction kept as 0..1, printed in percent
# rate BYTES SECONDS: MB/s, "-" without a time
rate() { awk -v b="$1" -v s="$2" 'BEGIN {if (s != "-" && s > 0) printf "%.1f", b / 1e6 / s; else print "-"}'; }
mbs() { awk -v b="$1" -v s="$2" 'BEGIN {if (s > 0) printf "%.1f", b / 1e6 / s; else print "-"}'; }
verdict() { if awk "BEGIN {exit !($1)}"; then echo PASS; else echo FAIL; fi; }
kib_of() { awk '/Maximum resident set size/ {print $NF}' "$1"; }
min() { awk -v a="$1" -v b="$2" 'BEGIN {print (a == "" || b < a) ? b : a}'; }
max() { awk -v a="$1" -v b="$2" 'BEGIN {print (a == "" || b > a) ? b : a}'; }

server_pid=""
sshd_pid=""
bench_cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
  [[ -n $sshd_pid ]] && kill "$sshd_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$dir"
}

# ---- the reference server in $dir/state with the demo key and one operator
key="etc/demo/vxfer-server.key"
state="$dir/state"
add_operator() { "$bin/vxfer-server" operator --state "$state" --id 123456789.JOAO \
  --password segredo1 >/dev/null; }
start_server() {  # sets server_pid and port
  rm -f "$state/port"
  "$bin/vxfer-server" run --state "$state" --key "$key" --port-file "$state/port" \
    --log "$state/log" >/dev/null &
  server_pid=$!
  for _ in $(seq 200); do [[ -s $state/port ]] && break; sleep 0.05; done
  port=$(cat "$state/port")
}
stop_server() {  # prints the server's peak resident KiB
  awk '/VmHWM/ {print $2}' "/proc/$server_pid/status"
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}
# The first begun= to the last answered= of the server's log, in seconds, and the data bytes of
# its sessions: "seconds bytes".
log_transfer() {
  awk '/session=/ { for (i = 1; i <= NF; i++) {
        if ($i ~ /^begun=/) { b = substr($i, 7); if (!first || b < first) first = b }
        if ($i ~ /^answered=/) { a = substr($i, 10); if (a > last) last = a }
        if ($i ~ /^bytes=/) wire += substr($i, 7) } }
    END { printf "%.3f %d\n", (last - first) / 1000, wire }' "$1"
}

# ---- a client's install folder: the program, its keys and configuration, the zip libraries
install_client() {  # install_client FOLDER
  mkdir -p "$1"
  cp "$bin/VXFERCL" "$bin/VXFERWN.KEY" "$bin/VXFERWN.CFC" "$bin"/libizip_*.so "$1/"
}
logon() {  # logon INSTALL WORK
  (cd "$2" && "$1/VXFERCL" L -U123456789.JOAO -Ssegredo1 -H127.0.0.1:"$port" -Q >/dev/null)
}

# ---- the receiving side's digest rate over a file's bytes (MB/s, one core)
digest_rate() {  # digest_rate TOOL FILE
  "$1" digest-rate "$2" | awk '{print $(NF - 1)}'
}
# ---- the disk's bounds of this round (bench/disk_bounds.h), kept as "disk NAME" in MB/s, and the
# best durable write ("disk durable": straight to the disk or flushed from the page cache,
# whichever is faster) and cold read ("disk cold-read") the disk offers
disk_bounds() {  # disk_bounds TOOL FOLDER BYTES VOLUME_BYTES; sets disk_now[NAME] too
  local name seconds unit mbs
  disk_now=()
  while read -r name seconds unit mbs _; do
    if [[ $name == new-page ]]; then  # nanoseconds, and 1 when small blocks go direct
      keep "new-page ns" "$seconds"
      keep "small direct" "$mbs"
      continue
    fi
    keep "disk $name" "$mbs"
    disk_now[$name]=$mbs
  done < <("$1" disk-bounds "$2" "$3" "$4")
  disk_now[durable]=$(best_of "${disk_now[write-direct]:--}" "${disk_now[write-buffered-flushed]:--}")
  disk_now[cold-read]=$(best_of "${disk_now[read-direct]:--}" "${disk_now[read-cold]:--}")
  keep "disk durable" "${disk_now[durable]}"
  keep "disk cold-read" "${disk_now[cold-read]}"
}
declare -gA disk_now
best_of() { awk -v a="$1" -v b="$2" 'BEGIN {if (a == "-") print b; else if (b == "-") print a;
                                            else print (a > b) ? a : b}'; }
disk_report() {  # disk_report BYTES VOLUME_BYTES
  echo "the disk, $1 bytes (MB/s): write straight $(figure "disk write-direct"), through the" \
       "page cache and flushed $(figure "disk write-buffered-flushed"), into the page cache" \
       "only $(figure "disk write-buffered")"
  echo "  read straight $(figure "disk read-direct"), through the page cache cold" \
       "$(figure "disk read-cold"), warm $(figure "disk read-warm");" \
       "a volume of $2 bytes written and flushed $(figure "disk volume-flush")"
  echo "  read straight while as many bytes are written straight and flushed (both sides of a" \
       "send on one disk): $(figure "disk read-write-direct")"
  echo "  a new page of memory: $(figure "new-page ns" %.0f) ns; small blocks straight to the" \
       "disk in $(tr ' ' '\n' <<<"${rounds_of["small direct"]:-}" | grep -c 1) of" \
       "$(wc -w <<<"${rounds_of["small direct"]:-}") rounds (platform/direct_io.h)"
}
# a bound: the time (s) that BYTES take at RATE MB/s; 0 without a rate
bound_s() { awk -v b="$1" -v r="$2" 'BEGIN {print (r != "-" && r > 0) ? b / 1e6 / r : 0}'; }
# the binding bound of several "name seconds" pairs: "name seconds" of the slowest
binding() { printf '%s\n' "$@" | sort -k2 -g | tail -1; }

# "ours faster than the peer in every round" (whole runs, seconds, kept round by round)
faster_target() {  # faster_target LABEL OURS_KEY PEER_NAME PEER_KEY
  local line
  line=$(paste -d' ' <(tr ' ' '\n' <<<"${rounds_of[$2]:-}" | awk NF) \
                     <(tr ' ' '\n' <<<"${rounds_of[$4]:-}" | awk NF) |
    awk 'NF == 2 {n++; if ($1 < $2) won++; r[n] = $2 / $1}
         END {printf "%d %d", won, n; for (i = 1; i <= n; i++) printf " %.2fx", r[i]}')
  read -r won n ratios <<<"$line"
  [[ ${n:-0} -gt 0 ]] || return 0
  echo "$1: $(figure "$2" %.3f) s, $3 $(figure "$4" %.3f) s; faster in $won of $n rounds" \
       "($ratios): $(verdict "$won == $n")"
}

# ---- sshd on 127.0.0.1 with keys of its own: sets ssh_ok, ssh_opts, sshd_port
ssh_ok=0
start_sshd() {
  [[ -x /usr/sbin/sshd ]] && command -v scp >/dev/null && command -v rsync >/dev/null || return 0
  mkdir -p "$dir/ssh"
  ssh-keygen -q -t ed25519 -N '' -f "$dir/ssh/host_key"
  ssh-keygen -q -t ed25519 -N '' -f "$dir/ssh/client_key"
  cp "$dir/ssh/client_key.pub" "$dir/ssh/authorized_keys"
  chmod 600 "$dir/ssh/authorized_keys"
  sshd_port=$((20000 + RANDOM % 20000))
  cat >"$dir/ssh/sshd_config" <<EOC
ListenAddress 127.0.0.1
Port $sshd_port
HostKey $dir/ssh/host_key
AuthorizedKeysFile $dir/ssh/authorized_keys
PidFile $dir/ssh/sshd.pid
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Subsystem sftp /usr/lib/openssh/sftp-server
EOC
  mkdir -p /run/sshd
  /usr/sbin/sshd -D -f "$dir/ssh/sshd_config" &
  sshd_pid=$!
  ssh_opts=(-i "$dir/ssh/client_key" -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null
            -o LogLevel=ERROR -o BatchMode=yes)
  for _ in $(seq 100); do
    ssh "${ssh_opts[@]}" -p "$sshd_port" "$(id -un)"@127.0.0.1 true 2>/dev/null && { ssh_ok=1; break; }
    sleep 0.1
  done
}
timed() {  # timed COMMAND...: seconds
  local t0 t1
  t0=$(now_ms)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  t1=$(now_ms)
  awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f\n", (b - a) / 1000}'
}

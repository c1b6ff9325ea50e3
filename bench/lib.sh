# What the end-to-end benchmarks share; sourced by bench/send_bench.sh, bench/receive_bench.sh and
# bench/multi_client.sh, which set before sourcing it: bin (the built programs), dir (their
# scratch folder, removed at the end). The caller traps EXIT to bench_cleanup.

now_ms() { date +%s%3N; }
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
# "transfer >= 90% of min(bare, digest rate)"
transfer_target() {  # transfer_target LABEL TRANSFER_MBS BARE_MBS DIGEST_MBS
  local bound
  bound=$(min "$3" "$4")
  echo "$1: transfer $2 MB/s >= 90% of min(bare $3, digest $4) = $(awk -v b="$bound" \
    'BEGIN {printf "%.1f", 0.9 * b}') MB/s: $(verdict "$2 >= 0.9 * $bound")"
}

# "ours at least FACTOR times faster than the peer" (whole runs, seconds)
speedup_target() {  # speedup_target LABEL OURS_S PEER_NAME PEER_S FACTOR
  local ratio
  ratio=$(awk -v o="$2" -v p="$4" 'BEGIN {printf "%.2f", (o > 0) ? p / o : 0}')
  echo "$1: $2 s, $3 $4 s: ${ratio}x faster; faster: $(verdict "$2 < $4");" \
       ">= ${5}x: $(verdict "$ratio >= $5")"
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

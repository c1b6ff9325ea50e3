#!/usr/bin/env bash
# Digest-and-encrypt pass of volume preparation beside `openssl speed -evp sha256`, in one run.
# Target: the pass reaches at least 80% of the SHA-256 figure. Usage: bench/crypto_pass.sh [build]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
bin="$build/bench/crypto_pass_bench"
[[ -x "$bin" ]] || { echo "build first: cmake --build $build --target crypto_pass_bench" >&2; exit 2; }

json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$bin" --benchmark_format=json --benchmark_out="$json" --benchmark_out_format=json >/dev/null
ssl=$(openssl speed -evp sha256 -bytes 16384 -seconds 3 2>/dev/null | awk '/^sha256/ {print $NF}')
ssl=${ssl%k}   # thousands of bytes per second

python3 - "$json" "$ssl" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
ssl_mb = float(sys.argv[2]) * 1000 / 1e6
rows = {b["name"]: b["bytes_per_second"] / 1e6 for b in data["benchmarks"]}
pass_mb = rows["BM_DigestAndCipherPass/min_time:2.000"]
print(f"digest+cipher pass : {pass_mb:8.0f} MB/s")
print(f"digest alone       : {rows['BM_DigestOnly/min_time:2.000']:8.0f} MB/s")
print(f"cipher alone       : {rows['BM_CipherOnly/min_time:2.000']:8.0f} MB/s")
print(f"openssl speed sha256 (16384-byte blocks): {ssl_mb:8.0f} MB/s")
ratio = pass_mb / ssl_mb
print(f"pass / openssl sha256 = {ratio:.1%}  (target >= 80%): {'PASS' if ratio >= 0.8 else 'FAIL'}")
PY

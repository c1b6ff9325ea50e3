#!/usr/bin/env bash
# Zip and unzip of a 256 MiB record file through the zip bridge beside Info-ZIP's `zip -6` and
# `unzip`, in one run. Targets: each bridge time at most 1.2x Info-ZIP's, the bridge's archive at
# most 5% larger than zip -6's. Usage: bench/zip.sh [build]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
bin="$build/bench/zip_bench"
[[ -x "$bin" ]] || { echo "build first: cmake --build $build --target zip_bench" >&2; exit 2; }

json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$bin" --benchmark_format=json --benchmark_out="$json" --benchmark_out_format=json >/dev/null

python3 - "$json" <<'PY'
import json, sys
rows = {b["name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
ms = lambda name: rows[name]["real_time"]
size = lambda name: rows[name]["archive_bytes"]
ok = True
for what, ours, theirs in (("zip", "BM_BridgeZip", "BM_InfoZipZip"),
                           ("unzip", "BM_BridgeUnzip", "BM_InfoZipUnzip")):
    ratio = ms(ours) / ms(theirs)
    ok &= ratio <= 1.2
    print(f"{what:6s} bridge {ms(ours):7.0f} ms   Info-ZIP {ms(theirs):7.0f} ms   "
          f"ratio {ratio:.2f} (target <= 1.20): {'PASS' if ratio <= 1.2 else 'FAIL'}")
growth = size("BM_BridgeZip") / size("BM_InfoZipZip") - 1
ok &= growth <= 0.05
print(f"archive bridge {size('BM_BridgeZip'):,.0f} bytes   zip -6 {size('BM_InfoZipZip'):,.0f} bytes"
      f"   {growth:+.2%} (target <= +5%): {'PASS' if growth <= 0.05 else 'FAIL'}")
sys.exit(0 if ok else 1)
PY

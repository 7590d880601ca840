#!/usr/bin/env bash
# /Y /P1 /E side by side: COM1 on the built-in modem over loopback RFC 2217 (varno-modem
# --listen) and on a pseudo-terminal (varno-modem). Prints the median wall time, CPU time and
# maximum resident size of each over RUNS runs (default 30).
set -euo pipefail
build=${1:-build/release}
runs=${RUNS:-30}
"$build/varno-modem" > /tmp/varno-bench-pty.$$ &
pty_server=$!
"$build/varno-modem" --listen 0 > /tmp/varno-bench-net.$$ &
net_server=$!
trap 'kill $pty_server $net_server; rm -f /tmp/varno-bench-*.$$' EXIT
sleep 0.3
measure() {
  local setting=$1
  for _ in $(seq "$runs"); do
    VARNO_SPEAKER=none VARNO_COM1=$setting /usr/bin/time -f "%e %U %S %M" \
      "$build/varno" /Y /P1 /E </dev/null 2>&1 >/dev/null | tail -1
  done | sort -n | awk -v name="$2" '{ wall[NR] = $1; cpu[NR] = $2 + $3; rss[NR] = $4 }
    END { m = int((NR + 1) / 2); printf "%-22s wall %.3f s  cpu %.3f s  max rss %d KiB\n",
          name, wall[m], cpu[m], rss[m] }'
}
measure "$(cat /tmp/varno-bench-pty.$$)" "pseudo-terminal"
measure "rfc2217://$(cat /tmp/varno-bench-net.$$)" "rfc2217 over loopback"

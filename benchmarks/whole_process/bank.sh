#!/usr/bin/env bash
# Many lines at once through ser2net on loopback: N good modems (varno-modem) behind one ser2net,
# taken off-hook by the README's recipe, against one line the same way, in turn, ROUNDS times
# each; prints the median wall time and CPU (user + system of every process of the recipe).
#   benchmarks/whole_process/bank.sh BUILD [N] [ROUNDS]
set -euo pipefail
build_dir=$(cd "$1" && pwd)
lines=${2:-64}
rounds=${3:-5}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d /tmp/varno-bank-bench-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
cd "$scratch"
base_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
: > ser2net.yaml
for n in $(seq 1 "$lines"); do
  "$build_dir/varno-modem" > "m$n.path" &
  pids+=($!)
done
for n in $(seq 1 "$lines"); do
  for _ in $(seq 1 100); do [ -s "m$n.path" ] && break; sleep 0.05; done
  printf 'connection: &m%s\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%s\n  connector: serialdev,%s,2400n81,local\n' \
    "$n" "$((base_port + n))" "$(head -n1 "m$n.path")" >> ser2net.yaml
  echo "m$n rfc2217://127.0.0.1:$((base_port + n))" >> "lines$lines.txt"
done
head -n1 "lines$lines.txt" > lines1.txt
ser2net -n -u -c ser2net.yaml -P ser2net.pid >/dev/null 2>&1 &
pids+=($!)
sleep 1
recipe=$(awk '/^### Many lines at once/{on=1} on && /^    /{sub(/^    /, ""); print} on && /^## /{exit}' \
  "$source_dir/README.md" | sed -n '/^mkdir -p reports/,/reports\/\*\.json$/p')
measure() {
  local file=$1
  rm -rf reports
  sed "s/lines\.txt/$file/" <<< "$recipe" > recipe.sh
  PATH="$build_dir:$PATH" /usr/bin/time -f '%e %U %S' -o time.txt bash recipe.sh > failed.txt
  [ ! -s failed.txt ] || { echo "lines failed: $(cat failed.txt)" >&2; exit 1; }
  awk '{printf "%.3f %.3f\n", $1, $2 + $3}' time.txt
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
: > many.txt
: > one.txt
for _ in $(seq 1 "$rounds"); do
  measure "lines$lines.txt" >> many.txt
  measure lines1.txt >> one.txt
done
printf '%-10s %12s %12s\n' lines 'wall s' 'cpu s'
printf '%-10s %12s %12s\n' "$lines" "$(cut -d' ' -f1 many.txt | median)" "$(cut -d' ' -f2 many.txt | median)"
printf '%-10s %12s %12s\n' 1 "$(cut -d' ' -f1 one.txt | median)" "$(cut -d' ' -f2 one.txt | median)"

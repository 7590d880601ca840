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
source "$source_dir/tests/bank/bank-lines.sh"
cleanup() {
  bank_cleanup
  rm -rf "$scratch"
}
trap cleanup EXIT
cd "$scratch"
for n in $(seq 1 "$lines"); do bank_modem "$build_dir" "m$n"; done
for n in $(seq 1 "$lines"); do bank_line "m$n"; done
bank_ser2net
mv lines.txt "lines$lines.txt"
head -n1 "lines$lines.txt" > lines1.txt
recipe=$(bank_recipe "$source_dir")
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

# Modem lines behind ser2net on loopback, for tests/bank/check-bank and
# benchmarks/whole_process/bank.sh, which source it from a scratch folder of their own:
#   bank_modem BUILD NAME [OPTION...]   varno-modem in the background, its path in NAME.path
#   bank_line NAME [DEVICE]             the line behind ser2net (DEVICE: the modem's path),
#                                       appended to ser2net.yaml and to lines.txt
#   bank_ser2net                        ser2net serving them, once its last port answers
#   bank_recipe SOURCE                  the README's recipe for many lines at once
#   bank_cleanup                        ends what was started
bank_pids=()
bank_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')

bank_modem() {
  local build=$1 name=$2
  shift 2
  "$build/varno-modem" "$@" > "$name.path" &
  bank_pids+=($!)
}

bank_line() {
  local name=$1 device=${2:-}
  if [ -z "$device" ]; then
    for _ in $(seq 1 100); do [ -s "$name.path" ] && break; sleep 0.05; done
    [ -s "$name.path" ] || { echo "varno-modem for $name printed no path" >&2; return 1; }
    device=$(head -n1 "$name.path")
  fi
  bank_port=$((bank_port + 1))
  printf 'connection: &%s\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%s\n  connector: serialdev,%s,2400n81,local\n' \
    "$name" "$bank_port" "$device" >> ser2net.yaml
  echo "$name rfc2217://127.0.0.1:$bank_port" >> lines.txt
}

bank_ser2net() {
  "$(command -v ser2net || echo /usr/sbin/ser2net)" -n -u -c ser2net.yaml -P ser2net.pid \
    >ser2net.log 2>&1 &
  bank_pids+=($!)
  for _ in $(seq 1 100); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $bank_port), 0.2).close()" \
      2>/dev/null && return 0
    sleep 0.05
  done
  echo "ser2net did not start" >&2
  return 1
}

bank_recipe() {
  awk '/^### Many lines at once/{on=1} on && /^    /{sub(/^    /, ""); print} on && /^## /{exit}' \
    "$1/README.md" | sed -n '/^mkdir -p reports/,/reports\/\*\.json$/p'
}

bank_cleanup() {
  for pid in "${bank_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}

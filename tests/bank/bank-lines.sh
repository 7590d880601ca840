# Modem lines behind ser2net on loopback, for tests/bank/check-bank and
# benchmarks/whole_process/bank.sh, which source it from a scratch folder of their own:
#   bank_modem BUILD NAME [OPTION...]   varno-modem in the background, its path in NAME.path
#   bank_line NAME [DEVICE]             a line behind ser2net (DEVICE: the modem's path)
#   bank_ser2net                        ser2net serving every line on free loopback ports,
#                                       written to ser2net.yaml and lines.txt
#   bank_recipe SOURCE                  the README's recipe for many lines at once
#   bank_cleanup                        ends what was started
bank_pids=()
bank_names=()
bank_devices=()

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
  bank_names+=("$name")
  bank_devices+=("$device")
}

# Free loopback ports, one a line, as the kernel hands them out.
bank_free_ports() {
  python3 - "$1" <<'PYTHON'
import socket, sys
sockets = [socket.socket() for _ in range(int(sys.argv[1]))]
for s in sockets:
    s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in sockets))
PYTHON
}

# Whether every port answers within ten seconds.
bank_ports_answer() {
  python3 - "$@" <<'PYTHON'
import socket, sys, time
until = time.monotonic() + 10
for port in sys.argv[1:]:
    while True:
        try:
            socket.create_connection(("127.0.0.1", int(port)), 0.2).close()
            break
        except OSError:
            if time.monotonic() > until:
                sys.exit(1)
            time.sleep(0.05)
PYTHON
}

bank_start_ser2net() {
  local ports i
  read -r -a ports <<< "$(bank_free_ports "${#bank_names[@]}")"
  : > ser2net.yaml
  : > lines.txt
  for i in "${!bank_names[@]}"; do
    printf 'connection: &%s\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%s\n  connector: serialdev,%s,2400n81,local\n' \
      "${bank_names[$i]}" "${ports[$i]}" "${bank_devices[$i]}" >> ser2net.yaml
    echo "${bank_names[$i]} rfc2217://127.0.0.1:${ports[$i]}" >> lines.txt
  done
  "$(command -v ser2net || echo /usr/sbin/ser2net)" -n -u -c ser2net.yaml -P ser2net.pid \
    >ser2net.log 2>&1 &
  bank_ser2net_pid=$!
  bank_ports_answer "${ports[@]}"
}

# A port another program took in between stays closed: ser2net is started again on others.
bank_ser2net() {
  for _ in 1 2 3 4 5; do
    if bank_start_ser2net; then
      bank_pids+=("$bank_ser2net_pid")
      return 0
    fi
    bank_stop "$bank_ser2net_pid"
  done
  echo "ser2net did not serve every line" >&2
  return 1
}

bank_recipe() {
  awk '/^### Many lines at once/{on=1} on && /^    /{sub(/^    /, ""); print} on && /^## /{exit}' \
    "$1/README.md" | sed -n '/^mkdir -p reports/,/reports\/\*\.json$/p'
}

# ser2net sometimes lets a SIGTERM that comes while it starts go by.
bank_stop() {
  kill "$1" 2>/dev/null || true
  for _ in $(seq 1 40); do kill -0 "$1" 2>/dev/null || break; sleep 0.05; done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

bank_cleanup() {
  for pid in "${bank_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${bank_pids[@]}"; do bank_stop "$pid"; done
}

# pyserial's rfc2217:// client against a server, as a user's script would use it: open the
# port, set the speed and lines, send ATM0H1 and wait for OK. Tried `tries` times, so that an
# answer that depends on an order or a race shows. Prints one line a try; exit 0 if all worked.
import sys
import time

import serial

address, tries = sys.argv[1], int(sys.argv[2])
failures = 0
for attempt in range(tries):
    try:
        port = serial.serial_for_url("rfc2217://" + address, baudrate=2400, timeout=0.2)
        port.baudrate = 9600
        port.dtr = True
        port.rts = True
        port.write(b"ATM0H1\r")
        answer = b""
        deadline = time.monotonic() + 5
        while b"OK\r\n" not in answer and time.monotonic() < deadline:
            answer += port.read(64)
        port.close()
        worked = answer.endswith(b"OK\r\n")
        print(attempt, "ok" if worked else "no OK", repr(answer))
    except serial.SerialException as error:
        worked = False
        print(attempt, "failed:", error)
    failures += not worked
sys.exit(1 if failures else 0)

#!/usr/bin/env python3
"""Stops `varno /Y /P1` with SIGSTOP at a phase of the run for a length, then SIGCONT, and
prints per run "exit code on the screen / process status", with "(no OK)" where the modem's
answer was not shown. COM1 is the built-in modem (sim) or varno-modem on a pseudo-terminal (pty).

    pause_matrix.py BUILD PEERS RUNS [PHASES] [LENGTHS_MS]
    pause_matrix.py build/release pty,sim 2 before,at5,at30,send,answer,close 30,2000,5000

Phases: before (2 ms after the start), atN (N ms after it), send (the modem's echo is on the
screen), answer ("OK" is), close ("Exit code" is).
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time


def start_modem(build):
    modem = subprocess.Popen([f'{build}/varno-modem'], stdout=subprocess.PIPE)
    return modem, modem.stdout.readline().decode().strip()


def wait_for(screen, text, start):
    while text not in screen() and time.monotonic() - start < 3:
        time.sleep(0.0002)


def one_run(build, peer, phase, stop_ms, screen_file):
    env = dict(os.environ, VARNO_SPEAKER='none')
    modem = None
    if peer == 'sim':
        env['VARNO_COM1'] = 'sim'
    else:
        modem, env['VARNO_COM1'] = start_modem(build)
    with open(screen_file, 'wb') as out:
        run = subprocess.Popen([f'{build}/varno', '/Y', '/P1'], stdout=out,
                               stdin=subprocess.DEVNULL, env=env)

    def screen():
        with open(screen_file, 'rb') as f:
            return f.read()
    start = time.monotonic()
    if phase == 'before':
        time.sleep(0.002)
    elif phase.startswith('at'):
        time.sleep(int(phase[2:]) / 1000)
    else:
        wait_for(screen, {'send': b'ATM0H1', 'answer': b'OK', 'close': b'Exit code'}[phase], start)
    run.send_signal(signal.SIGSTOP)
    time.sleep(stop_ms / 1000)
    run.send_signal(signal.SIGCONT)
    status = run.wait(timeout=30)
    text = screen().decode('latin-1')
    if modem:
        modem.terminate()
        modem.wait()
    found = re.search(r'Exit code: (\d+)', text)
    return f"{found.group(1) if found else '?'}{'' if 'OK' in text else '(no OK)'}/{status}"


def main():
    build, peers, runs = sys.argv[1], sys.argv[2].split(','), int(sys.argv[3])
    phases = sys.argv[4].split(',') if len(sys.argv) > 4 else ['before', 'send', 'answer', 'close']
    lengths = [int(x) for x in sys.argv[5].split(',')] if len(sys.argv) > 5 else [5, 30, 300, 2000, 5000]
    with tempfile.TemporaryDirectory() as folder:
        screen_file = os.path.join(folder, 'screen')
        for peer in peers:
            for phase in phases:
                for stop_ms in lengths:
                    results = [one_run(build, peer, phase, stop_ms, screen_file) for _ in range(runs)]
                    print(f"{peer:4} {phase:7} {stop_ms:5} ms:", ' '.join(results), flush=True)


if __name__ == '__main__':
    main()

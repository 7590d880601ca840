#!/usr/bin/env python3
"""Whole-process figures of varno next to the C floor and peer tools, in one run.

Each command runs on a pseudo-terminal pair whose far end answers a command line with OK,
as a modem would; the terminal it draws on is a second pseudo-terminal. Figures are medians
over --runs runs: wall time (from spawn to reaped), user+system CPU, maximum resident size and
voluntary context switches (wake-ups). Given several builds (--build LABEL=DIR, repeated), each
varno row is measured for every build in turn, run by run, so that all builds meet the same
load; the floor and the peers are measured once. Usage:

    benchmarks/whole_process/measure.py [--build [LABEL=]DIR]... [--runs 21] [--wait]
"""
import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time


class Responder:
    """The modem end of a pseudo-terminal: reads what arrives, answers OK after each CR."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.path = os.ttyname(self.slave)
        self.stopped = False
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        import select
        while not self.stopped:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if not ready:
                continue
            try:
                data = os.read(self.master, 4096)
            except OSError:
                continue
            if b"\r" in data:
                try:
                    os.write(self.master, b"\r\nOK\r\n")
                except OSError:
                    pass


class Drain:
    """A terminal for the program to draw on; everything drawn is read and dropped."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.thread = threading.Thread(target=self._drain, daemon=True)
        self.thread.start()

    def _drain(self):
        while True:
            try:
                if not os.read(self.master, 65536):
                    return
            except OSError:
                return


LAUNCH = None


def run_once(argv, env, stdin_fd, stdout_fd):
    report_read, report_write = os.pipe()
    subprocess.run([LAUNCH, str(report_write)] + argv, env=env, stdin=stdin_fd,
                   stdout=stdout_fd, pass_fds=(report_write,), check=True)
    os.close(report_write)
    with os.fdopen(report_read) as report:
        status, wall, cpu, maxrss, wakeups = report.read().split()
    return {"status": int(status), "wall_ms": float(wall), "cpu_ms": float(cpu),
            "maxrss_kib": int(maxrss), "wakeups": int(wakeups)}


def summary(name, build, samples):
    row = {"name": name, "build": build, "runs": len(samples)}
    for key in ("wall_ms", "cpu_ms", "maxrss_kib", "wakeups"):
        row[key] = statistics.median(s[key] for s in samples)
    row["statuses"] = sorted({s["status"] for s in samples})
    return row


def measure(name, argv, env, runs, stdin_fd, stdout_fd):
    samples = [run_once(argv, env, stdin_fd, stdout_fd) for _ in range(runs)]
    return summary(name, "", samples)


def measure_builds(name, builds, args_of, env, runs, stdin_fd, stdout_fd):
    """One row per build; the builds take turns run by run."""
    samples = {label: [] for label, _ in builds}
    for _ in range(runs):
        for label, varno in builds:
            samples[label].append(run_once([varno] + args_of, env, stdin_fd, stdout_fd))
    return [summary(name, label, samples[label]) for label, _ in builds]


def build_list(values):
    builds = []
    for value in values or ["build/release"]:
        label, _, directory = value.rpartition("=")
        builds.append((label or directory, str(pathlib.Path(directory, "varno").resolve())))
    return builds


def build(workdir, name):
    source = pathlib.Path(__file__).with_name(name + ".c")
    binary = pathlib.Path(workdir) / name
    subprocess.run(["cc", "-O2", "-o", str(binary), str(source)], check=True)
    return str(binary)


def peer_commands(tty):
    """Peer tools doing the same job, where they are installed."""
    peers = []
    chat = shutil.which("chat")
    if chat:
        peers.append(("chat (ppp)", ["/bin/sh", "-c",
                      f"stty -F {tty} 2400 raw -echo && {chat} -t 2 '' 'ATM0H1' OK '' <{tty} >{tty}"]))
    picocom = shutil.which("picocom")
    if picocom:
        peers.append(("picocom", [picocom, "-q", "-b", "2400", "-X", "--initstring",
                                  "ATM0H1\r", tty]))
    socat = shutil.which("socat")
    if socat:
        peers.append(("socat", ["/bin/sh", "-c",
                      f"printf 'ATM0H1\\r' | {socat} -u - {tty},raw,b2400,echo=0"]))
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else shutil.which("python3")
    if python and subprocess.run([python, "-c", "import serial"],
                                 capture_output=True).returncode == 0:
        peers.append(("pyserial", [python, "-c",
                      "import serial,sys; s=serial.Serial(sys.argv[1],2400); "
                      "s.write(b'ATM0H1\\r'); s.flush(); s.close()", tty]))
    return peers


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", action="append",
                        help="[LABEL=]DIR of a build to measure; repeat to compare builds")
    parser.add_argument("--runs", type=int, default=21)
    parser.add_argument("--wait", action="store_true",
                        help="also measure a 10-second unanswered question (slow)")
    args = parser.parse_args()
    builds = build_list(args.build)
    responder = Responder()
    terminal = Drain()
    null_in = os.open(os.devnull, os.O_RDONLY)
    null_out = os.open(os.devnull, os.O_WRONLY)
    base_env = {k: v for k, v in os.environ.items() if not k.startswith("VARNO_")}
    base_env.update({"VARNO_SPEAKER": "none", "TERM": "xterm"})
    with tempfile.TemporaryDirectory() as workdir:
        global LAUNCH
        LAUNCH = build(workdir, "launch")
        floor = build(workdir, "floor")
        tty = responder.path
        on_pty = dict(base_env, VARNO_COM1=tty)
        rows = [
            measure("C floor: open+close the tty", [floor, tty, "--open-only"], base_env,
                    args.runs, null_in, null_out),
        ]
        rows += measure_builds("varno /Y /P3 (nothing to do), output redirected", builds,
                               ["/Y", "/P3"], base_env, args.runs, null_in, null_out)
        rows += measure_builds("varno /Y /P3 on a terminal", builds, ["/Y", "/P3"], base_env,
                               args.runs, terminal.slave, terminal.slave)
        rows.append(measure("C floor: ATM0H1 at 2400 8N1", [floor, tty], base_env, args.runs,
                            null_in, null_out))
        rows += [measure(name, argv, base_env, args.runs, null_in, null_out)
                 for name, argv in peer_commands(tty)]
        rows += measure_builds("varno /Y /P1 /E on a pty", builds, ["/Y", "/P1", "/E"], on_pty,
                               args.runs, terminal.slave, terminal.slave)
        rows += measure_builds("varno /Y /P1 on a pty", builds, ["/Y", "/P1"], on_pty,
                               max(3, args.runs // 4), terminal.slave, terminal.slave)
        rows += measure_builds("varno /Y /P1 /S on a pty, traced", builds, ["/Y", "/P1", "/S"],
                               dict(on_pty, VARNO_TRACE=str(pathlib.Path(workdir, "run.vcd"))),
                               max(3, args.runs // 4), terminal.slave, terminal.slave)
        if args.wait:
            rows.append(measure("C floor: 182 waits of one tick (10 s)", [floor, tty, "--ticks"],
                                base_env, 1, null_in, null_out))
            rows += measure_builds("varno, question left unanswered (10 s)", builds, [],
                                   on_pty, 1, terminal.slave, terminal.slave)
    several = len(builds) > 1
    build_column = " build |" if several else ""
    print(f"| command |{build_column} runs | wall ms | user+sys CPU ms | max RSS KiB | wake-ups "
          "| status |")
    print("|---|" + ("---|" if several else "") + "---|---|---|---|---|---|")
    for r in rows:
        build_cell = f" {r['build']} |" if several else ""
        print(f"| {r['name']} |{build_cell} {r['runs']} | {r['wall_ms']:.2f} | {r['cpu_ms']:.2f} | "
              f"{r['maxrss_kib']:.0f} | {r['wakeups']:.0f} | {r['statuses']} |")
    responder.stopped = True
    return 0


if __name__ == "__main__":
    sys.exit(main())

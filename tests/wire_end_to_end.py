#!/usr/bin/env python3
"""End to end over real HART links: HART-IP on loopback and a serial line.

Every method, run with a few scripted users against a fresh `qxr500 device`
over TCP and over its pseudo-terminal (and once over UDP), must print the same
JSON trace and end with the same exit status as the same run against the
in-process simulated analyser. Every variable some command's reply carries
must read the same over TCP and over the serial line as in-process. The
secured links (HART-IP version 2: TLS over TCP, DTLS over UDP, with a
pre-shared key) read every variable and run a sample of the methods.

The serial runs keep the line's pacing on at both ends, as a modem would:
every character takes its 9.17 ms at 1200 bit/s.

Usage: wire_end_to_end.py PATH/TO/qxr500
(WIRE_LINKS=tls,dtls runs only the links named.)
"""

import concurrent.futures
import json
import os
import queue
import signal
import subprocess
import sys
import tempfile
import threading
import time

RUN_TIMEOUT = 60       # seconds for one run or read
DEVICE_START = 10      # seconds for a device to name its listeners
DEVICE_STOP = 5        # seconds for a device to exit after SIGTERM
WORKERS = 3            # runs in parallel (each with its own device)

ANSWER_SCRIPTS = {
    "cancel": [],
    "ok": ["ok"] * 12,
    # Most methods open with a warning to acknowledge, then a choice.
    "mixed": ["ok", {"choice": 0}, "ok", {"value": 1}, "ok", {"choice": 1},
              "ok", {"value": 0}, "ok", {"choice": 0}, "ok"],
}
UDP_SCRIPT = "ok"
LINKS = ("tcp", "udp", "serial", "tls", "dtls")
SECURED_SAMPLE = 6     # every Nth method also runs over TLS and DTLS

# The credentials of the secured runs: written to a file its owner alone can
# read, the device's slot 0 and the client's the same.
CREDENTIALS = {"identity": "end-to-end", "key": "5f3c8e2a91b04d7e6a2c1f0e9d8b7a65"}
PSK_FILE = None
ONLY = set(filter(None, os.environ.get("WIRE_LINKS", "").split(",")))


def wanted(link):
    return not ONLY or link in ONLY

# Differences that are a legitimate consequence of the link, keyed by
# (method, script, link). None known: any entry needs a reason beside it.
EXPECTED_DIFFERENCES = {}

ENV = dict(os.environ, QXR500_ACCESS_CODE="58")


def run(tool, args):
    """Runs the tool; returns (exit status, stdout). A hang is a failure, not a wait."""
    try:
        done = subprocess.run([tool] + args, env=ENV, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=RUN_TIMEOUT)
    except subprocess.TimeoutExpired:
        return "timeout", ""
    return done.returncode, done.stdout.decode("utf-8", "replace")


class Device:
    """A `qxr500 device` on 127.0.0.1 with a free port (and a pseudo-terminal
    for the serial link), stopped on exit."""

    def __init__(self, tool, link):
        self.kind = link
        args = [tool, "device", "--hart-ip", "127.0.0.1:0"]
        args += {"udp": ["--udp"], "serial": ["--serial"], "dtls": ["--udp"]}.get(link, [])
        if link in ("tls", "dtls"):
            args += ["--secure", "--psk-file", PSK_FILE]
        self.proc = subprocess.Popen(args, env=ENV, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.lines = queue.Queue()
        threading.Thread(target=self._pump, daemon=True).start()

    def _pump(self):
        for line in self.proc.stdout:
            self.lines.put(line.decode("utf-8", "replace").strip())
        self.lines.put(None)

    def link(self):
        """The link URL of the listener asked for, from the device's first lines."""
        want = {"tcp": "hart-ip tcp ", "udp": "hart-ip udp ", "serial": "serial ",
                "tls": "hart-ip tcp ", "dtls": "hart-ip udp "}[self.kind]
        deadline = time.monotonic() + DEVICE_START
        for _ in range(4):
            left = deadline - time.monotonic()
            if left <= 0:
                break
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                break
            if line is None:
                break
            if line.startswith(want):
                address = line[len(want):]
                if self.kind == "serial":
                    return "serial:" + address
                if not address.startswith("127.0.0.1:"):
                    raise RuntimeError("device listens on " + address)
                return {"udp": "hart-ip+udp://", "tls": "hart-ips://",
                        "dtls": "hart-ips+udp://"}.get(self.kind, "hart-ip://") + address
        raise RuntimeError("device did not name its %s listener" % self.kind)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=DEVICE_STOP)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=DEVICE_STOP)
        return False


def first_difference(a, b):
    la, lb = a.splitlines(), b.splitlines()
    for i in range(min(len(la), len(lb))):
        if la[i] != lb[i]:
            return "line %d: sim %r, wire %r" % (i + 1, la[i], lb[i])
    if len(la) != len(lb):
        i = min(len(la), len(lb))
        extra = (la + [""])[i] if len(la) > len(lb) else (lb + [""])[i]
        return "line %d: only %s has %r" % (i + 1, "sim" if len(la) > len(lb) else "wire", extra)
    return "same output"


def link_args(device):
    """--link and, for a secured link, --psk-file."""
    args = ["--link", device.link()]
    if device.kind in ("tls", "dtls"):
        args += ["--psk-file", PSK_FILE]
    return args


def compare_method(tool, method, script, answers, link_name, reference):
    """One run over a fresh device; returns None when it matches, else a message."""
    try:
        with Device(tool, link_name) as device:
            wire = run(tool, ["run", method, "--answers", answers, "--json"] + link_args(device))
    except RuntimeError as error:
        return "%s %s %s: %s" % (method, script, link_name, error)
    if wire == reference:
        return None
    what = ("exit %s, wire exit %s; " % (reference[0], wire[0])) if wire[0] != reference[0] else ""
    return "%s %s %s: %s%s" % (method, script, link_name, what,
                                first_difference(reference[1], wire[1]))


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1])
        return 2
    tool = sys.argv[1]
    started = time.monotonic()

    status, text = run(tool, ["dump"])
    if status != 0:
        print("qxr500 dump failed: exit %s" % status)
        return 1
    items = json.loads(text)["items"]
    methods = sorted(n for n, i in items.items() if i.get("family") == "method")
    carried = sorted({element["ref"]
                      for item in items.values() if item.get("family") == "command"
                      for transaction in item.get("transactions", [])
                      for element in transaction.get("reply", [])
                      if isinstance(element.get("ref"), str)})

    global PSK_FILE
    passed, failed = 0, []
    with tempfile.TemporaryDirectory() as tmp:
        PSK_FILE = os.path.join(tmp, "psk.json")
        with os.fdopen(os.open(PSK_FILE, os.O_WRONLY | os.O_CREAT, 0o600), "w") as out:
            json.dump(CREDENTIALS, out)
        files = {}
        for name, answers in ANSWER_SCRIPTS.items():
            files[name] = os.path.join(tmp, name + ".json")
            with open(files[name], "w") as out:
                json.dump(answers, out)

        # The in-process runs first: each starts a fresh simulated analyser.
        cases = [(m, s, link) for m in methods for s in ANSWER_SCRIPTS for link in ("tcp", "serial")]
        cases += [(m, UDP_SCRIPT, "udp") for m in methods]
        cases += [(m, UDP_SCRIPT, link) for m in methods[::SECURED_SAMPLE] for link in ("tls", "dtls")]
        cases = [c for c in cases if wanted(c[2])]
        references = {(m, s): run(tool, ["run", m, "--answers", files[s], "--json"])
                      for m, s in {(m, s) for m, s, _ in cases}}

        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            futures = {pool.submit(compare_method, tool, m, s, files[s], link, references[(m, s)]):
                       (m, s, link) for m, s, link in cases}
            for future in concurrent.futures.as_completed(futures):
                method, script, link = futures[future]
                problem = future.result()
                key = (method, script, link)
                if problem is None or key in EXPECTED_DIFFERENCES:
                    passed += 1
                else:
                    failed.append(problem)

        # Reads: the names no command reads are a usage error on every link.
        readable = [n for n in carried if run(tool, ["read", "--json", n])[0] != 2]
        sim = run(tool, ["read", "--json"] + readable)
        reads = {}
        for link in filter(wanted, ("tcp", "serial", "tls", "dtls")):
            try:
                with Device(tool, link) as device:
                    reads[link] = run(tool, ["read", "--json"] + link_args(device) + readable)
            except RuntimeError as error:
                reads[link] = ("device", str(error))

    for link, wire in reads.items():
        if sim[0] != 0 or wire[0] != sim[0]:
            failed.append("read %s: exit %s, wire exit %s: %s" % (link, sim[0], wire[0], wire[1][:200]))
            continue
        sim_values, wire_values = json.loads(sim[1]), json.loads(wire[1])
        for name in readable:
            if sim_values.get(name) == wire_values.get(name):
                passed += 1
            else:
                failed.append("read %s %s: sim %s, wire %s" % (
                    name, link, json.dumps(sim_values.get(name)), json.dumps(wire_values.get(name))))

    for problem in sorted(failed):
        print(problem)
    print("%d methods, %d variables read, over %s, %.0f s" % (
        len(methods), len(readable), ", ".join(filter(wanted, LINKS)), time.monotonic() - started))
    print("%d passed, %d failed" % (passed, len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

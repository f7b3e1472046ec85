#!/usr/bin/env python3
"""Two handsets on one simulated air, driven as the framework drives them.

Starts the simulated controller with two controllers, each in its own
device root, a kvld daemon on each, and on each the client tool
kvlif_client speaking the daemon's client interface as the framework's
Bluetooth service and a socket application would. Then plays what two
users do: alice makes her phone visible and offers a chat service, bob
searches, pairs (both answer the numeric comparison), finds the
service's channel, connects, sends a file and gets it back, and closes.
Each step is printed with what the daemons reported; at the end the
simulator's violation counters and both captures as tshark decodes them.

Usage: demo_air.py BUILD_DIR
The binaries may be given by KVLD_BIN, KVLIF_CLIENT_BIN and KVLSIM_BIN,
and run through KVL_EMULATOR (a cross build under qemu). Exit status 0
only when every step worked, no counter moved and no frame is malformed.
"""
import os
import queue
import re
import shlex
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build/demo"
emu = shlex.split(os.environ.get("KVL_EMULATOR", ""))
sim_bin = os.environ.get("KVLSIM_BIN") or os.path.join(build, "sim", "kvlsim")
kvld_bin = os.environ.get("KVLD_BIN") or os.path.join(build, "kvld", "platform", "kvld")
client_bin = os.environ.get("KVLIF_CLIENT_BIN") or os.path.join(build, "kvld", "adaptation", "tools", "kvlif_client")

DTUN_CFM_REPLY = "DTUN_METHOD_DM_SSP_CONFIRM_REPLY"
SERIAL_PORT_UUID = bytes.fromhex("0000110100001000800000805F9B34FB")


def words(*v):
    return struct.pack("<" + "i" * len(v), *v)


def i32(b, at):
    return struct.unpack_from("<i", b, at)[0]


def fnv(data):
    h = 2166136261
    for c in data:
        h = ((h ^ c) * 16777619) & 0xFFFFFFFF
    return f"{h:08x}"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Sim:
    def __init__(self, work, roots):
        self.control = os.path.join(work, "kvlsim.control")
        self.caps = [os.path.join(work, n + ".btsnoop") for n in roots]
        args = emu + [sim_bin, "--control", self.control]
        ptys = []
        for i, n in enumerate(roots):
            ptys.append(os.path.join(work, f"kvlsim.pty{i}"))
            args += ["--controller", "--root", roots[n], "--pty-file", ptys[-1], "--btsnoop", self.caps[i],
                     "--set", "time_scale=0.01"]
        self.proc = subprocess.Popen(args, stdout=open(os.path.join(work, "kvlsim.out"), "w"),
                                     stderr=subprocess.STDOUT)
        until(lambda: all(os.path.exists(p) for p in ptys) and os.path.exists(self.control), 30, "the simulator")

    def command(self, controller, line):
        with socket.socket(socket.AF_UNIX) as s:
            s.connect(self.control)
            s.sendall(f"@{controller} {line}\n".encode())
            return s.makefile().readline().strip()

    def status(self, controller):
        return dict(w.split("=", 1) for w in self.command(controller, "status").split() if "=" in w)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)


def until(cond, seconds, what):
    deadline = time.time() + seconds
    while not cond():
        if time.time() > deadline:
            raise RuntimeError(f"{what}: nothing after {seconds} s")
        time.sleep(0.05)


class Phone:
    """One handset: its daemon and the client tool speaking to it."""

    def __init__(self, name, root):
        self.name, self.root = name, root
        self.lines = []
        self.cond = threading.Condition()
        env = dict(os.environ, KVL_DEVICE_ROOT=root, KVL_KEEP_IDENTITY="1",
                   KVL_LOG_FILE=os.path.join(root, "kvld.log"), KVL_GPS_PORT=str(free_port()))
        self.kvld = subprocess.Popen(emu + [kvld_bin, "-hp", "/dev/ttyHS0", "-hb", "0"], env=env,
                                     stdout=open(os.path.join(root, "kvld.out"), "w"), stderr=subprocess.STDOUT)
        self.client = None

    def prop(self, key):
        try:
            with open(os.path.join(self.root, "data/property", key)) as f:
                return f.read().strip()
        except OSError:
            return ""

    def attach(self):
        """The framework's start: once the daemon says it serves (its
        service-active property, set when every sub-system of its start,
        the profiles' included, takes clients), DTUN and a socket client
        register, each once."""
        until(lambda: self.prop("service.zntv.bt.srv_active") == "1", 60, f"{self.name}'s daemon")
        self.client = subprocess.Popen(emu + [client_bin, "-r", self.root], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, text=True, bufsize=1)
        threading.Thread(target=self._read, daemon=True).start()
        for sub in ("DTUN", "BTS"):
            self.send(f"register {sub}")
            answer = self.wait(f"registered {sub} status")
            if not answer.endswith(" 0"):
                raise RuntimeError(f"{self.name}: {sub} not registered ({answer})")

    def _read(self):
        for line in self.client.stdout:
            with self.cond:
                self.lines.append(line.rstrip("\n"))
                self.cond.notify_all()

    def send(self, line):
        self.client.stdin.write(line + "\n")
        self.client.stdin.flush()

    def dtun(self, method, params=b""):
        self.send(f"dtun {method} {params.hex()}")

    def bts(self, msg, payload):
        self.send(f"send BTS KVLIF_BTS_{msg} {payload.hex()}")

    def wait(self, prefix, seconds=30):
        """The first line so far or to come starting with prefix; taken.
        An error line of the tool ends the demo."""
        deadline = time.time() + seconds
        with self.cond:
            while True:
                for i, l in enumerate(self.lines):
                    if l.startswith("error"):
                        raise RuntimeError(f"{self.name}: {l}")
                    if l.startswith(prefix):
                        del self.lines[i]
                        return l
                left = deadline - time.time()
                if left <= 0:
                    raise RuntimeError(f"{self.name}: no '{prefix}' after {seconds} s")
                self.cond.wait(left)

    def signal(self, name, seconds=30):
        return bytes.fromhex((self.wait(f"signal DTUN_SIG_{name} ", seconds).split() + [""])[2])

    def frame(self, name, seconds=30):
        return bytes.fromhex((self.wait(f"frame BTS KVLIF_BTS_{name} ", seconds).split() + [""])[3])

    def stop(self):
        if self.client:
            try:
                self.send("quit")
                self.client.wait(timeout=20)
            except Exception:
                self.client.kill()
        self.kvld.send_signal(signal.SIGTERM)
        try:
            self.kvld.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.kvld.kill()


said = []  # what the demo printed


def say(text):
    said.append(text)
    print(text, flush=True)


def addr_text(a):
    return ":".join(f"{x:02X}" for x in a)


shown = []  # the number both phones showed


def main():
    start = time.time()
    work = tempfile.mkdtemp(prefix="kvl-air.")
    macs = {"alice": "024B5600A11C", "bob": "024B56000B0B"}
    roots = {}
    for n, mac in macs.items():
        r = os.path.join(work, n)
        for d in ("sys/power", "data/property"):
            os.makedirs(os.path.join(r, d), exist_ok=True)
        for f in ("sys/power/wake_lock", "sys/power/wake_unlock"):
            open(os.path.join(r, f), "w").close()
        for k, v in (("service.zntv.bt.mac", mac), ("service.zntv.bt.activation", "1"),
                     ("service.zntv.bt.kvlif_uids", str(os.getuid()))):
            with open(os.path.join(r, "data/property", k), "w") as f:
                f.write(v)
        roots[n] = r
    say(f"== device roots under {work}")
    sim = Sim(work, roots)
    phones = []
    status = 0
    try:
        a = Phone("alice", roots["alice"])
        b = Phone("bob", roots["bob"])
        phones = [a, b]
        steps(a, b, bytes.fromhex(macs["alice"]), work)
    except Exception as e:  # a failed step: say which, keep the logs
        say(f"demo: {e}")
        status = 1
    finally:
        for p in phones:
            p.stop()
        if status == 0:
            status = counters(sim)
        sim.stop()
    if status == 0:
        status = captures(sim)
    if status == 0 and shown:
        # The number was for the users' eyes only.
        status = number_nowhere(shown[0], roots, sim.caps)
    say(f"== logs: {roots['alice']}/kvld.log, {roots['bob']}/kvld.log; captures: {work}/*.btsnoop")
    say(f"== {'done' if status == 0 else 'FAILED'} in {time.time() - start:.1f} s")
    return status


def steps(a, b, addr_a, work):
    say("== both phones start: the daemon up, the framework and a socket application attached")
    for p in (a, b):
        p.attach()
    say("   alice and bob: DTUN and BTS registered")

    say("== alice makes her phone visible (discoverable and connectable)")
    # The daemon keeps the mode whatever its own start-up still does. The
    # method has no answer; a search asked for next ends once the
    # controller scans as asked (its inquiry goes out behind the mode's
    # commands), and then bob can find her.
    a.dtun("DTUN_METHOD_DM_SET_MODE", bytes([2]))
    a.dtun("DTUN_METHOD_DM_START_DISCOVERY")
    a.signal("DM_DISCOVERY_COMPLETE", 40)
    say("   alice's phone: general discoverable and connectable (her search asked for next has ended)")

    say("== alice's chat application offers a service: a socket listening on an RFCOMM channel")
    a.bts("RFC_BIND_REQ", words(5, 31))
    bind = a.frame("RFC_BIND_RSP")
    if len(bind) != 12 or i32(bind, 0) != 0:
        raise RuntimeError(f"bind refused: {bind.hex()}")
    port_a = i32(bind, 4)
    a.bts("RFC_LISTEN_REQ", words(5, 0, 0, 0, 31, port_a))
    lst = a.frame("RFC_LISTEN_RSP")
    if len(lst) != 17 or i32(lst, 9) != 0:
        raise RuntimeError(f"listen refused: {lst.hex()}")
    scn = lst[4]
    a.send(f"data listen {port_a}")
    listener = a.wait("data ").split()[1]
    a.dtun("DTUN_METHOD_DM_ADD_SDP_REC", bytes([scn, 0]) + words(4242) + SERIAL_PORT_UUID + b"Chat\0")
    rec = a.signal("DM_SDP_REC_HANDLE")
    say(f"   listening on channel {scn} (data port {port_a}); serial-port record 'Chat' published, "
        f"handle 0x{struct.unpack_from('<I', rec, 4)[0]:08x}")

    say("== bob searches")
    b.dtun("DTUN_METHOD_DM_START_DISCOVERY")
    found = name = None
    deadline = time.time() + 40
    while time.time() < deadline:
        line = b.wait("signal DTUN_SIG_DM_", 40)
        kind, p = (line.split() + [""])[1:3]
        p = bytes.fromhex(p)
        if kind == "DTUN_SIG_DM_DEVICE_FOUND" and p[:6] == addr_a:
            found = p
        elif kind == "DTUN_SIG_DM_RMT_NAME" and p[:6] == addr_a:
            name = p[6:].split(b"\0")[0].decode(errors="replace")
        elif kind == "DTUN_SIG_DM_DISCOVERY_COMPLETE":
            break
    if not found:
        raise RuntimeError("bob did not find alice")
    rssi, cod = struct.unpack_from("<hI", found, 6)
    say(f"   search complete; found {addr_text(addr_a)}: class 0x{cod:06x}, RSSI {rssi} dBm, name '{name or '?'}'")

    say("== bob pairs with alice: both phones show a number, both users see the same and accept")
    b.dtun("DTUN_METHOD_DM_CREATE_BONDING", addr_a + bytes([0]) + cod.to_bytes(3, "little"))
    numbers = shown
    for p in (b, a):
        c = p.signal("DM_SSP_CFM_REQ", 40)
        numbers.append(struct.unpack_from("<I", c, 10)[0])
        p.dtun(DTUN_CFM_REPLY, c[:6] + bytes([1]))
    # The number is shown to the users, not printed here.
    say(f"   the same six-digit number on both phones: {'yes' if numbers[0] == numbers[1] else 'NO'}")
    if numbers[0] != numbers[1]:
        raise RuntimeError("the two numbers differ")
    done = b.signal("DM_AUTH_COMP", 40)
    say(f"   bob: bonded, status {done[0]}, link key type {done[2]}"
        + (" (authenticated)" if done[2] == 5 else ""))
    if done[0] != 0:
        raise RuntimeError("bonding failed")

    say("== bob looks up alice's serial-port service")
    q = bytearray(24)
    q[2:4] = (0x1101).to_bytes(2, "little")
    q[18:24] = addr_a
    b.dtun("DTUN_METHOD_DM_GET_REMOTE_SERVICE_CHANNEL", bytes(q))
    s = b.signal("DM_RMT_SERVICE_CHANNEL", 40)
    if s[0] < 3:
        raise RuntimeError(f"no service channel: result {s[0]}")
    say(f"   alice's record names RFCOMM channel {s[0] - 3}")
    if s[0] - 3 != scn:
        raise RuntimeError("the record's channel is not the one listening")

    say("== bob's application connects a socket to that channel")
    b.bts("RFC_CON_REQ", bytes([scn]) + addr_a[::-1] + words(0, 0, 0, 77))
    rsp = b.frame("RFC_CON_RSP", 60)
    if len(rsp) != 20 or rsp[0] != 0:
        raise RuntimeError(f"connect failed: {rsp.hex()}")
    ind = a.frame("RFC_CON_IND", 30)
    a.bts("RFC_CON_IND_ACK", ind[1:5])
    a.send(f"data accept {listener} 20")
    da = a.wait("data ").split()[1]
    b.send(f"data connect {i32(rsp, 5)}")
    db = b.wait("data ").split()[1]
    say(f"   connected: bob's data socket on port {i32(rsp, 5)}, alice accepted hers from "
        f"{addr_text(ind[5:11][::-1])}")

    say("== bob sends alice a file; alice sends it back")
    text = "".join(f"line {i:05d}: the quick brown fox jumps over the lazy dog\n" for i in range(400)).encode()
    out, got_a, got_b = (os.path.join(work, f) for f in ("sent.txt", "alice-got.txt", "bob-got.txt"))
    with open(out, "wb") as f:
        f.write(text)
    t0 = time.time()

    def carry(src, dsrc, path, dst, ddst, got):
        """The file at path from src's data socket to dst's; what came."""
        src.send(f"data sendfile {dsrc} {path}")
        dst.send(f"data recv {ddst} {len(text)} {got} 60")
        src.wait(f"data {dsrc} sent")
        dst.wait(f"data {ddst} received", 60)
        with open(got, "rb") as f:
            return f.read()

    at_a = carry(b, db, out, a, da, got_a)
    same_a = at_a == text
    say(f"   alice got {len(at_a)} bytes, checksum {fnv(at_a)}: {'intact' if same_a else 'CHANGED'}")
    same_b = carry(a, da, got_a, b, db, got_b) == text
    say(f"   bob got them back: {'intact' if same_b else 'CHANGED'} "
        f"({2 * len(text)} bytes in {1000 * (time.time() - t0):.0f} ms)")
    if not (same_a and same_b):
        raise RuntimeError("the file arrived changed")

    say("== bob closes the socket")
    b.bts("RFC_CLOSE", words(scn, 77))
    b.send(f"data eof {db} 20")
    b.wait(f"data {db} ", 20)
    disc = a.frame("RFC_DISC_IND", 30)
    a.bts("RFC_DISC_IND_ACK", bytes([0]) + words(i32(disc, 1), i32(disc, 5)))
    a.send(f"data eof {da} 20")
    a.wait(f"data {da} ", 20)
    say(f"   alice heard of the close on channel {i32(disc, 1)}; both data sockets closed")


def number_forms(v):
    """The compared number as a log could print it (decimal, bare or zero
    padded; hex, bare, padded, or its bytes reversed) and as a capture or a
    dump could hold it (its three and four bytes in either order)."""
    b4 = v.to_bytes(4, "little")
    texts = [(str(v), "decimal"), (f"{v:06d}", "decimal, six digits")]
    texts += [(x, "hex") for x in (f"{v:x}", f"{v:06x}", f"{v:08x}", b4[:3].hex(), b4.hex())]
    raws = [(b4, "four bytes"), (b4[::-1], "four bytes, big endian"),
            (b4[:3], "three bytes"), (b4[:3][::-1], "three bytes, big endian")]
    return texts, raws


def number_in_text(text, v):
    """The forms of v found in log text: numbers stand alone (no digit of
    the same kind beside them); bytes of a dump may be separated."""
    texts, raws = number_forms(v)
    low = text.lower()
    found = set()
    for t, form in texts:
        edge = "0-9a-f" if form == "hex" else "0-9"
        if re.search(f"(?<![{edge}]){t}(?![{edge}])", low):
            found.add(form)
    for raw, form in raws:
        spelled = "[ :,-]?".join(f"{x:02x}" for x in raw)
        if re.search(f"(?<![0-9a-f]){spelled}(?![0-9a-f])", low):
            found.add(form + " in hex")
    return found


def snoop_records(data):
    """The packets of a btsnoop file (time stamps left out)."""
    out, at = [], 16
    while at + 24 <= len(data):
        n = struct.unpack_from(">I", data, at + 4)[0]
        out.append(data[at + 24:at + 24 + n])
        at += 24 + n
    return out


def number_in_capture(data, v):
    texts, raws = number_forms(v)
    found = {form + " as text" for t, form in texts if t.encode() in data}
    found |= {form for raw, form in raws[:2] if raw in data}
    # Three bytes are looked for in the packets only: the time stamps would
    # match by chance.
    found |= {form for raw, form in raws[2:] for r in snoop_records(data) if raw in r}
    return found


def number_nowhere(v, roots, sim_caps):
    """The compared number in no log line (both daemons' logs and output,
    this demo's own) and no capture (the simulator's, any daemon's)."""
    # The scan finds each form where it is.
    texts, raws = number_forms(v)
    for t, form in texts:
        if not number_in_text(f"Numeric Value : {t} (x)", v):
            raise RuntimeError(f"the scan misses the number as {form}")
    for raw, form in raws:
        packet = b"\x04\x33" + raw
        snoop = bytes(16) + struct.pack(">II", len(packet), len(packet)) + bytes(16) + packet
        if not number_in_text("Data: 00 " + " ".join(f"{x:02X}" for x in raw) + " ff", v) or \
                not number_in_capture(snoop, v):
            raise RuntimeError(f"the scan misses the number as {form}")
    leaks = []
    logs = [os.path.join(r, f) for r in roots.values() for f in ("kvld.log", "kvld.out")]
    caps = list(sim_caps)
    for r in roots.values():
        for d, _, files in os.walk(r):
            caps += [os.path.join(d, f) for f in files if f.endswith(".cfa")]
    for f in logs:
        with open(f, errors="replace") as fh:
            for i, line in enumerate(fh, 1):
                leaks += [f"{f}:{i}: {form}" for form in sorted(number_in_text(line, v))]
    for i, line in enumerate(said, 1):
        leaks += [f"demo output:{i}: {form}" for form in sorted(number_in_text(line, v))]
    for f in caps:
        with open(f, "rb") as fh:
            leaks += [f"{f}: {form}" for form in sorted(number_in_capture(fh.read(), v))]
    say(f"== the compared number in no log line or capture, in any form ({len(logs)} logs, {len(caps)} captures): "
        + ("yes" if not leaks else "NO, it is there"))
    for leak in leaks[:20]:
        say(f"   {leak}")
    return 1 if leaks else 0


def counters(sim):
    say("== the simulator's violation counters")
    bad = 0
    for i, n in enumerate(("alice", "bob")):
        r = sim.command(i, "violations")
        st = sim.status(i)
        v = {k: val for k, val in (w.split("=", 1) for w in r.split()[1:] if "=" in w)}
        v["wake_violations"] = st.get("wake_violations", "?")
        v["credit_violations"] = st.get("credit_violations", "?")
        moved = {k: val for k, val in v.items() if val != "0"}
        bad += bool(moved) or not r.startswith("ok")
        say(f"   {n}'s controller: {len(v)} counters, " + ("all 0" if not moved else f"MOVED {moved}"))
    return 1 if bad else 0


def captures(sim):
    say("== both captures decoded by tshark")
    try:
        subprocess.run(["tshark", "-v"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    except (OSError, subprocess.CalledProcessError):
        say("   tshark is missing")
        return 1
    bad = 0
    for cap in sim.caps:
        def count(flt):
            out = subprocess.run(["tshark", "-r", cap, "-Y", flt, "-T", "fields", "-e", "frame.number"],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
            return len(out.split())
        total, sdp, rfc = count("frame"), count("btsdp"), count("btrfcomm")
        malformed = count("_ws.malformed && !(btl2cap.sdulength > btl2cap.length)")
        say(f"   {os.path.basename(cap)}: {total} frames, {sdp} SDP, {rfc} RFCOMM, {malformed} malformed")
        bad += malformed > 0 or rfc == 0
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

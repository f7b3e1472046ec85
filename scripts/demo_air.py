#!/usr/bin/env python3
"""Two handsets on one simulated air.

Starts the simulated controller with two controllers, each in its own
device root, and on each a whole kvld stack (kvl_stack_peer: the daemon
with a command console). Then plays what two users would do: one phone
made visible, the other searching, naming, connecting, and so on, and
prints each step with what both stacks reported.

Usage: demo_air.py BUILD_DIR
"""
import os
import queue
import socket
import subprocess
import sys
import tempfile
import threading
import time

build = sys.argv[1]
sim_bin = os.path.join(build, "sim", "kvlsim")
peer_bin = os.path.join(build, "tests", "peer", "kvl_stack_peer")


class Peer:
    """One stack, driven by lines: commands in, OK/ERR/EVT lines out."""

    def __init__(self, name, root):
        self.name = name
        self.events = []
        self.replies = queue.Queue()
        self.cond = threading.Condition()
        self.proc = subprocess.Popen([peer_bin, "--root", root], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=open(os.path.join(root, "peer.stderr"), "w"),
                                     text=True, bufsize=1)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            line = line.rstrip("\n")
            if line.startswith("EVT "):
                with self.cond:
                    self.events.append(line[4:])
                    self.cond.notify_all()
            else:
                self.replies.put(line)

    def do(self, cmd, timeout=30):
        self.proc.stdin.write(cmd + "\n")
        self.proc.stdin.flush()
        try:
            reply = self.replies.get(timeout=timeout)
        except queue.Empty:
            reply = "ERR " + cmd.split()[0] + " no answer"
        print(f"   {self.name}> {cmd:<44} {reply}")
        return reply

    def wait(self, prefix, timeout=30):
        """The first event so far, or to come, starting with prefix; taken."""
        deadline = time.time() + timeout
        with self.cond:
            while True:
                for i, e in enumerate(self.events):
                    if e.startswith(prefix):
                        del self.events[i]
                        print(f"   {self.name}: {e}")
                        return e
                left = deadline - time.time()
                if left <= 0:
                    raise RuntimeError(f"{self.name} reported no '{prefix}' event")
                self.cond.wait(left)

    def stop(self):
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.flush()
            self.proc.wait(timeout=30)
        except Exception:
            self.proc.kill()


def sim_status(control, controller):
    """The simulated controller's state, as key=value pairs."""
    with socket.socket(socket.AF_UNIX) as s:
        s.connect(control)
        s.sendall(f"@{controller} status\n".encode())
        line = s.makefile().readline().split()
    return dict(w.split("=", 1) for w in line if "=" in w)


def wait_scan(control, controller, mask):
    """Waits until the controller scans as mask asks (1 inquiry, 2 page):
    a visibility command returns before the controller has taken it."""
    for _ in range(600):
        if int(sim_status(control, controller).get("scan", "0")) & mask == mask:
            return
        time.sleep(0.05)
    raise RuntimeError(f"controller {controller} does not scan")


def main():
    work = tempfile.mkdtemp(prefix="kvl-air.")
    roots = {}
    for n, mac in (("alice", "024B5600A11C"), ("bob", "024B56000B0B")):
        r = os.path.join(work, n)
        for d in ("sys/power", "data/property"):
            os.makedirs(os.path.join(r, d), exist_ok=True)
        for f in ("sys/power/wake_lock", "sys/power/wake_unlock"):
            open(os.path.join(r, f), "w").close()
        with open(os.path.join(r, "data/property/service.zntv.bt.mac"), "w") as f:
            f.write(mac)
        roots[n] = r
    print(f"== device roots under {work}")
    pty_a, pty_b = os.path.join(work, "a.pty"), os.path.join(work, "b.pty")
    control = os.path.join(work, "kvlsim.control")
    sim = subprocess.Popen([sim_bin, "--control", control,
                            "--controller", "--root", roots["alice"], "--pty-file", pty_a,
                            "--btsnoop", os.path.join(work, "alice.btsnoop"),
                            "--controller", "--root", roots["bob"], "--pty-file", pty_b,
                            "--btsnoop", os.path.join(work, "bob.btsnoop")],
                           stdout=open(os.path.join(work, "kvlsim.out"), "w"), stderr=subprocess.STDOUT)
    for _ in range(600):
        if os.path.exists(pty_a) and os.path.exists(pty_b):
            break
        time.sleep(0.05)
    peers = []
    status = 0
    try:
        a = Peer("alice", roots["alice"])
        b = Peer("bob", roots["bob"])
        peers = [a, b]
        for p in peers:
            p.wait("up ", timeout=60)
        addr_a = a.do("addr").split()[-1]
        addr_b = b.do("addr").split()[-1]

        print("== alice makes her phone visible")
        a.do("set_class 5a020c")
        a.do("set_discoverable general")
        a.do("set_connectable connectable")
        b.do("set_connectable connectable")
        wait_scan(control, 0, 3)

        print("== bob searches")
        b.do("inquiry 4 1")
        b.wait("inq_result " + addr_a)
        b.wait("inq_complete")
        b.do("name " + addr_a)
        b.wait("name ")

        print("== bob connects to alice")
        b.do("create_acl " + addr_a)
        b.wait("acl_up " + addr_a)
        a.wait("acl_up " + addr_b)
        extra_steps(a, b, addr_a, addr_b)

        print("== bob hangs up")
        b.do("disconnect " + addr_a)
        b.wait("acl_down " + addr_a)
        a.wait("acl_down " + addr_b)
    except Exception as e:  # a failed step: say which, keep the logs
        print(f"demo: {e}", file=sys.stderr)
        status = 1
    finally:
        for p in peers:
            p.stop()
        sim.terminate()
        sim.wait(timeout=30)
    print(f"== logs: {roots['alice']}/kvld.log, {roots['bob']}/kvld.log; captures: {work}/*.btsnoop")
    return status


def extra_steps(a, b, addr_a, addr_b):
    print("== bob pairs with alice: both phones show the same number, both users accept")
    for p in (a, b):
        p.do("sec_io_cap 1")  # display with yes/no
        p.do("sec_confirm accept")
    b.do("bond " + addr_a)
    b.wait("cfm_req " + addr_a)
    a.wait("cfm_req " + addr_b)
    b.wait("auth_cmpl " + addr_a)
    kb = b.wait("link_key " + addr_a).split()[-1]
    ka = a.wait("link_key " + addr_b).split()[-1]
    print(f"   the same link key on both phones: {'yes' if ka == kb else 'NO'} (digests {ka} {kb})")
    if ka != kb:
        raise RuntimeError("the two link keys differ")
    b.do("encrypt " + addr_a)
    b.wait("encrypt " + addr_a)
    print("== bob sends alice a 300 000-byte file over an L2CAP channel (enhanced retransmission)")
    for p in (a, b):
        p.do("l2c_register 0x1003 ertm 49133")
    cid_b = b.do("l2c_connect " + addr_a + " 0x1003").split()[-1]
    cid_a = a.wait("l2c_connect_ind ").split()[1]
    b.wait("l2c_connect_cfm " + cid_b)
    b.do("l2c_config " + cid_b)
    a.do("l2c_config " + cid_a)
    a.wait("l2c_open " + cid_a)
    b.wait("l2c_open " + cid_b)
    total = 300000
    b.do(f"l2c_write {cid_b} {total} 49000")
    got, last = 0, ""
    while got < total:
        last = a.wait("l2c_data " + cid_a + " ", timeout=60)
        got = int(last.split()[3])
    # What bob sent: byte i is (i * 7 + i / 256) mod 256; FNV-1a over it.
    h = 2166136261
    for i in range(total):
        h = ((h ^ ((i * 7 + (i >> 8)) & 0xFF)) * 16777619) & 0xFFFFFFFF
    same = last.split()[4] == f"{h:08x}"
    print(f"   alice got every byte in order: {'yes' if same else 'NO'} (checksum {last.split()[4]})")
    if not same:
        raise RuntimeError("the file arrived changed")
    b.wait("l2c_write_done " + cid_b)
    b.do("l2c_disconnect " + cid_b)
    a.wait("l2c_disc_ind " + cid_a)
    b.wait("l2c_disc_cfm " + cid_b)

    print("== alice takes the master role; bob asks for sniff to save power")
    a.do("switch_role " + addr_b + " master")
    a.wait("role " + addr_b)
    b.do("set_power_mode " + addr_a + " sniff 800 400 4 1")
    b.wait("pm " + addr_a + " 5 ")  # pending
    b.wait("pm " + addr_a + " 2 ")  # in sniff mode
    print("== a voice link")
    a.do("sco_listen " + addr_b)
    b.do("sco_create " + addr_a)
    a.wait("sco_conn_req")
    a.do("sco_accept")
    a.wait("sco_up")
    b.wait("sco_up")


if __name__ == "__main__":
    sys.exit(main())

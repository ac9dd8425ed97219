"""What the benchmarks run around the tool: a private network namespace, a private X display, the
stand-in server and the simulated dongle, and the tool (or another relay) with libhidsim preloaded
against that dongle. Used by bench/relay_bench and bench/memory_bench."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PORT = 41902


def in_private_network(name):
    """Re-runs the calling script in a new network namespace with loopback up, unless already there."""
    if os.environ.get("KALDRION_BENCH_NETNS") == "1":
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        return
    env = dict(os.environ, KALDRION_BENCH_NETNS="1")
    for unshare in (["unshare", "-n"], ["unshare", "-r", "-n"]):
        probe = subprocess.run(unshare + ["true"], stderr=subprocess.DEVNULL)
        if probe.returncode == 0:
            os.execvpe(unshare[0], unshare + [sys.executable] + sys.argv, env)
    sys.exit(f"{name}: cannot make a private network namespace (needs root or user namespaces)")


def lock_holder(number):
    """The process id in the X server's lock file of display number, or -1."""
    try:
        with open(f"/tmp/.X{number}-lock") as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return -1


def wait_for(predicate, timeout, what, explain=None):
    """Waits until predicate() holds; on time-out ends the script, printing explain() first."""
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            if explain:
                print(explain(), file=sys.stderr)
            sys.exit(f"timed out waiting for {what}")
        time.sleep(0.05)


def lines(path, prefix):
    try:
        with open(path) as f:
            return [l for l in f if l.startswith(prefix)]
    except FileNotFoundError:
        return []


def cpu_ticks(pid):
    """utime + stime of a process, in clock ticks."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def percentile(sorted_values, p):
    if not sorted_values:
        return float("nan")
    k = min(len(sorted_values) - 1, max(0, round(p / 100 * (len(sorted_values) - 1))))
    return sorted_values[k]


def s_children(children):
    return "processes: " + ", ".join(
        f"{os.path.basename(str(p.args[0]))} {'running' if p.poll() is None else f'ended {p.returncode}'}"
        for p in children)


class StandIns:
    """Xvfb, kaldrion-sim-server and kaldrion-sim-dongle in a scratch folder; stop() ends them all."""

    def __init__(self, build, server_args=(), dongle_args=(), demo=None):
        """demo: the folder of the demo identities (default: the build's), for another build's tool."""
        self.build = build
        demo = demo or os.path.join(build, "demo")
        if demo != os.path.join(build, "demo"):
            server_args = ["--certificate", os.path.join(demo, "server-certificate.pem"), "--key",
                           os.path.join(demo, "server-key.pem"), "--client-certificate",
                           os.path.join(demo, "client-certificate.der")] + list(server_args)
        self.work = tempfile.mkdtemp(prefix="kaldrion-bench-")
        self.children = []
        try:
            self.xvfb = None
            self.new_display()

            self.server_log = os.path.join(self.work, "server.log")
            self.server_sock = os.path.join(self.work, "server.sock")
            self._start([f"{build}/bin/kaldrion-sim-server", "--port", str(PORT), "--log",
                         self.server_log, "--control", self.server_sock] + list(server_args))
            wait_for(lambda: lines(self.server_log, "listening"), 10, "the stand-in server")

            self.dongle_sock = os.path.join(self.work, "dongle.sock")
            self.hidsim_sock = os.path.join(self.work, "hidsim.sock")
            self.dongle_log = os.path.join(self.work, "dongle.log")
            self._start([f"{build}/bin/kaldrion-sim-dongle", "--socket", self.hidsim_sock, "--control",
                         self.dongle_sock, "--log", self.dongle_log] + list(dongle_args))
            wait_for(lambda: lines(self.dongle_log, "ready"), 10, "the simulated dongle")

            # The demo client identity, where the tool looks for it.
            self.config = os.path.join(self.work, "config", "kaldrion")
            os.makedirs(self.config)
            for name in ("client-certificate.der", "client-key.der"):
                shutil.copy(os.path.join(demo, name), self.config)
        except BaseException:
            self.stop()
            raise

    def new_display(self):
        """Ends the current Xvfb, if any, and starts a fresh one (self.display names it)."""
        if self.xvfb is not None:
            self.end(self.xvfb)
            self.children.remove(self.xvfb)
        self.xvfb_log = os.path.join(self.work, "xvfb.log")
        # The number is claimed through the X server's lock file /tmp/.X<n>-lock, which every
        # network namespace sees; Xvfb's -displayfd search takes no lock and would give every
        # namespace :0 and one shared socket file, which leaves clients waiting in XOpenDisplay.
        first = 1 + os.getpid() % 500
        for number in range(first, first + 100):
            display = f":{number}"
            with open(self.xvfb_log, "a") as log:
                xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                        stdout=subprocess.DEVNULL, stderr=log)
            # A server that finds the number locked ends at once.
            deadline = time.monotonic() + 10
            while xvfb.poll() is None and time.monotonic() < deadline:
                if lock_holder(number) == xvfb.pid and subprocess.run(
                        ["xdpyinfo", "-display", display], stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL).returncode == 0:
                    self.xvfb, self.display = xvfb, display
                    self.children.append(xvfb)
                    return
                time.sleep(0.05)
            if xvfb.poll() is None:
                self.end(xvfb)
                sys.exit(f"Xvfb on {display} takes no clients")
        sys.exit("Xvfb found no free display number")

    def _start(self, argv, output=None, **kw):
        with open(output or os.devnull, "a") as out:
            p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=out, **kw)
        self.children.append(p)
        return p

    def explain(self):
        """The stand-in server's log without its data lines, and what the relays wrote on stderr."""
        text = "--- server log (data lines left out)\n" + "".join(
            l for l in lines(self.server_log, "") if not l.startswith(("dongle ", "sent 01")))
        text += "--- dongle log (outputs left out)\n" + "".join(
            l for l in lines(self.dongle_log, "") if not l.startswith("output "))[-3000:]
        text += "--- " + s_children(self.children) + "\n"
        for p in self.children:
            if p.poll() is None and "kaldrion" == os.path.basename(str(p.args[0])):
                for t in sorted(os.listdir(f"/proc/{p.pid}/task")):
                    try:
                        text += f"thread {t} {open(f'/proc/{p.pid}/task/{t}/comm').read().strip()} " \
                                f"{open(f'/proc/{p.pid}/task/{t}/wchan').read()} " \
                                f"{open(f'/proc/{p.pid}/task/{t}/stat').read().split()[2]}\n"
                    except OSError:
                        pass
        for name in ("tool.err", "minimal-relay.err"):
            text += f"--- {name}\n" + "".join(lines(os.path.join(self.work, name), ""))
        return text

    def environment(self):
        """The environment of a relay process: the display, the identity, the simulated dongle."""
        return dict(os.environ, DISPLAY=self.display, XDG_CONFIG_HOME=os.path.dirname(self.config),
                    KALDRION_HIDSIM_SOCKET=self.hidsim_sock,
                    LD_PRELOAD=f"{self.build}/lib/libhidsim.so", GDK_BACKEND="x11", NO_AT_BRIDGE="1")

    def start_tool(self, executable=None):
        """The built tool, or another build's executable against these stand-ins."""
        return self._start([executable or f"{self.build}/bin/kaldrion"], output=os.path.join(self.work, "tool.err"),
                           env=self.environment())

    def start_minimal_relay(self):
        return self._start([f"{self.build}/bin/kaldrion-minimal-relay", "localhost", str(PORT),
                            self.config, os.path.join(self.build, "demo", "server-certificate.der")],
                           output=os.path.join(self.work, "minimal-relay.err"), env=self.environment())

    def tell(self, socket, line):
        out = subprocess.run([f"{self.build}/bin/kaldrion-sim-dongle", "--tell", socket, line],
                             capture_output=True, text=True)
        return out.stdout.strip()

    def tell_dongle(self, line):
        return self.tell(self.dongle_sock, line)

    def tell_server(self, line):
        return self.tell(self.server_sock, line)

    def has_window(self, title):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                             env=dict(os.environ, DISPLAY=self.display), capture_output=True, text=True)
        return out.returncode == 0 and out.stdout.strip() != ""

    @staticmethod
    def end(p):
        """SIGTERM, then SIGKILL after 5 s."""
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
        try:
            p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()

    def stop(self):
        for p in reversed(self.children):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for p in reversed(self.children):
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
        self.children = []
        shutil.rmtree(self.work, ignore_errors=True)

#!/usr/bin/env python3
"""UI-thread cost of events on the real tool while much else is open, under Xvfb with the stand-ins.
The UI thread is the tool's main thread; its cost is utime + stime of /proc/<pid>/task/<pid>/stat
(10 ms clock ticks), read before and after a run of events, each event followed by a wait until the
thread has gone idle. Measures, in order:
  - 10 s of the busy animation ("busy 1") with 0, 1 and 60 choice dialogs open, each dialog with one
    label of 65,000 "W" (server message 5);
  - with the 60 dialogs open: a click, Tab, a pointer move across the dialog, Escape (which closes one);
  - a table window of about 13,000 sections (server message 3): a wheel step and a click, with that
    one table window open and with 12 open (events go to the newest).
With --stacked 10,300,1000 it measures instead a click, Tab, a pointer move and Escape with that many
plain choice dialogs open (the stand-in's power-limit choice, stacked over each other); Escape closes
one, which is opened again before the next count.
    scripts/build && bench/ui_event_cost.py [--build DIR] [--events 10] [--no-busy] [--stacked N,...]
Prints one line a figure, in milliseconds of UI-thread CPU; the goals (100 ms an event, 300 ms for
10 s of busy) are printed beside them, not failed on.
"""
import argparse
import json
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache folder in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import standins  # noqa: E402

TICK_MS = 1000 / os.sysconf("SC_CLK_TCK")


def ui_ticks(pid):
    with open(f"/proc/{pid}/task/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def wait_idle(pid, quiet=0.4, timeout=120):
    """Waits until the UI thread has used no CPU for `quiet` seconds."""
    deadline = time.monotonic() + timeout
    last, since = ui_ticks(pid), time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.05)
        now = ui_ticks(pid)
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return
    sys.exit("ui_event_cost: the UI thread did not go idle")


def choice_hex():
    label = "W" * 65000
    payload = bytes([7]) + json.dumps({"d": "Choose the limit", "a": [{"i": 1, "d": label}]},
                                      separators=(",", ":")).encode()
    return payload.hex()


def plain_choice_hex():
    payload = bytes([7]) + json.dumps({
        "d": "Choose the active power limit of the inverter.",
        "w": "The inverter's output changes at once. Continue?",
        "a": [{"i": 100, "d": "100 %"}, {"i": 80, "d": "80 %"}, {"i": 60, "d": "60 %"}, {"i": 30, "d": "30 %"}]},
        separators=(",", ":")).encode()
    return payload.hex()


def stacked(t, main_window, counts, events):
    """Events with many plain choice dialogs open over each other."""
    choice = plain_choice_hex()
    opened = 0
    # (320, 170) lies in the dialogs' heading, (190, 276) on their menu button.
    points = [(320, 170), (190, 276)]
    for n in counts:
        t.open_dialogs(n - opened, choice)
        opened = n
        t.xdotool("mousemove", "--window", main_window, *points[0])
        report(f"{n} dialogs: click", t.cost(events, lambda i: t.xdotool(
            "mousemove", "--window", main_window, *points[0], "click", 1)), 50)
        report(f"{n} dialogs: Tab", t.cost(events, lambda i: t.xdotool("key", "Tab")), 50)
        report(f"{n} dialogs: pointer move", t.cost(events, lambda i: t.xdotool(
            "mousemove", "--window", main_window, *points[(i + 1) % len(points)])), 50)
        t.xdotool("mousemove", "--window", main_window, *points[0])
        total = 0.0
        for _ in range(events):
            total += t.cost(1, lambda i: t.xdotool("key", "Escape"))
            t.open_dialogs(1, choice)
        report(f"{n} dialogs: Escape (one dialog closes)", total / events, 50)


def table_hex():
    text = '{"d":{"":0'
    while len(text) + 8 < 65520:
        text += ',"":0'
    return (text + "}}").encode().hex()


class Tool:
    def __init__(self, s, proc):
        self.s, self.proc, self.pid = s, proc, proc.pid
        self.env = dict(os.environ, DISPLAY=s.display)

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, check=True,
                       stdout=subprocess.DEVNULL)

    def windows(self, title):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], env=self.env,
                             capture_output=True, text=True)
        return out.stdout.split()

    def cost(self, events, act):
        """Average UI-thread milliseconds of act() over `events` runs, each followed by going idle."""
        wait_idle(self.pid)
        before = ui_ticks(self.pid)
        for i in range(events):
            act(i)
            wait_idle(self.pid)
        return (ui_ticks(self.pid) - before) * TICK_MS / events

    def busy_cost(self, seconds=10):
        wait_idle(self.pid)
        before = ui_ticks(self.pid)
        self.s.tell_server("busy 1")
        time.sleep(seconds)
        self.s.tell_server("busy 0")
        used = (ui_ticks(self.pid) - before) * TICK_MS
        wait_idle(self.pid)
        return used

    def open_dialogs(self, n, hex_payload):
        for _ in range(n):
            if self.s.tell_server(f"message 5 {hex_payload}") != "ok":
                sys.exit("ui_event_cost: the stand-in server does not take the choice message")
        wait_idle(self.pid, quiet=1)


def report(what, ms, goal):
    print(f"  {what:<52} {ms:9.1f} ms   (goal {goal} ms{'' if ms <= goal else ', ABOVE'})")


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(top, "build"))
    parser.add_argument("--events", type=int, default=10, help="events of each kind measured")
    parser.add_argument("--no-busy", action="store_true", help="leave out the busy animation")
    parser.add_argument("--stacked", help="counts of plain choice dialogs, e.g. 10,300,1000")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    standins.in_private_network("ui_event_cost")
    s = standins.StandIns(build, dongle_args=["--serial", "KD0000001000"])
    try:
        t = Tool(s, s.start_tool())
        standins.wait_for(lambda: s.has_window("Kaldrion"), 60, "the tool's window")
        standins.wait_for(lambda: standins.lines(s.server_log, "sent 000000011f"), 60, "the tool's session",
                          s.explain)
        main_window = t.windows("^Kaldrion$")[0]
        t.xdotool("windowfocus", "--sync", main_window)
        print(f"UI-thread CPU of the tool under Xvfb ({build})")
        if args.stacked:
            stacked(t, main_window, [int(n) for n in args.stacked.split(",")], args.events)
            return 0
        choice = choice_hex()
        busy = (lambda what: report(f"10 s of busy, {what}", t.busy_cost(), 300)) if not args.no_busy else print
        busy("no dialog")
        t.open_dialogs(1, choice)
        busy("1 dialog of a 65 KB label")
        t.open_dialogs(59, choice)
        busy("60 such dialogs")

        # Events in the window's own coordinates: (320, 170) lies in the dialogs' heading rows,
        # (320, 276) on their menus, so each move changes the element under the pointer.
        points = [(320, 170), (320, 276)]
        t.xdotool("mousemove", "--window", main_window, *points[0])
        report("60 dialogs: click", t.cost(args.events, lambda i: t.xdotool(
            "mousemove", "--window", main_window, *points[0], "click", 1)), 100)
        report("60 dialogs: Tab", t.cost(args.events, lambda i: t.xdotool("key", "Tab")), 100)
        report("60 dialogs: pointer move", t.cost(args.events, lambda i: t.xdotool(
            "mousemove", "--window", main_window, *points[i % len(points)])), 100)
        report("60 dialogs: Escape (one dialog closes)", t.cost(args.events, lambda i: t.xdotool("key", "Escape")), 100)

        tables = set(t.windows(".")) - set(t.windows("^Kaldrion$"))
        table = table_hex()

        def open_table():
            before = set(t.windows("."))
            if s.tell_server(f"message 3 {table}") != "ok":
                sys.exit("ui_event_cost: the stand-in server does not take the table message")
            standins.wait_for(lambda: set(t.windows(".")) - before, 60, "a table window")
            wait_idle(t.pid, quiet=1)
            return sorted(set(t.windows(".")) - before)[0]

        for load in (1, 12):
            while len(tables) < load:
                newest = open_table()
                tables.add(newest)
            t.xdotool("windowfocus", "--sync", newest)
            t.xdotool("mousemove", "--window", newest, 200, 200)
            report(f"table of 13k sections ({load} open): wheel step", t.cost(args.events, lambda i: t.xdotool(
                "click", 5 if (i // 5) % 2 == 0 else 4)), 100)
            report(f"table of 13k sections ({load} open): click", t.cost(args.events, lambda i: t.xdotool(
                "click", 1)), 100)
        return 0
    finally:
        s.stop()


if __name__ == "__main__":
    sys.exit(main())

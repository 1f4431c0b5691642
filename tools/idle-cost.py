#!/usr/bin/env python3
"""What an idle Kelmora instance costs, side by side with a do-nothing plug-in.

Each case loads a plug-in into a small VST3 host (tests/idle/IdleProbe.cpp,
JUCE's own hosting), plays silence through it at a real audio device's pace
(48 kHz, 512 frames, no notes) and measures every thread of that host process
over a stretch of time: its CPU share (of one core) and its wake-ups per second
(voluntary context switches: each is one sleep the thread woke from). The same
is done for a reference plug-in built by the same framework (an empty
processor; an editor of the same size with a 20 Hz timer that does nothing), so
what the framework and the host cost themselves shows in both and cancels.

Cases: no editor; the editor open at its default size with a sample loaded.
The display is a private Xvfb unless --display is given; its own CPU share
during the measured stretch is listed too (it draws what the editor paints).

The host's child processes are measured with it: every process below the host
(the user manual's web view program, KelmoraManualView, and the web engine's
own processes it starts) is listed after the host's threads, and "host and
children" is the sum. Two more cases compare Kelmora with itself:
  manual              the VST3 in the probe host, editor open, against the same
                      with the user manual opened (a right-click on Help) and
                      its page loaded;
  standalone-manual   the built Standalone, editor open (COMPACT, 980 x 750),
                      against the same with the manual open.
The goal: the manual open costs the host and its children under 10 % of a core
more than the editor alone.

One more case runs for a long time:
  standalone-moths    two built Standalones side by side, each on a display of
                      its own with the pointer away from its window, editor open
                      (COMPACT, 980 x 750): one with moths after 30 s of
                      stillness, one with moths off (the editor alone). Both are
                      measured over the same stretches at the minutes given by
                      --at, while the moths' damage grows in real time.
The goal: after an hour of stillness, the moths cost the Standalone and its
display server together under 2 % of a core more than the editor alone (the
display server draws what the Standalone paints: its share counts). The table
gives, at each minute, both Standalones, their display servers and each pair
together, and the load average.

Usage (from the source tree, after a normal configure of build/):
    tools/idle-cost.py                         # both cases, 20 s each, table on stdout
    tools/idle-cost.py --cases editor --seconds 30
    tools/idle-cost.py --cases editor --page MODULATION     # a control page first
    tools/idle-cost.py --cases editor --click 1252,248      # any click, in RELAXED design pixels
    tools/idle-cost.py --cases editor --disco --size 1280x940
    tools/idle-cost.py --json figures.json     # also write every figure as JSON
    tools/idle-cost.py --cases manual,standalone-manual     # what the open manual costs
    tools/idle-cost.py --cases standalone-moths --at 1,10,30,60 --seconds 30
    tools/idle-cost.py --cases standalone-moths --standalone OTHER/Kelmora  # another build's Standalone

Options:
    --build-dir DIR   the CMake build folder (default: build); the script turns on
                      KELMORA_BUILD_IDLE_PROBE there and builds the three targets it
                      needs unless --no-build is given
    --cases LIST      comma-separated: none, editor, manual, standalone-manual
                      (default: none,editor)
    --seconds S       measured seconds per run (default 20); --settle S before (default 5)
    --size WxH        ask both editors for this size (default: the size Kelmora opens at)
    --page NAME       click this place before measuring: the control tabs ENGINE, FILTER,
                      DELAY, REVERB, MODULATION, or SETTINGS (the cog); --click X,Y[,right]
                      for anything else, in pixels of the RELAXED design (1280 x 940),
                      scaled to the real size (repeatable, after --page, in order)
    --disco           right-click CLEAR before measuring (disco mode on)
    --sample FILE     the sample to load (default: a generated 3 s stereo tone)
    --display :N      use this X display instead of starting Xvfb
    --repeat N        run each case N times and list every run (default 1)
    --no-audio        process no audio at all (a stopped device): nothing the audio
                      moves (modulation sources, meters) changes while measuring
    --at LIST         standalone-moths: minutes after the start at which a stretch of
                      --seconds is measured (default 1,10,30,60)
    --standalone FILE the Standalone to run (default: the one in the build folder)

The figures depend on what else the machine runs: the load average is printed
with them. Goals of an idle instance against the reference: without an editor at
most 150 wake-ups a second and under 1 % of a core more; with the editor open
under 2 % of a core more.
"""

import argparse
import ctypes
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Places in the editor, in pixels of the RELAXED design (1280 x 940), for
# --page and --disco. Editor helpers add what they need to measure.
PLACES = {
    "ENGINE": (46, 517),
    "FILTER": (115, 517),
    "DELAY": (184, 517),
    "REVERB": (253, 517),
    "MODULATION": (347, 517),
    "CLEAR": (182, 204),
    "SETTINGS": (1165, 204),
    "HELP": (1207, 204),
}
DESIGN_WIDTH = 1280


def sh(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def build(build_dir):
    sh(["cmake", "-S", ROOT, "-B", build_dir, "-DKELMORA_BUILD_IDLE_PROBE=ON"], stdout=subprocess.DEVNULL)
    sh(["cmake", "--build", build_dir, "--target", "Kelmora_VST3", "KelmoraIdleReference_VST3",
        "KelmoraIdleProbe", "-j", str(max(1, (os.cpu_count() or 2) // 2))])


def find(build_dir, relative):
    path = os.path.join(build_dir, relative)
    if not os.path.exists(path):
        sys.exit(f"not built: {path} (run without --no-build)")
    return path


def write_tone(path, seconds=3.0, rate=48000):
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        frames = bytearray()
        for i in range(int(seconds * rate)):
            t = i / rate
            left = 0.3 * math.sin(2 * math.pi * 220 * t) + 0.1 * math.sin(2 * math.pi * 660 * t)
            right = 0.3 * math.sin(2 * math.pi * 221 * t) + 0.1 * math.sin(2 * math.pi * 440 * t)
            frames += struct.pack("<hh", int(left * 32767), int(right * 32767))
        w.writeframes(bytes(frames))


def cpu_seconds(pid):
    try:
        with open(f"/proc/{pid}/schedstat") as f:
            return int(f.read().split()[0]) * 1e-9
    except OSError:
        return None


def parents():
    """Every process's parent, from /proc."""
    found = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    found[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    return found


def descendants(pid):
    tree = parents()
    below, grew = set(), True
    while grew:
        grew = False
        for child, parent in tree.items():
            if child not in below and (parent == pid or parent in below):
                below.add(child)
                grew = True
    return sorted(below)


def process_counters(pid):
    """(name, CPU seconds, voluntary switches) of a whole process: its CPU time
    as the system keeps it for the process (threads that ended included), its
    wake-ups per thread it has now ({thread id: count}); None when it is gone."""
    try:
        with open(f"/proc/{pid}/comm") as f:
            name = f.read().strip()
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")   # utime + stime
        wake = {}
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        wake[task] = int(line.split(":")[1])
        return name, cpu, wake
    except (OSError, ValueError, IndexError):
        return None


def tree_counters(pid, with_root):
    pids = ([pid] if with_root else []) + descendants(pid)
    return {p: c for p in pids if (c := process_counters(p)) is not None}


def tree_figures(before, after, seconds):
    """Per process of the tree at the end: its CPU share (of one core) and
    wake-ups per second over the stretch; a process or thread that started
    meanwhile counts from nothing, one that ended meanwhile is missing (its
    wake-ups with it: the figure may be low, never below nothing)."""
    rows = []
    for pid, (name, cpu, wake) in sorted(after.items()):
        _, cpu0, wake0 = before.get(pid, (name, 0.0, {}))
        woke = sum(n - wake0.get(task, 0) for task, n in wake.items())
        rows.append({"pid": pid, "name": name, "cpu_percent": 100.0 * (cpu - cpu0) / seconds,
                     "wakeups_per_s": woke / seconds, "new": pid not in before})
    return rows


class X11:
    """Clicks and window positions on the display, through Xlib and XTest
    (ctypes: nothing to install)."""

    class Attributes(ctypes.Structure):
        _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                    ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                    ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                    ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                    ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                    ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                    ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                    ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]

    def __init__(self, display_name):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                        ctypes.POINTER(ctypes.c_uint)]
        self.x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(X11.Attributes)]
        self.x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                                   ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                                   ctypes.POINTER(ctypes.c_ulong)]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display_name.encode())
        if not self.display:
            sys.exit(f"cannot open the display {display_name}")

    def close(self):
        self.x11.XCloseDisplay(self.display)

    def largest_window(self, min_width, min_height):
        """The largest top-level window on show of at least that size: (x, y, w, h), or None."""
        root = self.x11.XDefaultRootWindow(self.display)
        root_back, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x11.XQueryTree(self.display, root, ctypes.byref(root_back), ctypes.byref(parent),
                                   ctypes.byref(children), ctypes.byref(count)):
            return None
        best = None
        for i in range(count.value):
            a = X11.Attributes()
            if self.x11.XGetWindowAttributes(self.display, children[i], ctypes.byref(a)) and a.map_state == 2 \
                    and a.width >= min_width and a.height >= min_height \
                    and (best is None or a.width * a.height > best[2] * best[3]):
                x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
                self.x11.XTranslateCoordinates(self.display, children[i], root, 0, 0,
                                               ctypes.byref(x), ctypes.byref(y), ctypes.byref(child))
                best = (x.value, y.value, a.width, a.height)
        if children:
            self.x11.XFree(children)
        return best

    def click(self, x, y, button=1):
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x11.XSync(self.display, 0)
        time.sleep(0.1)
        self.xtst.XTestFakeButtonEvent(self.display, button, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.display, button, 0, 60)
        self.x11.XSync(self.display, 0)


def wait_for(condition, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


def manual_is_up(pid):
    """The manual view program runs below the process, with the web engine's
    own processes (its page process and its network process)."""
    names = [c[0] for c in tree_counters(pid, False).values()]
    return "KelmoraManualVi" in names and sum(1 for n in names if n.startswith("WebKit")) >= 2


class Display:
    def __init__(self, given):
        self.process = None
        if given:
            self.name = given
            return
        # Xvfb takes a free display number itself and writes it once it
        # listens: two runs at once never share a display.
        ready, told = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(told), "-screen", "0", "1920x1200x24", "-nolisten", "tcp"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(told,))
        os.close(told)
        with os.fdopen(ready) as f:
            number = f.readline().strip()
        if not number.isdigit():
            self.process.wait()
            sys.exit("Xvfb did not start")
        self.name = f":{number}"

    def close(self):
        if self.process:
            self.process.terminate()
            self.process.wait()


def run_probe(probe, bundle, args, display, home, editor, size, clicks, sample):
    cmd = [probe, "--plugin", bundle, "--settle", str(args.settle), "--seconds", str(args.seconds)]
    if editor:
        cmd += ["--editor", "--design-width", str(DESIGN_WIDTH)]
        if size:
            cmd += ["--size", size]
        for x, y, right in clicks:
            cmd += ["--click", f"{x},{y}" + (",right" if right else "")]
    if sample:
        cmd += ["--sample", sample]
    if args.no_audio:
        cmd += ["--no-audio"]
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env.update(DISPLAY=display.name, HOME=home)
    process = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    server_start = server_end = None
    children_start = children_end = {}
    started = ended = None
    body = []
    for line in process.stdout:
        text = line.strip()
        if text == "measure-start":
            children_start, started = tree_counters(process.pid, False), time.time()
            if display.process:
                server_start = cpu_seconds(display.process.pid)
        elif text == "measure-end":
            children_end, ended = tree_counters(process.pid, False), time.time()
            if display.process:
                server_end = cpu_seconds(display.process.pid)
        else:
            body.append(line)
    error = process.stderr.read()
    if process.wait() != 0:
        sys.exit(f"probe failed ({' '.join(cmd)}):\n{error}")
    result = json.loads("".join(body))
    if server_start is not None and server_end is not None:
        result["display_cpu_percent"] = 100.0 * (server_end - server_start) / result["seconds"]
    children = tree_figures(children_start, children_end, ended - started) if started and ended else []
    result["children"] = children
    result["children_cpu_percent"] = sum(c["cpu_percent"] for c in children)
    result["children_wakeups_per_s"] = sum(c["wakeups_per_s"] for c in children)
    result["family_cpu_percent"] = result["cpu_percent"] + result["children_cpu_percent"]
    return result


def seed_compact_home(home, moth_delay=None):
    """Settings of a fresh home that open the editor in COMPACT at 980 x 750;
    moth_delay, when given, is the "mothDelay" setting (2 off, 4 thirty seconds)."""
    ui = os.path.join(home, ".config", "Pallowen Audio", "Kelmora")
    os.makedirs(ui, exist_ok=True)
    moths = "" if moth_delay is None else f' mothDelay="{moth_delay}"'
    with open(os.path.join(ui, "ui-settings.xml"), "w") as f:
        f.write(f'<?xml version="1.0" encoding="UTF-8"?>\n<KelmoraUiSettings scalingMode="0"{moths} factoryPalettesSeeded="1"/>\n')
    size = os.path.join(home, ".config", "Pallowen", "Kelmora")
    os.makedirs(size, exist_ok=True)
    with open(os.path.join(size, "editor-size.txt"), "w") as f:
        f.write("980,750")


def run_standalone(binary, args, display, home, manual):
    """The built Standalone on the display, its editor in COMPACT at 980 x 750;
    with manual, the manual opened by a right-click on Help. Measures the
    Standalone and every process below it."""
    seed_compact_home(home)
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env.update(DISPLAY=display.name, HOME=home)
    process = subprocess.Popen([binary], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    x = X11(display.name)
    try:
        if not wait_for(lambda: x.largest_window(980, 750) is not None, 30):
            sys.exit("the Standalone's window did not appear")
        time.sleep(2.0)
        wx, wy, ww, wh = x.largest_window(980, 750)
        border = (ww - 980) // 2
        origin = (wx + border, wy + wh - border - 750)
        if manual:
            x.click(origin[0] + 906, origin[1] + 153, 3)   # Help, right-click
            if not wait_for(lambda: manual_is_up(process.pid), 30):
                sys.exit("the manual did not open in the Standalone")
        time.sleep(args.settle)
        before, started = tree_counters(process.pid, True), time.time()
        display_start = cpu_seconds(display.process.pid) if display.process else None
        time.sleep(args.seconds)
        after, ended = tree_counters(process.pid, True), time.time()
        display_end = cpu_seconds(display.process.pid) if display.process else None
        if manual and not manual_is_up(process.pid):
            sys.exit("the manual closed while it was measured")
    finally:
        x.close()
        process.kill()
        process.wait()
    seconds = ended - started
    rows = tree_figures(before, after, seconds)
    result = {"processes": rows, "seconds": seconds, "manual": manual,
              "family_cpu_percent": sum(r["cpu_percent"] for r in rows),
              "family_wakeups_per_s": sum(r["wakeups_per_s"] for r in rows)}
    if display_start is not None and display_end is not None:
        result["display_cpu_percent"] = 100.0 * (display_end - display_start) / seconds
    return result


def run_standalone_moths(binary, args):
    """Two Standalones at once, each on an Xvfb of its own, the pointer away
    from the window: moths after 30 s of stillness, and moths off. Both are
    measured (the process and every process below it, and its display) over
    the same stretches, starting at each of the minutes in --at."""
    at = sorted(float(m) for m in args.at.split(",") if m.strip())
    runs = []
    try:
        for name, delay in (("moths", 4), ("editor alone", 2)):
            display = Display(None)
            home = tempfile.mkdtemp(prefix="kelmora-moths-")
            seed_compact_home(home, delay)
            env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
            env.update(DISPLAY=display.name, HOME=home)
            process = subprocess.Popen([binary], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
            runs.append({"name": name, "display": display, "home": home, "process": process})
        started = time.time()
        for run in runs:
            x = X11(run["display"].name)
            try:
                if not wait_for(lambda: x.largest_window(980, 750) is not None, 30):
                    sys.exit("the Standalone's window did not appear")
                wx, wy, ww, wh = x.largest_window(980, 750)
                # The pointer where no window is: moths near it fly off.
                corner = (0, 0) if wx > 20 or wy > 20 else (1919, 1199)
                x.xtst.XTestFakeMotionEvent(x.display, -1, corner[0], corner[1], 0)
                x.x11.XSync(x.display, 0)
            finally:
                x.close()
        rows = []
        for minute in at:
            wait = started + 60.0 * minute - time.time()
            if wait > 0:
                time.sleep(wait)
            before = {id(r): (tree_counters(r["process"].pid, True), cpu_seconds(r["display"].process.pid)) for r in runs}
            t0 = time.time()
            time.sleep(args.seconds)
            seconds = time.time() - t0
            row = {"minute": minute, "load_average": os.getloadavg()}
            for r in runs:
                counters, server = before[id(r)]
                figures = tree_figures(counters, tree_counters(r["process"].pid, True), seconds)
                row[r["name"]] = {"cpu_percent": sum(f["cpu_percent"] for f in figures),
                                  "wakeups_per_s": sum(f["wakeups_per_s"] for f in figures),
                                  "display_cpu_percent": 100.0 * (cpu_seconds(r["display"].process.pid) - server) / seconds}
            for r in runs:
                figures = row[r["name"]]
                figures["both_cpu_percent"] = figures["cpu_percent"] + figures["display_cpu_percent"]
            row["more_cpu_percent"] = row["moths"]["both_cpu_percent"] - row["editor alone"]["both_cpu_percent"]
            if not rows:
                print_moths_heading()
            print_moths_row(row, flush=True)
            rows.append(row)
    finally:
        for r in runs:
            r["process"].kill()
            r["process"].wait()
            r["display"].close()
            shutil.rmtree(r["home"], ignore_errors=True)
    print(f"\n== standalone-moths: % of one core over {args.seconds:.0f} s at each minute, "
          f"Standalone + display server, with moths against the editor alone ==")
    print_moths_heading()
    for row in rows:
        print_moths_row(row)
    if rows:
        last = rows[-1]
        print(f"after {last['minute']:g} minutes: {last['more_cpu_percent']:+.2f} % of a core "
              f"({'under' if last['more_cpu_percent'] < 2.0 else 'NOT under'} the 2 % goal)")
    return {"case": "standalone-moths", "standalone": binary, "rows": rows}


def print_moths_heading():
    print(f"{'minute':>6} | {'moths: Kelmora':>14}{'display':>9}{'both':>8} | {'alone: Kelmora':>14}{'display':>9}{'both':>8} |"
          f"{'more':>8} | {'wake/s':>13} | load 1, 5, 15 min")


def print_moths_row(row, flush=False):
    m, a = row["moths"], row["editor alone"]
    print(f"{row['minute']:>6g} | {m['cpu_percent']:>14.2f}{m['display_cpu_percent']:>9.2f}{m['both_cpu_percent']:>8.2f} | "
          f"{a['cpu_percent']:>14.2f}{a['display_cpu_percent']:>9.2f}{a['both_cpu_percent']:>8.2f} |"
          f"{row['more_cpu_percent']:>+8.2f} | {m['wakeups_per_s']:>6.0f} {a['wakeups_per_s']:>6.0f} | "
          f"{' '.join(f'{x:.2f}' for x in row['load_average'])}", flush=flush)


def thread_rows(result):
    # Threads of the same name are summed; the probe's own and the framework's
    # threads carry the same names in both plug-ins. A plug-in thread without
    # a name of its own carries the host's name ("KelmoraIdleProb").
    rows = {}
    for t in result["threads"]:
        name = t["name"] or "?"
        row = rows.setdefault(name, {"count": 0, "cpu": 0.0, "wake": 0.0})
        row["count"] += 1
        row["cpu"] += t["cpu_percent"]
        row["wake"] += t["wakeups_per_s"]
    return rows


def print_case(title, ours, reference):
    print(f"\n== {title}: editor {ours['editor_width']} x {ours['editor_height']} ==" if ours["editor"] else f"\n== {title} ==")
    a, b = thread_rows(ours), thread_rows(reference)
    print(f"{'thread':<22}{'Kelmora cpu%':>13}{'wake/s':>9}{'   reference cpu%':>18}{'wake/s':>9}")
    for name in sorted(set(a) | set(b), key=lambda n: -(a.get(n, {}).get("cpu", 0) + b.get(n, {}).get("cpu", 0))):
        ra, rb = a.get(name), b.get(name)
        fa = f"{ra['cpu']:>13.2f}{ra['wake']:>9.1f}" if ra else f"{'-':>13}{'-':>9}"
        fb = f"{rb['cpu']:>18.2f}{rb['wake']:>9.1f}" if rb else f"{'-':>18}{'-':>9}"
        count = max((ra or {}).get("count", 0), (rb or {}).get("count", 0))
        print(f"{(name + (f' x{count}' if count > 1 else '')):<22}{fa}{fb}")
    print(f"{'total':<22}{ours['cpu_percent']:>13.2f}{ours['wakeups_per_s']:>9.1f}"
          f"{reference['cpu_percent']:>18.2f}{reference['wakeups_per_s']:>9.1f}")
    print(f"threads: Kelmora {ours['thread_count']}, reference {reference['thread_count']}")
    for title_of, result in (("Kelmora", ours), ("reference", reference)):
        for c in result.get("children", []):
            print(f"  child of the {title_of} host: {c['name']} (pid {c['pid']}): {c['cpu_percent']:.2f} % of a core, "
                  f"{c['wakeups_per_s']:.1f} wake-ups/s")
    if "display_cpu_percent" in ours and "display_cpu_percent" in reference:
        print(f"display server cpu%: Kelmora {ours['display_cpu_percent']:.2f}, reference {reference['display_cpu_percent']:.2f}")
    cpu = ours["cpu_percent"] - reference["cpu_percent"]
    wake = ours["wakeups_per_s"] - reference["wakeups_per_s"]
    print(f"Kelmora more than the reference: {cpu:+.2f} % of a core, {wake:+.1f} wake-ups/s")
    return {"cpu_percent_more": cpu, "wakeups_per_s_more": wake}


def print_family(title, rows):
    print(f"{'process':<24}{'cpu%':>9}{'wake/s':>9}")
    for r in rows:
        print(f"{r['name']:<24}{r['cpu_percent']:>9.2f}{r['wakeups_per_s']:>9.1f}")


def print_manual_case(title, alone, manual, host_rows):
    """The editor alone against the editor with the manual open, the host and
    every process below it."""
    print(f"\n== {title}: editor alone, then with the manual open ==")
    for name, result in (("editor alone", alone), ("manual open", manual)):
        print(f"-- {name}")
        print_family(name, host_rows(result))
        if "display_cpu_percent" in result:
            print(f"   display server cpu%: {result['display_cpu_percent']:.2f}")
    more = manual["family_cpu_percent"] - alone["family_cpu_percent"]
    print(f"host and children: editor alone {alone['family_cpu_percent']:.2f} %, manual open {manual['family_cpu_percent']:.2f} % "
          f"of a core: {more:+.2f} % ({'under' if more < 10.0 else 'NOT under'} the 10 % goal)")
    return {"cpu_percent_more": more}


def probe_rows(result):
    rows = [{"name": "host (all threads)", "cpu_percent": result["cpu_percent"], "wakeups_per_s": result["wakeups_per_s"]}]
    return rows + result.get("children", [])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    parser.add_argument("--no-build", action="store_true")
    parser.add_argument("--cases", default="none,editor")
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--settle", type=float, default=5.0)
    parser.add_argument("--size")
    parser.add_argument("--page", choices=[p for p in PLACES if p not in ("CLEAR", "HELP")])
    parser.add_argument("--click", action="append", default=[])
    parser.add_argument("--disco", action="store_true")
    parser.add_argument("--sample")
    parser.add_argument("--display")
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--no-audio", action="store_true")
    parser.add_argument("--at", default="1,10,30,60")
    parser.add_argument("--standalone")
    parser.add_argument("--json")
    args = parser.parse_args()

    build_dir = os.path.abspath(args.build_dir)
    cases = [c.strip() for c in args.cases.split(",") if c.strip()]

    if cases == ["standalone-moths"]:
        if not args.standalone and not args.no_build:
            sh(["cmake", "--build", build_dir, "--target", "Kelmora_Standalone", "-j", str(max(1, (os.cpu_count() or 2) // 2))])
        standalone = args.standalone or find(build_dir, "Kelmora_artefacts/Release/Standalone/Kelmora")
        print(f"load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}  ({os.cpu_count()} cores)")
        figures = {"load_average": os.getloadavg(), "cases": [run_standalone_moths(standalone, args)]}
        if args.json:
            with open(args.json, "w") as f:
                json.dump(figures, f, indent=2)
        return
    if "standalone-moths" in cases:
        sys.exit("standalone-moths runs alone (it takes as long as --at says)")

    if not args.no_build:
        build(build_dir)
    probe = find(build_dir, "tests/idle/KelmoraIdleProbe_artefacts/Release/KelmoraIdleProbe")
    kelmora = find(build_dir, "Kelmora_artefacts/Release/VST3/Kelmora.vst3")
    reference = find(build_dir, "tests/idle/KelmoraIdleReference_artefacts/Release/VST3/KelmoraIdleReference.vst3")
    standalone = find(build_dir, "Kelmora_artefacts/Release/Standalone/Kelmora") if "standalone-manual" in cases else None

    clicks = []
    if args.page:
        clicks.append((*PLACES[args.page], False))
    for c in args.click:
        parts = c.split(",")
        clicks.append((int(parts[0]), int(parts[1]), len(parts) > 2 and parts[2].strip() == "right"))
    if args.disco:
        clicks.append((*PLACES["CLEAR"], True))

    scratch = tempfile.mkdtemp(prefix="kelmora-idle-")
    display = Display(args.display)
    figures = {"load_average": os.getloadavg(), "cases": []}
    try:
        sample = args.sample or os.path.join(scratch, "idle-tone.wav")
        if not args.sample:
            write_tone(sample)
        print(f"load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}  ({os.cpu_count()} cores)")
        for case in cases:
            if case in ("manual", "standalone-manual"):
                for run in range(args.repeat):
                    suffix = f", run {run + 1}" if args.repeat > 1 else ""
                    if case == "manual":
                        alone = run_probe(probe, kelmora, args, display, tempfile.mkdtemp(dir=scratch), True, args.size, clicks, sample)
                        opened = run_probe(probe, kelmora, args, display, tempfile.mkdtemp(dir=scratch), True, args.size,
                                           clicks + [(*PLACES["HELP"], True)], sample)
                        names = [c["name"] for c in opened["children"]]
                        if "KelmoraManualVi" not in names or sum(1 for n in names if n.startswith("WebKit")) < 2:
                            sys.exit(f"the manual was not open while it was measured (children: {names})")
                        summary = print_manual_case("VST3 in the probe host" + suffix, alone, opened, probe_rows)
                    else:
                        alone = run_standalone(standalone, args, display, tempfile.mkdtemp(dir=scratch), False)
                        opened = run_standalone(standalone, args, display, tempfile.mkdtemp(dir=scratch), True)
                        summary = print_manual_case("Standalone" + suffix, alone, opened, lambda r: r["processes"])
                    figures["cases"].append({"case": case, "editor_alone": alone, "manual_open": opened, **summary})
                continue
            if case not in ("none", "editor"):
                sys.exit(f"unknown case {case}")
            editor = case == "editor"
            for run in range(args.repeat):
                # A fresh home for every run: default settings, no editor-size file.
                home = tempfile.mkdtemp(dir=scratch)
                ours = run_probe(probe, kelmora, args, display, home, editor, args.size, clicks, sample if editor else None)
                size = args.size or (f"{ours['editor_width']}x{ours['editor_height']}" if editor else None)
                home = tempfile.mkdtemp(dir=scratch)
                theirs = run_probe(probe, reference, args, display, home, editor, size, [], None)
                title = ("editor open" if editor else "no editor") + (f", run {run + 1}" if args.repeat > 1 else "")
                summary = print_case(title, ours, theirs)
                figures["cases"].append({"case": case, "kelmora": ours, "reference": theirs, **summary})
        print(f"\nload average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    finally:
        display.close()
        shutil.rmtree(scratch, ignore_errors=True)

    if args.json:
        with open(args.json, "w") as f:
            json.dump(figures, f, indent=2)


if __name__ == "__main__":
    main()

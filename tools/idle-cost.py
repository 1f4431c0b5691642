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

Usage (from the source tree, after a normal configure of build/):
    tools/idle-cost.py                         # both cases, 20 s each, table on stdout
    tools/idle-cost.py --cases editor --seconds 30
    tools/idle-cost.py --cases editor --page MODULATION     # a control page first
    tools/idle-cost.py --cases editor --click 1252,248      # any click, in RELAXED design pixels
    tools/idle-cost.py --cases editor --disco --size 1280x940
    tools/idle-cost.py --json figures.json     # also write every figure as JSON

Options:
    --build-dir DIR   the CMake build folder (default: build); the script turns on
                      KELMORA_BUILD_IDLE_PROBE there and builds the three targets it
                      needs unless --no-build is given
    --cases LIST      comma-separated: none, editor (default: both)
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

The figures depend on what else the machine runs: the load average is printed
with them. Goals of an idle instance against the reference: without an editor at
most 150 wake-ups a second and under 1 % of a core more; with the editor open
under 2 % of a core more.
"""

import argparse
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


class Display:
    def __init__(self, given):
        self.process = None
        if given:
            self.name = given
            return
        for n in range(90, 140):
            if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
                self.name = f":{n}"
                self.process = subprocess.Popen(["Xvfb", self.name, "-screen", "0", "1920x1200x24", "-nolisten", "tcp"],
                                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(1.0)
                return
        sys.exit("no free display number for Xvfb")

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
    body = []
    for line in process.stdout:
        text = line.strip()
        if text == "measure-start" and display.process:
            server_start = cpu_seconds(display.process.pid)
        elif text == "measure-end" and display.process:
            server_end = cpu_seconds(display.process.pid)
        else:
            body.append(line)
    error = process.stderr.read()
    if process.wait() != 0:
        sys.exit(f"probe failed ({' '.join(cmd)}):\n{error}")
    result = json.loads("".join(body))
    if server_start is not None and server_end is not None:
        result["display_cpu_percent"] = 100.0 * (server_end - server_start) / result["seconds"]
    return result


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
    if "display_cpu_percent" in ours and "display_cpu_percent" in reference:
        print(f"display server cpu%: Kelmora {ours['display_cpu_percent']:.2f}, reference {reference['display_cpu_percent']:.2f}")
    cpu = ours["cpu_percent"] - reference["cpu_percent"]
    wake = ours["wakeups_per_s"] - reference["wakeups_per_s"]
    print(f"Kelmora more than the reference: {cpu:+.2f} % of a core, {wake:+.1f} wake-ups/s")
    return {"cpu_percent_more": cpu, "wakeups_per_s_more": wake}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    parser.add_argument("--no-build", action="store_true")
    parser.add_argument("--cases", default="none,editor")
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--settle", type=float, default=5.0)
    parser.add_argument("--size")
    parser.add_argument("--page", choices=[p for p in PLACES if p != "CLEAR"])
    parser.add_argument("--click", action="append", default=[])
    parser.add_argument("--disco", action="store_true")
    parser.add_argument("--sample")
    parser.add_argument("--display")
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--no-audio", action="store_true")
    parser.add_argument("--json")
    args = parser.parse_args()

    build_dir = os.path.abspath(args.build_dir)
    if not args.no_build:
        build(build_dir)
    probe = find(build_dir, "tests/idle/KelmoraIdleProbe_artefacts/Release/KelmoraIdleProbe")
    kelmora = find(build_dir, "Kelmora_artefacts/Release/VST3/Kelmora.vst3")
    reference = find(build_dir, "tests/idle/KelmoraIdleReference_artefacts/Release/VST3/KelmoraIdleReference.vst3")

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
        for case in [c.strip() for c in args.cases.split(",") if c.strip()]:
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

#!/usr/bin/python3
"""Where the time from exec to the first paint goes, for the panel and for the bare windows it
is measured against: each program runs under the first-paint shim on the benchmarks' X session
while uprobes on its own functions and on Qt's (perf probe) stamp the entry and return of each
step with the monotonic clock, as the shim stamps the first paint. Nothing in the program is
changed or asked for help; a probe costs a few microseconds.

usage: startup_profile.py --build DIR [--runs N]      (as root: uprobes need it)

Prints a Markdown table of the median of each step over N runs (default 15), a column per
program. bench.py runs it as its step "startup".
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(ROOT, "tests"))
from harness.panel import TWO_SIM_BOARDS  # noqa: E402
from harness.session import Session  # noqa: E402

LIBS = "/lib/x86_64-linux-gnu"
GROUP = "kesto_startup"
TRACING = "/sys/kernel/tracing"

# (event, binary: "program" or a library, symbol): each is probed at entry and at return.
PROBES = [
    ("main", "program", "main"),
    ("qapplication", f"{LIBS}/libQt6Widgets.so.6", "_ZN12QApplicationC1ERiPPci"),
    ("exec", f"{LIBS}/libQt6Widgets.so.6", "_ZN12QApplication4execEv"),
    ("populate", f"{LIBS}/libQt6Gui.so.6", "_ZN19QFontconfigDatabase20populateFontDatabaseEv"),
    ("appfont", f"{LIBS}/libQt6Gui.so.6", "_ZN13QFontDatabase18addApplicationFontERK7QString"),
    ("icon", f"{LIBS}/libQt6Gui.so.6",
     "_ZN7QPixmapC1ERK7QStringPKc6QFlagsIN2Qt19ImageConversionFlagEE"),
    ("iconread", f"{LIBS}/libQt6Gui.so.6", "_ZN12QImageReader4readEv"),
    ("initialize", "program", "_ZN12TApplication10InitializeEv"),
    ("initform", "program", "_ZN12TApplication8InitFormEP5TForm"),
    ("readform", "program", "_Z8ReadFormP5TFormRK10QByteArray"),
    ("resolvefont", "program", "_Z11ResolveFontRK7QStringi9FontStyled"),
    ("screenreader", "program", "_Z20NameForScreenReadersP6TForm1"),
    ("formcreate", "program", "_ZN6TForm110FormCreateEP7TObject"),
    ("run", "program", "_ZN12TApplication3RunEv"),
]
CREATE = re.compile(r"^_ZN12_GLOBAL__N_16CreateI\w+EEP10TComponentS3_$")  # one per class


def merged(spans_):
    """The union of (start, end) intervals, as disjoint intervals."""
    out = []
    for s, e in sorted(spans_):
        if out and s <= out[-1][1]:
            out[-1] = (out[-1][0], max(out[-1][1], e))
        else:
            out.append((s, e))
    return out


def perf(*argv, check=True):
    done = subprocess.run(["perf", *argv], capture_output=True, text=True)
    if check and done.returncode != 0:
        sys.exit(f"perf {' '.join(argv)} failed: {done.stderr.strip()}")
    return done.stdout


def symbols(binary, dynamic=False):
    """{symbol: address} of the functions `binary` defines (its dynamic ones: a library's)."""
    argv = ["nm", "--defined-only"] + (["-D"] if dynamic else []) + [binary]
    out = subprocess.run(argv, capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        words = line.split()
        if len(words) == 3 and words[1] in "Tt":
            found[words[2].split("@")[0]] = "0x" + words[0].lstrip("0")
    return found


class Probes:
    """The uprobes for one program, removed again when leaving."""

    def __init__(self, program):
        self.program = program

    def __enter__(self):
        have = symbols(self.program)
        self.count = 0
        try:
            # By address: Debian's libraries have only their dynamic symbols, and perf finds a
            # mangled name of the program's by its demangled form only.
            for event, binary, symbol in PROBES:
                if binary == "program":
                    if symbol in have:  # the bare windows have no form
                        self.add(event, self.program, have[symbol])
                else:
                    self.add(event, binary, symbols(binary, dynamic=True)[symbol])
            for symbol in sorted(s for s in have if CREATE.match(s)):
                self.add(f"create{self.count}", self.program, have[symbol])
        except BaseException:
            self.__exit__()
            raise
        return self

    def add(self, name, binary, where):
        for suffix in ("", "%return"):  # perf names the second NAME__return
            perf("probe", "-q", "-x", binary, "-a", f"{GROUP}:{name}={where}{suffix}")
        self.count += 1

    def __exit__(self, *exc):
        perf("probe", "-q", "-d", f"{GROUP}:*", check=False)


def trace(path, value=None):
    """Reads or writes a file of the kernel's tracing folder."""
    path = os.path.join(TRACING, path)
    if value is None:
        with open(path) as f:
            return f.read()
    with open(path, "w") as f:
        f.write(value)
    return None


class Tracing:
    """The probes' events recorded in the kernel's trace buffer, stamped with the monotonic
    clock (the shim's and this script's), for as long as it is entered. The kernel writes them
    itself, so no recorder runs beside the program."""

    def __enter__(self):
        self.clock = re.search(r"\[(\w+)\]", trace("trace_clock")).group(1)
        trace("trace_clock", "mono")
        for events in (GROUP, "sched/sched_process_exec"):
            trace(f"events/{events}/enable", "1")
        return self

    def __exit__(self, *exc):
        for events in (GROUP, "sched/sched_process_exec"):
            trace(f"events/{events}/enable", "0")
        trace("trace", "")
        trace("trace_clock", self.clock)


def run_once(argv, env, shim, tmp):
    """One start to the first paint; returns {event: [t_ns]} of the program's process, with
    "spawn", "exec_program" and "paint" added."""
    paint = os.path.join(tmp, "paint")
    if os.path.exists(paint):
        os.unlink(paint)
    trace("trace", "")
    env = dict(env, LD_PRELOAD=shim, FIRST_PAINT_OUT=paint)
    spawn = time.monotonic_ns()
    proc = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=60)
    if proc.returncode != 0 or not os.path.exists(paint):
        sys.exit(f"{argv[0]} did not reach its first paint (exit {proc.returncode})")
    with open(paint) as f:
        painted = int(f.read().split()[0])
    stamps = {"spawn": [spawn], "paint": [painted]}
    pid = None
    # "  comm-PID  [CPU] FLAGS  SECONDS: EVENT: ..."
    line_re = re.compile(r"-(\d+)\s+\[\d+\]\s+\S+\s+(\d+)\.(\d+):\s+(\w+):(.*)")
    for line in trace("trace").splitlines():
        m = line_re.search(line)
        if not m:
            continue
        event, rest = m.group(4), m.group(5)
        if event == "sched_process_exec":
            if f"filename={argv[0]} " in rest + " ":
                pid, event = int(m.group(1)), "exec_program"
            else:
                continue
        if pid is None or int(m.group(1)) != pid:
            continue
        t = int(m.group(2)) * 1_000_000_000 + int(m.group(3).ljust(9, "0"))
        stamps.setdefault(event.replace("__return", "_ret"), []).append(t)
    return stamps


def spans(stamps, name):
    """(start, end) of the outermost calls of `name`, in order (a probe pair per call)."""
    enters = sorted((t, 1) for t in stamps.get(name, []))
    leaves = sorted((t, -1) for t in stamps.get(name + "_ret", []))
    out, depth, start = [], 0, None
    for t, step in sorted(enters + leaves):
        if step == 1 and depth == 0:
            start = t
        depth = max(depth + step, 0)
        if step == -1 and depth == 0 and start is not None:
            out.append((start, t))
            start = None
    return out


def minus(spans_, cut):
    """`spans_` with the time of `cut` taken out."""
    out = []
    for s, e in merged(spans_):
        for cs, ce in merged(cut):
            if ce <= s or cs >= e:
                continue
            if cs > s:
                out.append((s, cs))
            s = max(s, ce)
            if s >= e:
                break
        if s < e:
            out.append((s, e))
    return out


def within(inner, outer):
    return sum(max(0, min(e, oe) - max(s, os_)) for s, e in inner for os_, oe in outer)


def first(stamps, name):
    return min(stamps[name])


def steps(stamps):
    """The steps of one run, in ms: (label, ms)."""
    ms = 1e6
    qapp = spans(stamps, "qapplication")
    out = [("loader, libraries, static initialisers (exec to main)",
            (first(stamps, "main") - first(stamps, "exec_program")) / ms),
           ("QApplication (platform plugin, X connection, input context)",
            sum(e - s for s, e in qapp) / ms)]
    fonts_db = spans(stamps, "populate")
    appfont = spans(stamps, "appfont")
    form = spans(stamps, "readform")
    if form:
        init = spans(stamps, "initialize")
        icon = merged(spans(stamps, "icon") + spans(stamps, "iconread"))
        out.append(("window icon (read as XPM)", within(icon, init) / ms))
        font_calls = spans(stamps, "resolvefont")
        creates = []
        for name in {k[:-4] for k in stamps if k.startswith("create") and k.endswith("_ret")}:
            creates += spans(stamps, name)
        # Each moment of the read goes to the innermost of: the font database, another font
        # call, a widget's constructor, the rest.
        database = merged(fonts_db + appfont)
        fonts = minus(font_calls, database)
        widgets = minus(creates, database + fonts)
        total = sum(e - s for s, e in form)
        out += [("font database (fontconfig) and the bitmap face from its file",
                 within(database, form) / ms),
                ("layout read: fonts resolved, apart from the above", within(fonts, form) / ms),
                ("layout read: creating the widgets (font database aside)",
                 within(widgets, form) / ms),
                ("layout read: parsing and setting properties (palettes, geometry, texts)",
                 (total - within(database + fonts + widgets, form)) / ms),
                ("names for screen readers",
                 sum(e - s for s, e in spans(stamps, "screenreader")) / ms),
                ("OnCreate: the driver opened, lists read",
                 sum(e - s for s, e in spans(stamps, "formcreate")) / ms)]
        start_show = first(stamps, "run")
    else:
        start_show = qapp[-1][1]
    exec_at = first(stamps, "exec")
    show = [(start_show, exec_at)]
    out += [("creating and showing the window: polish, layout, native window, map",
             (exec_at - start_show) / ms),
            ("  of which the font database and the bitmap face from its file",
             within(merged(fonts_db + appfont), show) / ms),
            ("event loop to the first paint on screen", (first(stamps, "paint") - exec_at) / ms)]
    total = (first(stamps, "paint") - first(stamps, "exec_program")) / ms
    counted = sum(value for label, value in out if not label.startswith(" "))
    return out + [("between the steps above", total - counted), ("exec to first paint", total)]


def unavailable():
    """Why no profile can be taken here, or None."""
    if os.geteuid() != 0:
        return "its uprobes need root"
    if not shutil.which("perf"):
        return "no perf (linux-perf)"
    if not os.path.exists(os.path.join(TRACING, "uprobe_events")):
        return f"no {TRACING} (mount -t tracefs nodev {TRACING})"
    return None


def profile(build, runs):
    """{program: [(step, median ms)]} over `runs` starts of each program in `build`."""
    build = os.path.abspath(build)
    shim = os.path.join(build, "bench", "first_paint.so")
    bare = os.path.join(build, "bench", "bench-bare-window")
    programs = {"the panel": [os.path.join(build, "app", "kesto-dio-demo")],
                "bare window with text in the panel's two faces": [bare, "--text"],
                "bare window": [bare]}
    results = {}
    with Session("startup-profile") as session, tempfile.TemporaryDirectory() as tmp:
        env = session.env({"KESTO_CONFIG": session.write_config(TWO_SIM_BOARDS)})
        for key, argv in programs.items():
            with Probes(argv[0]), Tracing():
                done = [steps(run_once(argv, env, shim, tmp))
                        for _ in range(runs + 2)][2:]  # two to warm the caches
            results[key] = [(label, statistics.median(r[i][1] for r in done))
                            for i, (label, _) in enumerate(done[0])]
    return results


def table(results, runs):
    """The steps as one Markdown table, a column per program."""
    columns = list(results)
    labels = []
    for rows in results.values():
        labels += [label for label, _ in rows if label not in labels]
    out = [f"| step (median of {runs}, ms) | " + " | ".join(columns) + " |",
           "|---|" + "---|" * len(columns)]
    for label in labels:
        cells = []
        for key in columns:
            value = dict(results[key]).get(label)
            cells.append("-" if value is None else f"{value:.1f}")
        out.append(f"| {label} | " + " | ".join(cells) + " |")
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=15)
    opts = parser.parse_args()
    why = unavailable()
    if why:
        sys.exit(f"startup_profile.py: no profile: {why}")
    print(table(profile(opts.build, opts.runs), opts.runs))


if __name__ == "__main__":
    main()

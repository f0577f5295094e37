#!/usr/bin/env python3
"""Measures the standalone program with an idle page, on the X display it is given.

    idle-bench.py <runs> <idle seconds> <folder> [<folder> ...]

Each folder holds a build's program, its kestrune-webview and WebApp/. With several folders
the runs take turns (a, b, a, b, ...), so that a busy machine weighs on each alike.

Each folder gets one unmeasured launch first, which fills the browser's caches as a user's
are; every run starts the program afresh in a scratch profile and takes:
  - launch to page pixels: from starting the program until the page's colour shows at the
    centre of its window on the screen;
  - idle CPU: user plus system time (/proc/<pid>/stat) of every process below the program,
    by kind, over a whole number of diagnostic periods of the page poll. The plug-in log's
    "DIAG[n]" lines carry the process's poll count, so the window's two ends are known in
    polls as well as in time, and the tree's CPU time divided by the polls is what one tick's
    round trip costs, summed over the processes (the tree's small background included);
  - wake-ups per tick: the voluntary context switches of all the tree's threads in that window per
    poll, by kind, which, unlike CPU time, hardly depend on how busy the machine is;
  - memory: the tree's RSS and PSS (/proc/<pid>/smaps_rollup) at the end of that window.
Then min / median / max over the runs. The machine's available memory is shown as well: when
it runs low, WebKit's memory pressure monitor has its web processes free memory over and over,
which costs CPU time whatever the page does.
"""
import ctypes
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time

PAGE_COLOUR = (40, 150, 210)  # bench/idle-page/index.html
DIAGNOSTIC_PERIOD = 90        # polls between two diagnostic scripts
TICK_SECONDS = 0.033
KINDS = [("Kestrune-Beta-1", "program"), ("kestrune-webvie", "webview program"),
         ("WebKitWebProces", "web process"), ("WebKitNetworkP", "network process")]


def kind_of(command):
    for prefix, kind in KINDS:
        if command.startswith(prefix):
            return kind
    return "other"


# --- /proc ---------------------------------------------------------------------------------

def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def descendants(pid):
    found = []
    for task in os.listdir(f"/proc/{pid}/task") if os.path.isdir(f"/proc/{pid}/task") else []:
        for child in read(f"/proc/{pid}/task/{task}/children").split():
            found.append(int(child))
            found.extend(descendants(int(child)))
    return found


def cpu_seconds(pid):
    fields = read(f"/proc/{pid}/stat").rpartition(")")[2].split()
    if len(fields) < 13:
        return None
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wake_ups(pid):
    """Voluntary context switches of the process's live threads: how often they slept and were woken."""
    count = 0
    for task in os.listdir(f"/proc/{pid}/task") if os.path.isdir(f"/proc/{pid}/task") else []:
        for line in read(f"/proc/{pid}/task/{task}/status").splitlines():
            if line.startswith("voluntary_ctxt_switches:"):
                count += int(line.split(":")[1])
    return count


def memory_kib(pid):
    values = {}
    for line in read(f"/proc/{pid}/smaps_rollup").splitlines():
        name, _, rest = line.partition(":")
        if name in ("Rss", "Pss"):
            values[name] = int(rest.split()[0])
    return values.get("Rss", 0), values.get("Pss", 0)


def memory_available_percent():
    """The machine's available memory, in percent of all."""
    values = {}
    for line in read("/proc/meminfo").splitlines():
        name, _, rest = line.partition(":")
        values[name] = int(rest.split()[0]) if rest.split() else 0
    return 100.0 * values.get("MemAvailable", 0) / max(1, values.get("MemTotal", 1))


def web_view_programs(home):
    """The web view program leaves the process that starts it: it is the one with this run's HOME."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and kind_of(read(f"/proc/{entry}/comm").strip()) == "webview program":
            try:
                with open(f"/proc/{entry}/environ", "rb") as environ:
                    if f"HOME={home}".encode() in environ.read().split(b"\0"):
                        found.append(int(entry))
            except OSError:
                pass
    return found


def tree(root, home):
    """The program, the web view program of its run, and every process below them."""
    roots = [root] + web_view_programs(home)
    return roots + [pid for r in roots for pid in descendants(r)]


def tree_sample(root, home):
    """pid -> (kind, CPU seconds, wake-ups) for the program's tree."""
    sample = {}
    for pid in tree(root, home):
        seconds = cpu_seconds(pid)
        if seconds is not None:
            sample[pid] = (kind_of(read(f"/proc/{pid}/comm").strip()), seconds, wake_ups(pid))
    return sample


# --- the screen ----------------------------------------------------------------------------

class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class Screen:
    IS_VIEWABLE = 2
    Z_PIXMAP = 2

    def __init__(self):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                      ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                      ctypes.POINTER(ctypes.c_uint)]
        self.x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
        self.x.XGetImage.restype = ctypes.c_void_p
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XGetPixel.restype = ctypes.c_ulong
        self.x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        self.x.XDestroyImage.argtypes = [ctypes.c_void_p]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        # A window may go between listing it and asking about it; Xlib would end the program.
        self.ignore_errors = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, event: 0)
        self.x.XSetErrorHandler(self.ignore_errors)
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            sys.exit("idle-bench: no X display")
        self.root = self.x.XDefaultRootWindow(self.display)

    def window_centres(self, min_width, min_height):
        """Centres of the shown top-level windows of at least that size (no window manager)."""
        root, parent, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_uint()
        children = ctypes.POINTER(ctypes.c_ulong)()
        if not self.x.XQueryTree(self.display, self.root, ctypes.byref(root), ctypes.byref(parent),
                                 ctypes.byref(children), ctypes.byref(count)):
            return []
        centres = []
        for i in range(count.value):
            attributes = XWindowAttributes()
            if (self.x.XGetWindowAttributes(self.display, children[i], ctypes.byref(attributes))
                    and attributes.map_state == self.IS_VIEWABLE
                    and attributes.width >= min_width and attributes.height >= min_height):
                centres.append((attributes.x + attributes.width // 2, attributes.y + attributes.height // 2))
        if children:
            self.x.XFree(children)
        return centres

    def pixel(self, x, y):
        image = self.x.XGetImage(self.display, self.root, x, y, 1, 1, 0xFFFFFFFF, self.Z_PIXMAP)
        if not image:
            return None
        value = self.x.XGetPixel(image, 0, 0)
        self.x.XDestroyImage(image)
        return (value >> 16) & 255, (value >> 8) & 255, value & 255


def shows_page(screen):
    for x, y in screen.window_centres(1296, 810):
        colour = screen.pixel(x, y)
        if colour is not None and all(abs(a - b) <= 2 for a, b in zip(colour, PAGE_COLOUR)):
            return True
    return False


# --- one run -------------------------------------------------------------------------------

def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.005)
    raise RuntimeError(f"no {what} within {seconds} s")


class PluginLog:
    def __init__(self, path):
        self.path, self.offset, self.partial = path, 0, ""
        self.poll_count = 0

    def latest_poll_count(self):
        """The poll count of the newest "DIAG[n]" line."""
        try:
            with open(self.path, errors="replace") as f:
                f.seek(self.offset)
                text = f.read()
                self.offset = f.tell()
        except OSError:
            return self.poll_count
        lines = (self.partial + text).split("\n")
        self.partial = lines.pop()
        for line in lines:
            found = re.match(r"DIAG\[(\d+)\]", line)
            if found:
                self.poll_count = int(found.group(1))
        return self.poll_count


def end_tree(pid, home):
    # The web view program ends by itself once the program's window is gone.
    processes = tree(pid, home)
    os.kill(pid, signal.SIGTERM)
    try:
        wait_for(lambda: all(cpu_seconds(p) is None or read(f"/proc/{p}/stat").rpartition(")")[2].split()[0] == "Z"
                             for p in processes), 10, "end after SIGTERM")
    except RuntimeError:
        for p in processes:
            try:
                os.kill(p, signal.SIGKILL)
            except OSError:
                pass


def start(app, browser_data):
    """The program in a scratch profile; the browser's data and caches are the folder's own."""
    scratch = tempfile.mkdtemp(prefix="kestrune-idle-")
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(browser_data, "data"),
               XDG_CACHE_HOME=os.path.join(browser_data, "cache"))
    for name, sub in (("HOME", "home"), ("TMPDIR", "tmp"), ("TEMP", "tmp")):
        env[name] = os.path.join(scratch, sub)
        os.makedirs(env[name], exist_ok=True)
    os.makedirs(os.path.join(env["HOME"], "Desktop"), exist_ok=True)
    program = subprocess.Popen([os.path.join(app, "Kestrune-Beta-1.1.4")], env=env, cwd=scratch,
                               stdout=subprocess.DEVNULL, stderr=open(os.path.join(scratch, "stderr.txt"), "w"))
    return program, os.path.join(env["TMPDIR"], "kestrune_plugin_log.txt"), env["HOME"]


def warm_up(app, browser_data, screen):
    program, _, home = start(app, browser_data)
    try:
        wait_for(lambda: shows_page(screen), 120, "page pixels")
    finally:
        end_tree(program.pid, home)
        program.wait()


def one_run(app, browser_data, screen, idle_seconds):
    started = time.monotonic()
    program, log_path, home = start(app, browser_data)
    log = PluginLog(log_path)
    try:
        wait_for(lambda: shows_page(screen), 120, "page pixels")
        page_seconds = time.monotonic() - started

        # The first window of a process starts polling after about 10 s; one diagnostic period
        # more lets the page's start-up work settle before the window opens.
        first = wait_for(log.latest_poll_count, 90, "first diagnostic")
        begin_count = wait_for(lambda: log.latest_poll_count() >= first + DIAGNOSTIC_PERIOD and log.poll_count, 30,
                               "second diagnostic")
        begin, begin_time = tree_sample(program.pid, home), time.monotonic()
        periods = max(1, round(idle_seconds / TICK_SECONDS / DIAGNOSTIC_PERIOD))
        end_count = wait_for(lambda: log.latest_poll_count() >= begin_count + periods * DIAGNOSTIC_PERIOD
                             and log.poll_count, idle_seconds * 4 + 30, "end of the idle window")
        end, end_time = tree_sample(program.pid, home), time.monotonic()
        available = memory_available_percent()
        memory = [memory_kib(pid) for pid in end]
    finally:
        end_tree(program.pid, home)
        program.wait()

    lost = [pid for pid in begin if pid not in end]
    if lost:
        print(f"  (processes {lost} ended inside the window; their time is not counted)")
    wall = end_time - begin_time
    polls = end_count - begin_count
    by_kind, wakes_by_kind = {}, {}
    for pid, (kind, seconds, wakes) in end.items():
        _, seconds_before, wakes_before = begin.get(pid, (kind, 0.0, 0))
        by_kind[kind] = by_kind.get(kind, 0.0) + seconds - seconds_before
        wakes_by_kind[kind] = wakes_by_kind.get(kind, 0) + wakes - wakes_before
    tree_seconds = sum(by_kind.values())
    return {
        "tree CPU %": 100 * tree_seconds / wall,
        **{f"  {kind} %": 100 * seconds / wall for kind, seconds in sorted(by_kind.items())},
        "CPU per tick, us": 1e6 * tree_seconds / polls,
        "wake-ups per tick": sum(wakes_by_kind.values()) / polls,
        **{f"  {kind} wake-ups": wakes / polls for kind, wakes in sorted(wakes_by_kind.items())},
        "ticks per second": polls / wall,
        "tree RSS, MiB": sum(rss for rss, _ in memory) / 1024,
        "tree PSS, MiB": sum(pss for _, pss in memory) / 1024,
        "launch to page pixels, s": page_seconds,
        "machine memory available, %": available,
    }


def main():
    runs, idle_seconds, apps = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3:]
    screen = Screen()
    browser_data = {app: tempfile.mkdtemp(prefix="kestrune-idle-browser-") for app in apps}
    for app in apps:
        warm_up(app, browser_data[app], screen)

    results = {app: [] for app in apps}
    loads = []
    for run in range(runs):
        for app in apps:
            loads.append(os.getloadavg()[0])
            result = one_run(app, browser_data[app], screen, idle_seconds)
            results[app].append(result)
            print(f"{app} run {run + 1}: " + ", ".join(f"{name.strip()} {value:.2f}" for name, value in result.items()),
                  flush=True)

    for app in apps:
        names = []
        for result in results[app]:
            names += [name for name in result if name not in names]
        print(f"\n{app}: {runs} runs, load {min(loads):.1f} to {max(loads):.1f}")
        print(f"{'':34}{'min':>10}{'median':>10}{'max':>10}")
        for name in names:
            values = [result.get(name, 0.0) for result in results[app]]
            print(f"{name:34}{min(values):10.2f}{statistics.median(values):10.2f}{max(values):10.2f}")


if __name__ == "__main__":
    main()

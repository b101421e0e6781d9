#!/usr/bin/env python3
"""Puts every file of the application and its libraries through g++'s front end alone.

    files-alone-with-gcc.py <compile_commands.json> <source folder> <work folder> [--jobs N]

Each file is compiled by itself (-fsyntax-only, its own compile line: warnings as errors,
no batch, no precompiled header of the build's), so that none leans on what another file
of its batch included, defined or opened. Two things make it cheaper without changing what
is checked:

- Files whose first line of code includes the same header with the same compile line
  (the `+Subject.cpp` files of one family) share one precompiled copy of that header. g++
  uses a precompiled header only in place of the first include of the file, where it
  stands for exactly that header's text, so each file still sees only what it includes
  itself. The copy is made from that one include, so making it compiles the header alone
  as well. A file that fails with the copy is compiled again without it, and only that
  verdict counts.
- g++ collects its garbage far less often (a larger heap before the first collection):
  a quarter to a third of a heavy file's time, for about a third more memory.

Prints a progress line every 60 s (what it is doing, how many files are done), and on a
failure each failing file with the head of its errors. Exits 0 when every file compiles,
1 when one does not, 2 when the commands cannot be read.
"""
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import threading
import time

# Families smaller than this compile faster without a shared copy: making one costs
# about three compiles of its header.
GROUP_AT_LEAST = 4
GC_PARAMS = ["--param", "ggc-min-expand=1000", "--param", "ggc-min-heapsize=2097152"]
FIRST_INCLUDE = re.compile(r'\s*#\s*include\s*"([^"]+)"')


def first_include(path):
    """The header named by the file's first line of code, when that line is an include."""
    in_comment = False
    with open(path, encoding="utf-8", errors="replace") as source:
        for line in source:
            text = line
            if in_comment:
                if "*/" not in text:
                    continue
                text = text.split("*/", 1)[1]
                in_comment = False
            text = text.strip()
            while text.startswith("/*"):
                if "*/" not in text:
                    in_comment = True
                    text = ""
                    break
                text = text.split("*/", 1)[1].strip()
            if not text or text.startswith("//"):
                continue
            match = FIRST_INCLUDE.match(text)
            return match.group(1) if match else None
    return None


def compile_line(entry, source_root):
    """The entry's compile line with -fsyntax-only in place of its outputs, or None."""
    path = os.path.realpath(entry["file"])
    if not path.startswith(source_root + "/") or "_autogen" in path:
        return None
    if not os.path.relpath(path, source_root).startswith(("Sources/", "CameraExtension/")):
        return None
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    kept, skip = [], False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg in ("-c", "-MD", "-MMD"):
            continue
        kept.append(arg)
    while kept and not kept[0].endswith(("g++", "gcc", "c++")):
        kept.pop(0)  # a launcher (ccache)
    source_at = [i for i, a in enumerate(kept) if os.path.realpath(os.path.join(entry["directory"], a)) == path]
    if not kept or not source_at:
        return None
    options = kept[1:source_at[-1]] + kept[source_at[-1] + 1:]
    return {"file": path, "directory": entry["directory"], "compiler": kept[0], "options": options}


def run(command, directory, log):
    with open(log, "wb") as out:
        return subprocess.run(command, cwd=directory, stdout=out, stderr=subprocess.STDOUT).returncode


class Progress:
    def __init__(self, total):
        self.total = total
        self.done = 0
        self.doing = "starting"
        self.lock = threading.Lock()
        self.began = time.monotonic()

    def finished(self, count=1):
        with self.lock:
            self.done += count

    def line(self):
        with self.lock:
            return (f"files-alone: {self.done} of {self.total} files done after "
                    f"{time.monotonic() - self.began:.0f} s; {self.doing}")


def main(argv):
    jobs = os.cpu_count() or 1
    if "--jobs" in argv:
        at = argv.index("--jobs")
        jobs = max(1, int(argv[at + 1]))
        del argv[at:at + 2]
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    commands_path, source_root, work = argv
    source_root = os.path.realpath(source_root)
    try:
        entries = json.load(open(commands_path))
    except (OSError, ValueError) as error:
        print(f"files-alone: cannot read {commands_path}: {error}", file=sys.stderr)
        return 2
    units = [u for u in (compile_line(e, source_root) for e in entries) if u]
    logs = os.path.join(work, "out")
    shared = os.path.join(work, "shared-headers")
    os.makedirs(logs, exist_ok=True)

    # One group a (first header, compile line, folder); the rest alone.
    groups = {}
    for unit in units:
        header = first_include(unit["file"])
        # A header found beside the file itself is read from there before any -I folder,
        # so no shared copy can stand in for it.
        if header and os.path.exists(os.path.join(os.path.dirname(unit["file"]), header)):
            header = None
        key = (header, unit["compiler"], tuple(unit["options"]), unit["directory"]) if header else None
        groups.setdefault(key, []).append(unit)
    tasks = []
    for key, members in groups.items():
        if key is None or len(members) < GROUP_AT_LEAST:
            tasks.extend([[m] for m in members])
        else:
            tasks.append(members)
    # The long tasks first, so the last minutes are not one family compiled alone.
    tasks.sort(key=len, reverse=True)

    progress = Progress(len(units))
    failed = []
    failed_lock = threading.Lock()
    counter = iter(range(1, 1 << 30))
    counter_lock = threading.Lock()

    def number():
        with counter_lock:
            return next(counter)

    def alone(unit, copy_folder=None):
        n = number()
        log = os.path.join(logs, f"{n}.log")
        command = [unit["compiler"]]
        if copy_folder:
            command += ["-I" + copy_folder, "-Winvalid-pch"]
        command += unit["options"] + GC_PARAMS + [unit["file"], "-fsyntax-only"]
        status = run(command, unit["directory"], log)
        if status != 0 and copy_folder:
            return alone(unit)
        if status != 0:
            with failed_lock:
                failed.append((unit["file"], log))
        progress.finished()

    def task(members):
        if len(members) == 1:
            alone(members[0])
            return
        first = members[0]
        header = first_include(first["file"])
        folder = os.path.join(shared, str(number()))
        include_root = os.path.join(folder, "include")
        os.makedirs(os.path.dirname(os.path.join(include_root, header)), exist_ok=True)
        wrapper = os.path.join(folder, "first-include.hpp")
        with open(wrapper, "w") as out:
            out.write(f'#include "{header}"\n')
        with progress.lock:
            progress.doing = f"last began: the {len(members)} files that begin with {header}"
        made = run([first["compiler"]] + first["options"] + GC_PARAMS +
                   ["-x", "c++-header", wrapper, "-o", os.path.join(include_root, header + ".gch")],
                   first["directory"], os.path.join(folder, "copy.log")) == 0
        for member in members:
            alone(member, include_root if made else None)
        shutil.rmtree(folder, ignore_errors=True)

    stop = threading.Event()

    def report():
        while not stop.wait(60):
            print(progress.line(), flush=True)

    reporter = threading.Thread(target=report, daemon=True)
    reporter.start()
    print(f"files-alone: {len(units)} files, {sum(1 for t in tasks if len(t) > 1)} families sharing "
          f"their first header, {jobs} at once", flush=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for future in [pool.submit(task, t) for t in tasks]:
            future.result()
    stop.set()
    shutil.rmtree(shared, ignore_errors=True)

    if failed:
        for path, log in sorted(failed):
            print(f"--- {os.path.relpath(path, source_root)}")
            with open(log, errors="replace") as text:
                print("".join(text.readlines()[:40]), end="")
        print(f"FAIL: {len(failed)} of {len(units)} files do not compile alone")
        return 1
    if len(units) <= 400:
        print(f"FAIL: only {len(units)} files to compile alone")
        return 1
    print(f"files-alone: all {len(units)} files compiled alone in {time.monotonic() - progress.began:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""Prints every loader no family fuzz target reached: each tryLoad function
of libKload/loaders that ran zero times when each fuzz_kload_family_* target
of a coverage build ran for the given time over a copy of its corpus, with
its dictionary. Prints nothing when every loader was reached.

The build folder is made beforehand with clang, e.g.
  CC=clang CXX=clang++ cmake -S . -B build-cov -DCMAKE_BUILD_TYPE=Debug \\
    -DDESSINOVA_FUZZ=ON -DDESSINOVA_COVERAGE=ON -DDESSINOVA_TESTS=OFF -DDESSINOVA_BENCH=OFF
  cmake --build build-cov --target <the fuzz_kload_family_*_libfuzzer targets>
This script builds nothing.

usage: fuzz-coverage.py BUILD [SECONDS] [FIXTURE_FOLDER]
Environment: FUZZ_COVERAGE_JOBS targets run at once (default 1).
"""
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

FAMILY_PREFIX = "fuzz_kload_family_"


def tool(name):
    """The LLVM tool of that name: unversioned, or the newest versioned one."""
    if shutil.which(name):
        return name
    found = sorted(glob.glob("/usr/bin/%s-[0-9]*" % name), key=lambda p: int(p.rsplit("-", 1)[1]))
    if not found:
        sys.exit("fuzz-coverage: %s not found (Debian's llvm package)" % name)
    return found[-1]


def targets(build):
    """(name, corpus folders, dictionary or None) of each family target."""
    listing = os.path.join(build, "fuzz", "fuzzers.txt")
    out = []
    with open(listing) as f:
        for line in f:
            line = line.strip()
            name, _, rest = line.partition("=")
            if not name.startswith(FAMILY_PREFIX):
                continue
            dirs, _, rest = rest.partition("|")
            dictionary = rest.partition("|")[0]
            out.append((name, [d for d in dirs.split(";") if d], dictionary or None))
    return out


def start(build, name, dirs, dictionary, seconds, fixtures, work):
    """Starts one target on a fresh copy of its corpus; returns its runner."""
    corpus = os.path.join(work, name)
    os.makedirs(corpus)
    for d in dirs + ([fixtures] if fixtures else []):
        if os.path.isdir(d):
            for entry in os.listdir(d):
                p = os.path.join(d, entry)
                if os.path.isfile(p):
                    shutil.copy(p, corpus)
    return Runner(build, name, corpus, dictionary, seconds, work)


class Runner:
    """Runs a target until its time is used, starting it again after a
    crash, so that one faulty input does not end its share of coverage."""

    def __init__(self, build, name, corpus, dictionary, seconds, work):
        self.exe = os.path.join(build, "fuzz", "libfuzzer", name)
        self.name, self.corpus, self.dictionary, self.work = name, corpus, dictionary, work
        self.deadline = time.monotonic() + seconds
        self.crashes = 0
        self.proc = None
        self.launch()

    def launch(self):
        left = int(self.deadline - time.monotonic())
        if left < 1:
            self.proc = None
            return
        env = dict(os.environ)
        env["LLVM_PROFILE_FILE"] = os.path.join(self.work, "profiles", self.name + "-%p-%m.profraw")
        env["ASAN_OPTIONS"] = "detect_leaks=0:quarantine_size_mb=64:allocator_release_to_os_interval_ms=500"
        args = [self.exe, "-max_total_time=%d" % left, "-timeout=10", "-rss_limit_mb=6144", "-malloc_limit_mb=2048",
                "-artifact_prefix=%s/%s-" % (self.work, self.name)]
        if self.dictionary and os.path.getsize(self.dictionary) > 0:
            args.append("-dict=" + self.dictionary)
        args.append(self.corpus)
        self.log = open(os.path.join(self.work, "%s-%d.log" % (self.name, self.crashes)), "w")
        self.proc = subprocess.Popen(args, stdout=self.log, stderr=subprocess.STDOUT, env=env)

    def poll(self):
        """False once the target's time is used."""
        if self.proc is None:
            return False
        status = self.proc.poll()
        if status is None:
            return True
        self.log.close()
        if status != 0:
            self.crashes += 1
            with open(self.log.name, errors="replace") as f:
                why = [l.strip() for l in f if re.search(r"ERROR:|SUMMARY:|beyond the limits", l)]
            print("fuzz-coverage: %s stopped (status %d): %s" % (self.name, status, why[0] if why else "?"),
                  file=sys.stderr)
        self.launch()
        return self.proc is not None


def unreached(build, profdata):
    """tryLoad functions of libKload/loaders that never ran."""
    # The loaders live in libKload, shared or linked into each target.
    libs = sorted(glob.glob(os.path.join(build, "bin", "libKload.so*")), key=len)[:1]
    exes = sorted(p for p in glob.glob(os.path.join(build, "fuzz", "libfuzzer", FAMILY_PREFIX + "*")) if os.access(p, os.X_OK))
    objects = libs + exes
    args = [tool("llvm-cov"), "export", "-skip-expansions", "-instr-profile=" + profdata, objects[0]]
    for o in objects[1:]:
        args += ["-object", o]
    data = json.loads(subprocess.run(args, check=True, stdout=subprocess.PIPE).stdout)
    counts = {}
    for export in data["data"]:
        for fn in export["functions"]:
            name = fn["name"].rsplit(":", 1)[-1]
            files = [f for f in fn["filenames"] if "/libKload/loaders/" in f]
            if not re.match(r"tryLoad\w+$", name) or not files:
                continue
            key = (name, files[0][files[0].rindex("/libKload/") + 1:])
            counts[key] = max(counts.get(key, 0), fn["count"])
    return sorted((k for k, c in counts.items() if c == 0), key=lambda k: (k[1], k[0]))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 60
    fixtures = sys.argv[3] if len(sys.argv) > 3 else None
    jobs = max(1, int(os.environ.get("FUZZ_COVERAGE_JOBS", "1")))
    todo = targets(build)
    if not todo:
        sys.exit("fuzz-coverage: no %s* target in %s/fuzz/fuzzers.txt" % (FAMILY_PREFIX, build))
    work = tempfile.mkdtemp(prefix="fuzz-coverage-")
    try:
        os.makedirs(os.path.join(work, "profiles"))
        running = []
        while todo or running:
            while todo and len(running) < jobs:
                name, dirs, dictionary = todo.pop(0)
                if not os.access(os.path.join(build, "fuzz", "libfuzzer", name), os.X_OK):
                    sys.exit("fuzz-coverage: %s is not built in %s" % (name, build))
                running.append(start(build, name, dirs, dictionary, seconds, fixtures, work))
            time.sleep(0.5)
            running = [r for r in running if r.poll()]
        raws = glob.glob(os.path.join(work, "profiles", "*.profraw"))
        if not raws:
            sys.exit("fuzz-coverage: no profile was written; is %s a coverage build?" % build)
        profdata = os.path.join(work, "merged.profdata")
        subprocess.run([tool("llvm-profdata"), "merge", "-sparse", "-o", profdata] + raws, check=True)
        for name, path in unreached(build, profdata):
            print("%s (%s)" % (name, path))
        # The inputs that stopped a target stay, as libFuzzer leaves them.
        crashes = [c for kind in ("crash", "oom", "timeout", "leak")
                   for c in glob.glob(os.path.join(work, "%s*-%s-*" % (FAMILY_PREFIX, kind)))]
        if crashes:
            keep = os.path.abspath("fuzz-coverage-crashes")
            os.makedirs(keep, exist_ok=True)
            for c in crashes:
                shutil.copy(c, keep)
            print("fuzz-coverage: the inputs that stopped a target are in %s" % keep, file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

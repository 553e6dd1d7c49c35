#!/usr/bin/env python3
"""Runs every test CTest knows of a build tree, each test program in a few
processes side by side (GoogleTest shards) instead of one process per test.

A sanitized test program takes a good part of a second to start, to check
for leaks at its end and to load the game's data its fixtures share: paid
once per test, that was most of the suite's time. Each shard must run every
test CTest lists for its part of the program, or the run fails. Tests that
are not GoogleTest programs run through CTest as before.

  test_programs.py BUILD_DIR [-j JOBS] [--programs REGEX]
  --programs: only the test programs whose path matches, and no other tests
"""
import argparse
import collections
import json
import math
import os
import shutil
import re
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

# Tests per shard: a shard pays its program's start once, and the shards of
# a large program spread it over the cores.
TESTS_PER_SHARD = 24
# A shard still running after this long has a test that hangs.
SHARD_TIMEOUT = 1500


def ctest_tests(build):
    out = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)["tests"]


def gtest_program(test):
    cmd = test.get("command") or []
    if len(cmd) < 2 or not any(a.startswith("--gtest_filter=") for a in cmd[1:]):
        return None
    return cmd[0]


def properties(test):
    return {p["name"]: p["value"] for p in test.get("properties", [])}


def run_shard(program, cwd, index, total, expected, logdir):
    name = os.path.basename(program)
    report = os.path.join(logdir, f"{name}.{index}.json")
    log = os.path.join(logdir, f"{name}.{index}.log")
    env = dict(os.environ, GTEST_TOTAL_SHARDS=str(total), GTEST_SHARD_INDEX=str(index))
    start = time.monotonic()
    with open(log, "w") as out:
        try:
            rc = subprocess.run([program, f"--gtest_output=json:{report}"], cwd=cwd, env=env, stdout=out,
                                stderr=subprocess.STDOUT, timeout=SHARD_TIMEOUT).returncode
        except subprocess.TimeoutExpired:
            # A test that hangs fails its shard instead of holding the run.
            out.write(f"\ntest_programs: shard still running after {SHARD_TIMEOUT} s: stopped\n")
            rc = "timeout"
    seconds = time.monotonic() - start
    ran = None
    try:
        with open(report) as f:
            r = json.load(f)
        ran = r.get("tests", 0) - r.get("disabled", 0)
    except (OSError, ValueError):
        pass
    return name, index, total, rc, ran, expected, log, seconds


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--programs")
    args = ap.parse_args()

    tests = ctest_tests(args.build)
    by_program = collections.defaultdict(list)
    others = []
    for t in tests:
        program = gtest_program(t)
        if program:
            if not args.programs or re.search(args.programs, program):
                by_program[program].append(t)
        elif not args.programs:
            others.append(t["name"])

    logdir = tempfile.mkdtemp(prefix="zq-tests-")
    shards = []
    for program, ts in by_program.items():
        cwds = {properties(t).get("WORKING_DIRECTORY", args.build) for t in ts}
        if len(cwds) != 1:
            sys.exit(f"test_programs: {program}'s tests run in more than one folder")
        enabled = [t for t in ts if properties(t).get("DISABLED") not in ("ON", "TRUE", "1", True)]
        if not enabled:
            continue
        cwd = next(iter(cwds))
        total = max(1, math.ceil(len(enabled) / TESTS_PER_SHARD))
        # GoogleTest deals the tests out in turn: shard i of n runs those at i, i+n, ...
        for i in range(total):
            shards.append((program, cwd, i, total, len(range(i, len(enabled), total))))
    # The largest programs first, so the last shards to end are short ones.
    shards.sort(key=lambda s: -len(by_program[s[0]]))

    failed = []
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        runs = [pool.submit(run_shard, p, cwd, i, n, e, logdir) for p, cwd, i, n, e in shards]
        ctest = None
        if others:
            pattern = "^(" + "|".join(re.sub(r"([][.*+?^$()|\\])", r"\\\1", n) for n in others) + ")$"
            ctest = pool.submit(subprocess.run, ["ctest", "--test-dir", args.build, "--output-on-failure",
                                                 "-R", pattern], capture_output=True, text=True)
        took = []
        for f in runs:
            name, index, total, rc, ran, expected, log, seconds = f.result()
            took.append((seconds, f"{name} {index + 1}/{total}"))
            if rc != 0 or ran != expected:
                failed.append(f"{name} shard {index + 1}/{total}")
                with open(log) as lf:
                    sys.stdout.write(lf.read()[-20000:])
                print(f"test_programs: {name} shard {index + 1}/{total}: exit {rc}, "
                      f"{ran if ran is not None else 'no'} of {expected} tests reported; log {log}")
        if ctest:
            r = ctest.result()
            if r.returncode != 0:
                sys.stdout.write(r.stdout)
                failed.append("the other tests (CTest)")
    count = sum(s[4] for s in shards)
    # Where the suite's time goes: the longest shards bound its end.
    took.sort(reverse=True)
    print("test_programs: longest shards: " + ", ".join(f"{n} {t:.0f} s" for t, n in took[:8]) +
          f"; all shards {sum(t for t, _ in took):.0f} s")
    print(f"test_programs: {count} tests in {len(shards)} shards of {len(by_program)} programs, "
          f"{len(others)} other tests")
    if failed:
        print("test_programs: failed: " + ", ".join(failed))
        return 1
    shutil.rmtree(logdir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

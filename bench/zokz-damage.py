#!/usr/bin/env python3
"""Damages a zokz archive many times and counts how often zokz -d refuses it.

Each case is the archive cut at a random length, or with 1 to 4 bytes changed at random
offsets. A case passes when zokz -d exits with a non-zero status and leaves no file behind
in its scratch directory. Prints the counts; exits 1 when any case passed unrefused.

Usage: bench/zokz-damage.py ZOKZ ARCHIVE [CASES (1000)] [SEED (1)]
The dictionary is found as zokz finds it (ZOK_DICT_DIR, working directory, installed).
"""

import os
import random
import subprocess
import sys
import tempfile


def damaged(archive, rng):
    if rng.random() < 0.3:
        return archive[: rng.randrange(len(archive))], "cut"
    data = bytearray(archive)
    for _ in range(rng.randint(1, 4)):
        at = rng.randrange(len(data))
        data[at] ^= rng.randrange(1, 256)
    return bytes(data), "flipped"


def main():
    zokz, path = sys.argv[1], sys.argv[2]
    cases = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 1)
    archive = open(path, "rb").read()
    counts = {"cut": [0, 0], "flipped": [0, 0]}  # refused, accepted
    env = dict(os.environ)
    if "ZOK_DICT_DIR" not in env:
        env["ZOK_DICT_DIR"] = os.getcwd()
    with tempfile.TemporaryDirectory() as scratch:
        for i in range(cases):
            data, kind = damaged(archive, rng)
            name = os.path.join(scratch, "case.zst")
            with open(name, "wb") as f:
                f.write(data)
            run = subprocess.run([zokz, "-q", "-d", name], env=env, capture_output=True)
            left = sorted(os.listdir(scratch))
            refused = run.returncode != 0 and left == ["case.zst"]
            counts[kind][0 if refused else 1] += 1
            if not refused:
                print(f"case {i} ({kind}) was not refused: status {run.returncode}, files {left}")
            for leftover in left:
                os.remove(os.path.join(scratch, leftover))
    total_refused = sum(c[0] for c in counts.values())
    for kind, (refused, accepted) in counts.items():
        print(f"{kind}: {refused} refused, {accepted} not")
    print(f"{total_refused} of {cases} damaged archives refused, with no file left behind")
    return 0 if total_refused == cases else 1


if __name__ == "__main__":
    sys.exit(main())

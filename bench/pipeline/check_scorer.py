#!/usr/bin/python3
"""Checks score-notes against mir_eval's note transcription scores.

    check_scorer.py SCORE_NOTES [REFERENCE.csv ESTIMATE.csv ...]

Compares the two on seeded random note lists (near-miss onsets and offsets,
octave and semitone errors, repeated notes) and on every pair of files
given. Prints the largest difference; exits 1 when any exceeds 1e-8 (the tool prints 9 decimals).
Needs Debian's python3-mir-eval (scripts/setup-devset).
"""

import csv
import os
import random
import subprocess
import sys
import tempfile

import mir_eval
import numpy as np


def read(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))[1:]
    return [(float(r[0]), float(r[1]), int(r[2])) for r in rows if r]


def write(path, notes):
    with open(path, "w") as f:
        f.write("onset_s,offset_s,midi_pitch\n")
        for on, off, p in notes:
            f.write(f"{on:.6f},{off:.6f},{p}\n")


def reference_scores(ref, est):
    def arrays(notes):
        if not notes:
            return np.zeros((0, 2)), np.zeros(0)
        iv = np.array([[n[0], n[1]] for n in notes])
        hz = np.array([440.0 * 2 ** ((n[2] - 69) / 12) for n in notes])
        return iv, hz

    ri, rp = arrays(ref)
    ei, ep = arrays(est)
    out = []
    for ratio in (None, 0.2):
        p, r, f, _ = mir_eval.transcription.precision_recall_f1_overlap(
            ri, rp, ei, ep, onset_tolerance=0.05, pitch_tolerance=50.0, offset_ratio=ratio,
            offset_min_tolerance=0.05)
        out.append((p, r, f))
    return out


def ours(tool, ref_path, est_path):
    text = subprocess.run([tool, ref_path, est_path], check=True, capture_output=True, text=True).stdout
    out = []
    for line in text.splitlines():
        _, p, r, f, _ = line.split()
        out.append((float(p), float(r), float(f)))
    return out


def random_pair(rng):
    ref = []
    t = 0.0
    for _ in range(rng.randint(1, 60)):
        t += rng.choice([0.03, 0.06, 0.125, 0.25, 0.5])
        length = rng.choice([0.05, 0.1, 0.2, 0.4, 0.8])
        ref.append((t, t + length, rng.randint(23, 60)))
    est = []
    for on, off, p in ref:
        roll = rng.random()
        if roll < 0.15:
            continue  # missed
        pitch = p + rng.choice([0, 0, 0, 0, 12, -12, 1])
        d_on = rng.choice([0.0, 0.01, -0.03, 0.049, 0.05, 0.051, -0.07])
        d_off = rng.choice([0.0, 0.04, -0.05, 0.1, -0.2]) * (off - on) * 3
        est.append((max(0.0, on + d_on), max(on + d_on + 0.01, off + d_off), pitch))
        if roll > 0.9:
            est.append((on + 0.02, off, p))  # a double
    for _ in range(rng.randint(0, 5)):
        on = rng.uniform(0, t + 1)
        est.append((on, on + 0.2, rng.randint(23, 60)))
    est.sort()
    return ref, est


def main():
    if len(sys.argv) < 2 or len(sys.argv) % 2:
        print(__doc__)
        return 2
    tool = sys.argv[1]
    worst = 0.0
    cases = 0
    with tempfile.TemporaryDirectory() as tmp:
        rng = random.Random(20261216)
        pairs = []
        for i in range(300):
            ref, est = random_pair(rng)
            rp, ep = os.path.join(tmp, f"r{i}.csv"), os.path.join(tmp, f"e{i}.csv")
            write(rp, ref)
            write(ep, est)
            pairs.append((rp, ep))
        pairs += list(zip(sys.argv[2::2], sys.argv[3::2]))
        for rp, ep in pairs:
            theirs = reference_scores(read(rp), read(ep))
            mine = ours(tool, rp, ep)
            for a, b in zip(theirs, mine):
                worst = max(worst, *(abs(x - y) for x, y in zip(a, b)))
            cases += 1
    print(f"check_scorer: {cases} note-list pairs, largest difference from mir_eval {worst:.3g}")
    return 0 if worst <= 1e-8 else 1


if __name__ == "__main__":
    sys.exit(main())

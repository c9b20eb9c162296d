#!/usr/bin/env python3
"""SIGTERM ends the program within 2 s whatever it is doing: a four-minute
recording (made here with FFmpeg) opened from the command line goes on to
its transcription; once the bass separation is under way ("Separating bass
· n/m" in the status line), SIGTERM is sent and the program must exit, with
the status of a normal quit (0), within 2 s (stretched by the sanitizer time
scale, and by the load where other work oversubscribes the cores). The document is unsaved by then: a signal does not ask.

    tests/support/xserver.py 1600x1000x24 -- python3 sigterm_check.py <marrowline> <output-dir>
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_shell_check import TIME_SCALE, Shell, fail  # noqa: E402

SONG_SECONDS = 240
EXIT_BOUND_S = 2.0


def make_song(path):
    """A bass line of two notes over a quiet noise bed, stereo, 44.1 kHz."""
    graph = (f"sine=frequency=55:duration={SONG_SECONDS}:sample_rate=44100[a];"
             f"sine=frequency=82.4:duration={SONG_SECONDS}:sample_rate=44100[b];"
             f"anoisesrc=duration={SONG_SECONDS}:sample_rate=44100:amplitude=0.02[n];"
             "[a]volume='0.4*lt(mod(t,1),0.5)':eval=frame[a1];"
             "[b]volume='0.4*gte(mod(t,1),0.5)':eval=frame[b1];"
             "[a1][b1][n]amix=inputs=3:normalize=0,aformat=channel_layouts=stereo")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-filter_complex", graph, "-c:a", "pcm_s16le", path],
                   check=True)


def separating(shell):
    for n in shell.nodes():
        if n["role"] == "Label" and n["label"].startswith("Separating bass \u00b7 "):
            return n["label"]
    return None


def main():
    program, out_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    work = tempfile.mkdtemp(prefix="marrowline-sigterm-")
    try:
        song = os.path.join(work, "four minutes.wav")
        make_song(song)
        shell = Shell(program, out_dir, {}, [song])
        try:
            label = shell.wait_for('"Separating bass" in the status line', lambda: separating(shell),
                                   timeout=300)
            print(f"1. separating: {label}")
            sent = time.monotonic()
            shell.app.send_signal(signal.SIGTERM)
            # The bound holds on a machine with a core to spare; a run among
            # other tests that oversubscribe the cores gets their share back.
            oversubscribed = max(1.0, os.getloadavg()[0] / (os.cpu_count() or 1))
            bound = EXIT_BOUND_S * TIME_SCALE * oversubscribed
            try:
                code = shell.app.wait(timeout=bound)
            except subprocess.TimeoutExpired:
                fail(f"still running {bound:.1f} s after SIGTERM: {shell.output_text()[-4000:]}")
            took = time.monotonic() - sent
            if code != 0:
                fail(f"SIGTERM ended the program with {code}: {shell.output_text()[-8000:]}")
            print(f"2. SIGTERM during the separation: exit 0 after {took:.2f} s (bound {bound:.1f} s)")
        finally:
            shell.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()

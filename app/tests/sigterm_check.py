#!/usr/bin/env python3
"""SIGTERM ends the program within 2 s whatever it is doing, with the status
of a normal quit (0): the bound is stretched by the sanitizer time scale, and
by the load where other work oversubscribes the cores. Each stage is one run
of the program with a recording made here with FFmpeg, opened from the
command line, and the signal sent once the stage shows:

1. the decode of a twenty-minute recording ("Decoding audio file");
2. the separation model's session being built (31 %, after the model was
   verified), in the program whose session takes two minutes to build, as
   nothing can stop that step; the song's folder holds nothing new after;
3. the tempo and harmony step of the twenty-minute recording ("Analyzing
   tempo, key & chords", resources without the separation model, so that the
   step is all that runs);
4. the bass separation of a four-minute song ("Separating bass · n/m").

The documents are unsaved by then: a signal does not ask.

    tests/support/xserver.py 1600x1000x24 -- python3 sigterm_check.py <marrowline> <marrowline_held_session> <output-dir>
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

EXIT_BOUND_S = 2.0


def make_song(path, seconds, codec):
    """A bass line of two notes over a quiet noise bed, stereo, 44.1 kHz."""
    graph = (f"sine=frequency=55:duration={seconds}:sample_rate=44100[a];"
             f"sine=frequency=82.4:duration={seconds}:sample_rate=44100[b];"
             f"anoisesrc=duration={seconds}:sample_rate=44100:amplitude=0.02[n];"
             "[a]volume='0.4*lt(mod(t,1),0.5)':eval=frame[a1];"
             "[b]volume='0.4*gte(mod(t,1),0.5)':eval=frame[b1];"
             "[a1][b1][n]amix=inputs=3:normalize=0,aformat=channel_layouts=stereo")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-filter_complex", graph, "-c:a", codec, path], check=True)


def without_separation_model(work):
    """A resources folder with the pitch models and the runtime only."""
    source = os.path.join(os.environ["MARROWLINE_RESOURCES"], "models")
    models = os.path.join(work, "resources", "models")
    os.makedirs(models)
    for name in ("basic-pitch-onnx", "crepe-onnx", "onnxruntime"):
        os.symlink(os.path.join(source, name), os.path.join(models, name))
    return os.path.dirname(models)


def status_label(shell, prefix):
    for n in shell.nodes():
        if n["role"] == "Label" and n["label"].startswith(prefix):
            return n["label"]
    return None


def progress_between(shell, low, high):
    for n in shell.nodes():
        if n["role"] == "ProgressBar" and "value" in n and low <= float(n["value"]) <= high:
            return f"{float(n['value']):.0f} %"
    return None


def oversubscription():
    """How many times over the cores are taken now: the larger of the
    minute's load average and the threads runnable at this moment."""
    load = os.getloadavg()[0]
    try:
        with open("/proc/loadavg") as f:
            load = max(load, float(f.read().split()[3].split("/")[0]) - 1)
    except (OSError, ValueError, IndexError):
        pass
    return max(1.0, load / (os.cpu_count() or 1))


def quit_during(program, out_dir, song, what, shown, extra_env=None):
    shell = Shell(program, out_dir, extra_env or {}, [song])
    try:
        seen = shell.wait_for(what, lambda: shown(shell), timeout=300)
        print(f"{what}: {seen}")
        sent = time.monotonic()
        shell.app.send_signal(signal.SIGTERM)
        # The bound holds on a machine with a core to spare; a run among
        # other tests that oversubscribe the cores gets their share back,
        # judged while it waits (the minute's load average lags a burst).
        bound = 0.0
        while True:
            bound = max(bound, EXIT_BOUND_S * TIME_SCALE * oversubscription())
            try:
                code = shell.app.wait(timeout=0.1)
                break
            except subprocess.TimeoutExpired:
                if time.monotonic() - sent > bound:
                    fail(f"still running {bound:.1f} s after SIGTERM during {what}: {shell.output_text()[-4000:]}")
        took = time.monotonic() - sent
        if code != 0:
            fail(f"SIGTERM during {what} ended the program with {code}: {shell.output_text()[-8000:]}")
        print(f"  SIGTERM: exit 0 after {took:.2f} s (bound {bound:.1f} s)")
    finally:
        shell.stop()


def main():
    program, held_program, out_dir = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(out_dir, exist_ok=True)
    work = tempfile.mkdtemp(prefix="marrowline-sigterm-")
    try:
        long_song = os.path.join(work, "long", "twenty minutes.flac")
        os.makedirs(os.path.dirname(long_song))
        make_song(long_song, 1200, "flac")
        quit_during(program, out_dir, long_song, "1. the decode of twenty minutes",
                    lambda shell: status_label(shell, "Decoding audio file"))

        short_song = os.path.join(work, "short", "twenty seconds.wav")
        os.makedirs(os.path.dirname(short_song))
        make_song(short_song, 20, "pcm_s16le")
        # 0.16 + 0.5 x 0.30: the model is verified and its session is being built.
        quit_during(held_program, out_dir, short_song, "2. the separation session being built",
                    lambda shell: progress_between(shell, 30.5, 34.5))
        left = sorted(os.listdir(os.path.dirname(short_song)))
        if left != ["twenty seconds.wav"]:
            fail(f"the song's folder holds more after the quit: {left}")

        resources = without_separation_model(work)
        quit_during(program, out_dir, long_song, "3. the tempo and harmony step of twenty minutes",
                    lambda shell: status_label(shell, "Analyzing tempo, key & chords"),
                    {"MARROWLINE_RESOURCES": resources})

        four_minutes = os.path.join(work, "four minutes.wav")
        make_song(four_minutes, 240, "pcm_s16le")
        quit_during(program, out_dir, four_minutes, "4. the separation",
                    lambda shell: status_label(shell, "Separating bass \u00b7 "))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("4 passed, 0 failed")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""SIGTERM ends the program within 2 s whatever it is doing, with the status
of a normal quit (0), and with little work after the signal: the CPU time
the program spends from the signal to its exit stays within 0.75 s, a
machine's worth of busy processes taking every CPU meanwhile. The bounds
are stretched by the sanitizer time scale, the wall-time one also by the
load where other work oversubscribes the cores. Each stage is one run of the
program with a recording made here with FFmpeg, opened from the command
line, and the signal sent once the stage shows:

1. the decode of a twenty-minute recording ("Decoding audio file");
2. the separation model's session being built (31 %, after the model was
   verified), in the program whose session takes two minutes to build, as
   nothing can stop that step; the song's folder holds nothing new after;
3. the tempo and harmony step of the twenty-minute recording ("Analyzing
   tempo, key & chords", resources without the separation model, so that the
   step is all that runs);
4. the bass separation of a four-minute song ("Separating bass \u00b7 n/m"),
   its CPU time after the signal reported but not bounded;
5. the decode of an hour of MP3 whose Xing header declares 100 hours, so
   that the stream is first counted against the length bound;
6. SIGHUP (the terminal that started the program closes) during the decode
   of the twenty minutes: the same quit, and no temporary file left behind.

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
# Aimed at 0.2 s; the rest is room for the threads that run on until the
# cancel reaches them on a machine whose CPUs are all taken.
CPU_BOUND_S = 0.75
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def make_song(path, seconds, codec):
    """A bass line of two notes over a quiet noise bed, stereo, 44.1 kHz."""
    graph = (f"sine=frequency=55:duration={seconds}:sample_rate=44100[a];"
             f"sine=frequency=82.4:duration={seconds}:sample_rate=44100[b];"
             f"anoisesrc=duration={seconds}:sample_rate=44100:amplitude=0.02[n];"
             "[a]volume='0.4*lt(mod(t,1),0.5)':eval=frame[a1];"
             "[b]volume='0.4*gte(mod(t,1),0.5)':eval=frame[b1];"
             "[a1][b1][n]amix=inputs=3:normalize=0,aformat=channel_layouts=stereo")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-filter_complex", graph, "-c:a", codec, path], check=True)


def mp3_declaring_100_hours(path, minutes):
    """An hour of MP3 made from ten encoded seconds: without the bit
    reservoir each frame stands alone, so the frames repeat cleanly behind
    one Info frame whose frame count says 100 hours and whose byte count is
    the file's."""
    work = os.path.dirname(path)
    wav = os.path.join(work, "ten seconds.wav")
    make_song(wav, 10, "pcm_s16le")
    encoded = {}
    for xing in ("1", "0"):
        out = os.path.join(work, f"ten seconds {xing}.mp3")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", wav, "-c:a", "libmp3lame", "-b:a", "128k",
                        "-reservoir", "0", "-write_xing", xing, "-id3v2_version", "0", "-write_id3v1", "0", out],
                       check=True)
        with open(out, "rb") as f:
            encoded[xing] = f.read()
    frames = encoded["0"]
    if not encoded["1"].endswith(frames):
        fail("the MP3 encoder wrote more than an Info frame ahead of the same frames")
    info = bytearray(encoded["1"][:len(encoded["1"]) - len(frames)])
    tag = max(info.find(b"Info"), info.find(b"Xing"))
    if tag < 0 or not info[tag + 7] & 1:
        fail("the MP3 encoder wrote no frame count")
    info[tag + 8:tag + 12] = (100 * 3600 * 44100 // 1152).to_bytes(4, "big")
    if info[tag + 7] & 2:
        # The byte count tells the truth: one below the file's size would
        # have the reader take the length from the bit rate.
        info[tag + 12:tag + 16] = (len(info) + minutes * 6 * len(frames)).to_bytes(4, "big")
    with open(path, "wb") as f:
        f.write(info)
        for _ in range(minutes * 6):
            f.write(frames)


class BusyCpus:
    """One busy process per CPU the check may run on, while it lasts."""

    def __enter__(self):
        self.procs = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
                      for _ in range(len(os.sched_getaffinity(0)))]
        time.sleep(0.3)  # they hold the CPUs before the signal
        return self

    def __exit__(self, *exc):
        for p in self.procs:
            p.kill()
        for p in self.procs:
            p.wait()


def cpu_seconds(pid):
    """The user and system time of a running process so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def temporaries(folder):
    return sorted(os.path.relpath(os.path.join(root, name), folder)
                  for root, _, names in os.walk(folder) for name in names if name.endswith(".tmp"))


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


def quit_during(program, out_dir, song, what, shown, extra_env=None, signo=signal.SIGTERM, cpu_bound=True):
    name = signal.Signals(signo).name
    shell = Shell(program, out_dir, extra_env or {}, [song])
    try:
        seen = shell.wait_for(what, lambda: shown(shell), timeout=300)
        print(f"{what}: {seen}")
        pid = shell.app.pid
        with BusyCpus():
            cpu_before = cpu_seconds(pid)
            sent = time.monotonic()
            shell.app.send_signal(signo)
            # The bound holds on a machine with a core to spare; a run among
            # other tests that oversubscribe the cores gets their share back,
            # judged while it waits (the minute's load average lags a burst).
            bound = 0.0
            while True:
                bound = max(bound, EXIT_BOUND_S * TIME_SCALE * oversubscription())
                ended, status, usage = os.wait4(pid, os.WNOHANG)
                if ended == pid:
                    shell.app.returncode = code = os.waitstatus_to_exitcode(status)
                    break
                if time.monotonic() - sent > bound:
                    fail(f"still running {bound:.1f} s after {name} during {what}: {shell.output_text()[-4000:]}")
                time.sleep(0.02)
        took = time.monotonic() - sent
        cpu_after = usage.ru_utime + usage.ru_stime - cpu_before
        if code != 0:
            fail(f"{name} during {what} ended the program with {code}: {shell.output_text()[-8000:]}")
        cpu_text = f"bound {CPU_BOUND_S * TIME_SCALE:.2f} s" if cpu_bound else "not bounded"
        print(f"  {name}: exit 0 after {took:.2f} s (bound {bound:.1f} s), "
              f"{cpu_after:.2f} CPU s after the signal ({cpu_text})")
        if cpu_bound and cpu_after > CPU_BOUND_S * TIME_SCALE:
            fail(f"{cpu_after:.2f} CPU s of work after {name} during {what}")
        left = temporaries(shell.env["HOME"])
        if left:
            fail(f"{name} during {what} left temporary files behind: {left}")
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
        # Reported, not bounded: the run stops within 0.15 s, but handing
        # back the model run's 2.6 GB is system time of the worker's (0.3 s
        # on busy CPUs), and the frame in flight is drawn in software.
        quit_during(program, out_dir, four_minutes, "4. the separation",
                    lambda shell: status_label(shell, "Separating bass \u00b7 "), cpu_bound=False)

        hour = os.path.join(work, "hour", "an hour.mp3")
        os.makedirs(os.path.dirname(hour))
        mp3_declaring_100_hours(hour, 60)
        quit_during(program, out_dir, hour, "5. the decode of an hour declared as 100 hours",
                    lambda shell: status_label(shell, "Decoding audio file"))

        quit_during(program, out_dir, long_song, "6. the decode of twenty minutes",
                    lambda shell: status_label(shell, "Decoding audio file"), signo=signal.SIGHUP)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("6 passed, 0 failed")


if __name__ == "__main__":
    main()

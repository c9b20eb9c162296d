#!/usr/bin/env python3
"""The program's window on a private X server: it opens as "Marrowline",
draws something (the picture is not blank), and exits 0 on SIGTERM; without
any display it says why and exits 1. Then the built-in demo in the dark and
the light theme. The pictures stay in the output folder for a person.

    window_check.py <marrowline> <window_grab> <demo_window> <output-dir>
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from xserver import start_server, stop_server  # noqa: E402

# Luma variance of one flat colour is 0; the empty workbench with its status
# bar texts and hairline measures about 12.
BLANK = 1.0
# Sanitizer builds run the program several times slower (CMake sets it).
TIME_SCALE = float(os.environ.get("MLN_TEST_TIME_SCALE", "1"))


def fail(message):
    print(f"FAIL: {message}")
    sys.exit(1)


def read_text(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def no_display(program, env):
    env = {k: v for k, v in env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    run = subprocess.run([program], env=env, capture_output=True, text=True, timeout=60 * TIME_SCALE)
    if run.returncode != 1:
        fail(f"without a display the exit status is {run.returncode}, not 1")
    lines = [l for l in run.stderr.splitlines() if l.startswith("Marrowline could not start: ")]
    if not lines:
        fail(f"without a display stderr says {run.stderr!r}")
    print(f"no display: {lines[0]!r}, exit 1")


def demo_picture(demo, grab, theme, picture, env):
    # Its title comes on stdout; the rest goes to a file, never to a pipe
    # nobody reads while it runs (a sanitizer's report would fill it and
    # stop the program mid-write).
    errors = os.path.join(env["HOME"], f"demo-{theme}.txt")
    with open(errors, "wb") as err:
        app = subprocess.Popen([demo, theme], env=env, stdout=subprocess.PIPE, stderr=err, text=True)
    try:
        title = app.stdout.readline().strip()
        if not title:
            fail(f"the {theme} demo window printed no title: {read_text(errors)}")
        found = None
        deadline = time.monotonic() + 60 * TIME_SCALE
        while time.monotonic() < deadline:
            if app.poll() is not None:
                fail(f"the {theme} demo window ended with {app.returncode}: {read_text(errors)}")
            run = subprocess.run([grab, title, picture], env=env, capture_output=True, text=True)
            if run.returncode == 0:
                found = run.stdout.split()
                if float(found[2]) > BLANK:
                    # One more grab once the first frames have settled.
                    time.sleep(1.0)
                    found = subprocess.run([grab, title, picture], env=env, capture_output=True,
                                           text=True).stdout.split() or found
                    break
            time.sleep(0.5)
        if not found or float(found[2]) <= BLANK:
            fail(f"the {theme} demo window {title!r} showed nothing")
        print(f"demo, {theme}: luma variance {float(found[2]):.1f}, picture {picture}")
        app.send_signal(signal.SIGTERM)
        app.wait(timeout=20 * TIME_SCALE)
    finally:
        if app.poll() is None:
            app.kill()


def main():
    program, grab, demo, out_dir = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    os.makedirs(out_dir, exist_ok=True)
    home = tempfile.mkdtemp(prefix="marrowline-window-")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"))
    no_display(program, env)

    server, display = start_server()
    app = None
    try:
        env["DISPLAY"] = display
        output = os.path.join(home, "output.txt")
        with open(output, "wb") as out:
            app = subprocess.Popen([program], env=env, stdout=out, stderr=subprocess.STDOUT)
        picture = os.path.join(out_dir, "marrowline-window.png")
        found = None
        deadline = time.monotonic() + 60 * TIME_SCALE
        while time.monotonic() < deadline:
            if app.poll() is not None:
                fail(f"the program ended with {app.returncode}: {read_text(output)}")
            run = subprocess.run([grab, "Marrowline", picture], env=env, capture_output=True, text=True)
            if run.returncode == 0:
                found = run.stdout.split()
                # Give the first frames (a sizing pass, then the full one) time.
                if float(found[2]) > BLANK:
                    break
            time.sleep(0.5)
        if not found:
            fail('no window named "Marrowline" appeared')
        width, height, variance = int(found[0]), int(found[1]), float(found[2])
        print(f"window {width}x{height}, luma variance {variance:.1f}, picture {picture}")
        if (width, height) != (1340, 860):
            fail(f"the window is {width}x{height}, not 1340x860")
        if variance <= BLANK:
            fail("the window is blank")
        app.send_signal(signal.SIGTERM)
        try:
            status = app.wait(timeout=20 * TIME_SCALE)
        except subprocess.TimeoutExpired:
            fail("SIGTERM did not end the program")
        if status != 0:
            # A sanitizer's report at exit is the usual reason; show it.
            fail(f"SIGTERM ended the program with {status}: {read_text(output)[-8000:]}")
        print("SIGTERM: exit 0")
        for theme in ("dark", "light"):
            demo_picture(demo, grab, theme, os.path.join(out_dir, f"marrowline-demo-{theme}.png"), env)
    finally:
        if app and app.poll() is None:
            app.kill()
        stop_server(server)
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()

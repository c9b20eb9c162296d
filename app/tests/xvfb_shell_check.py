#!/usr/bin/env python3
"""The shell on a private X server with the UI log on: the
program started without arguments shows the startup dialog (the screenshot
is not blank); a click on "Try Groove", at the rectangle the log recorded,
loads the demo and the window title becomes "Marrowline · Midnight Pocket
Groove". When the menu bar is there, a click on File shows its nine rows and
choosing Japanese in View's language menu changes every menu title the next
frame. HOME and the XDG folders are a temp folder of the check's own; the
screenshots stay in the output folder for a person.

    tests/support/xserver.py 1600x1000x24 -- python3 xvfb_shell_check.py <marrowline> <output-dir>
"""
import json
import os
import subprocess
import sys
import tempfile
import time

DEMO_TITLE = "Marrowline \u00b7 Midnight Pocket Groove"
FILE_ROWS = 9
ENGLISH_TITLES = ["File", "Edit", "Playback", "Analysis", "View", "Help"]
JAPANESE_TITLES = ["ファイル", "編集", "再生", "解析", "表示", "ヘルプ"]
# Sanitizer builds run the program several times slower (CMake sets it).
TIME_SCALE = float(os.environ.get("MLN_TEST_TIME_SCALE", "1"))


def fail(message):
    print(f"FAIL: {message}")
    sys.exit(1)


class Shell:
    def __init__(self, program, out_dir, extra_env=None, args=()):
        self.out_dir = out_dir
        home = tempfile.mkdtemp(prefix="marrowline-xvfb-")
        self.log = os.path.join(home, "ui.jsonl")
        self.env = dict(os.environ, HOME=home, MARROWLINE_UI_LOG=self.log,
                        XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"),
                        XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_STATE_HOME=os.path.join(home, "state"),
                        XDG_RUNTIME_DIR=os.path.join(home, "runtime"))
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        # No session bus: file dialogs and the desktop theme are not asked.
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.env.update(extra_env or {})
        # Output goes to a file, never to a pipe nobody reads while it runs:
        # a sanitizer's report fills a pipe and stops the program mid-write.
        self.output = os.path.join(home, "output.txt")
        with open(self.output, "wb") as out:
            self.app = subprocess.Popen([program, *args], env=self.env, stdout=out, stderr=subprocess.STDOUT)
        self.window = None

    def output_text(self):
        with open(self.output, encoding="utf-8", errors="replace") as f:
            return f.read()

    def alive(self):
        if self.app.poll() is not None:
            fail(f"the program ended with {self.app.returncode}: {self.output_text()}")

    def xdotool(self, *args):
        run = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)
        return run.stdout.strip() if run.returncode == 0 else None

    def frames(self):
        try:
            # One read of bytes, then whole lines only: iterating the file
            # while the program appends resumes a cut line from its middle,
            # and a character cut at the end would fail the decode.
            with open(self.log, "rb") as f:
                lines = f.read().split(b"\n")[:-1]
            return [json.loads(line.decode("utf-8")) for line in lines if line]
        except FileNotFoundError:
            return []

    def wait_for(self, what, test, timeout=60):
        deadline = time.monotonic() + timeout * TIME_SCALE
        while time.monotonic() < deadline:
            self.alive()
            found = test()
            if found:
                return found
            time.sleep(0.2)
        fail(f"timed out waiting for {what}")

    def nodes(self, frame=None):
        frames = self.frames()
        return frames[-1]["nodes"] if frames else []

    def find(self, label, role=None, nodes=None):
        for n in reversed(nodes if nodes is not None else self.nodes()):
            if n["label"] == label and (role is None or n["role"] == role) and n["enabled"]:
                return n
        return None

    def rows_between(self, title, next_title):
        # A popup records its rows right after the title that opened it.
        rows, inside = [], False
        for n in self.nodes():
            if n["label"] == next_title:
                break
            if inside:
                rows.append(n)
            if n["label"] == title:
                inside = True
        return rows

    def click(self, label, role=None):
        # The latest frame's place: a dialog's first frame is laid out hidden.
        time.sleep(0.3)
        node = self.wait_for(f'"{label}" in the UI log', lambda: self.find(label, role))
        self.point_and_click(node["rect"])

    def point_and_click(self, rect):
        """Points at the middle of rect, then clicks once a frame has shown
        the pointer there, as a person does: where a frame takes a second
        (ThreadSanitizer), a click 0.2 s after the move came in the move's
        own frame, and a sub-menu row took it for nothing."""
        x0, y0, x1, y1 = rect
        drawn = len(self.frames())
        self.xdotool("mousemove", "--window", self.window, str(int((x0 + x1) / 2)), str(int((y0 + y1) / 2)))
        time.sleep(0.2)
        # A pointer already there makes no frame: then the wait just ends.
        deadline = time.monotonic() + 2 * TIME_SCALE
        while len(self.frames()) <= drawn and time.monotonic() < deadline:
            time.sleep(0.05)
        self.xdotool("click", "1")

    def screenshot(self, name):
        path = os.path.join(self.out_dir, name)
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True, capture_output=True)
        deviation = subprocess.run(["identify", "-format", "%[fx:standard_deviation]", path], env=self.env,
                                   check=True, capture_output=True, text=True).stdout
        print(f"{name}: standard deviation {float(deviation):.4f}")
        return float(deviation)

    def drawn_screenshot(self, name, timeout=30):
        """A screenshot once the window shows something: the UI log can
        name a control a frame before a loaded machine has painted it."""
        return self.wait_for(f"{name} to show something", lambda: self.screenshot(name) > 0.01, timeout)

    def title(self):
        return self.xdotool("getwindowname", self.window)

    def stop(self):
        if self.app.poll() is None:
            self.app.terminate()
            try:
                self.app.wait(timeout=20 * TIME_SCALE)
            except subprocess.TimeoutExpired:
                self.app.kill()


def main():
    program, out_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    shell = Shell(program, out_dir)
    try:
        shell.window = shell.wait_for('a window named "Marrowline"',
                                      lambda: (shell.xdotool("search", "--name", "^Marrowline$") or "").split("\n")[0])
        shell.wait_for('"Try Groove" in the UI log', lambda: shell.find("Try Groove", "Button"))
        time.sleep(0.5)
        groove = shell.find("Try Groove", "Button")
        shell.drawn_screenshot("startup.png")
        print(f'startup dialog: "Try Groove" at {groove["rect"]}')

        shell.click("Try Groove", "Button")
        shell.wait_for(f'the title "{DEMO_TITLE}"', lambda: shell.title() == DEMO_TITLE)
        print(f'window title: "{shell.title()}"')
        shell.screenshot("demo.png")

        file_title = shell.find("File")
        if file_title is None:
            print("no menu bar yet: the menu checks are skipped")
        else:
            shell.click("File")
            rows = shell.wait_for("the File menu's rows", lambda: shell.rows_between("File", "Edit"))
            time.sleep(0.5)
            rows = shell.rows_between("File", "Edit")
            shell.screenshot("file-menu.png")
            if len(rows) != FILE_ROWS:
                fail(f"the File menu shows {len(rows)} rows: {[r['label'] for r in rows]}")
            print(f"File menu: {len(rows)} rows")
            shell.xdotool("key", "Escape")
            shell.click("View")
            shell.click("Language")
            before = len(shell.frames())
            shell.click("日本語")
            shell.wait_for("Japanese menu titles",
                           lambda: all(shell.find(t) for t in JAPANESE_TITLES))
            # No frame shows some titles in one language and some in the other.
            for frame in shell.frames()[before:]:
                labels = {n["label"] for n in frame["nodes"]}
                english = sum(t in labels for t in ENGLISH_TITLES)
                japanese = sum(t in labels for t in JAPANESE_TITLES)
                if (english, japanese) not in ((6, 0), (0, 6)):
                    fail(f"frame {frame['frame']} mixes the languages: {english} English, {japanese} Japanese titles")
            shell.screenshot("japanese.png")
            print("menu titles in Japanese: " + " ".join(JAPANESE_TITLES))
    finally:
        shell.stop()
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()

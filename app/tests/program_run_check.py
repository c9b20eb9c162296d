#!/usr/bin/env python3
"""The whole program driven as a user would, on a private X server: the
startup dialog's "Try Groove" loads the demo; with the loop on, Space plays
it into ALSA's default, a file over the null device, until the device-clock
failure shows as a toast; Ctrl+S saves a bundle through the test portal on a
private D-Bus, which `unzip -t` accepts and which, opened from the command
line, gives the demo's title back; AI Transcribe cancelled after the
analysis has arrived leaves the document as it was (a second bundle, saved
with Ctrl+Shift+S, holds the first one's key, tempo, chords and notes), and
Space after that click plays without starting a transcription; Ctrl+E and
the MIDI row's Export write a file mido reads with the demo's notes and
tempo; Ctrl+Q exits 0.
Screenshots stay in the output folder.

    tests/support/xserver.py 1600x1000x24 -- python3 program_run_check.py <marrowline> <fake_portal_server> <output-dir>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_shell_check import DEMO_TITLE, TIME_SCALE, Shell, fail  # noqa: E402

DEMO_NOTES = 58
DEMO_TEMPO = 535714  # microseconds per beat at 112 BPM
# The null device takes samples as fast as they come, with no clock.
CLOCK_FAILURE = "audio output device is consuming samples without a playback clock"


class Bus:
    """A private session bus for the program and the test portal."""

    def __init__(self, folder):
        config = os.path.join(folder, "bus.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n'
                    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    f'<busconfig><type>session</type><listen>unix:path={folder}/bus</listen>'
                    '<policy context="default"><allow send_destination="*" eavesdrop="true"/>'
                    '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n')
        self.daemon = subprocess.Popen(["dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile",
                                        "--print-address=1"], stdout=subprocess.PIPE, text=True,
                                       stderr=open(os.path.join(folder, "bus.log"), "w", encoding="utf-8"))
        self.address = self.daemon.stdout.readline().strip()
        if not self.address:
            fail("dbus-daemon gave no address")

    def stop(self):
        self.daemon.terminate()
        self.daemon.wait(timeout=10)


class Portal:
    """The test portal answering every file dialog with one file."""

    def __init__(self, server, address, path):
        self.process = subprocess.Popen([server, address, "file://" + path], stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "ready":
            fail("the test portal did not start")

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.process.terminate()
        self.process.wait(timeout=10)


def key(shell, chord):
    """Sends a chord the way macro tools do, pressed and let go at once: it
    often lands within one frame, and must count all the same."""
    shell.xdotool("windowfocus", "--sync", shell.window)
    shell.xdotool("key", chord)


EXPORT_TITLE = "Export Bass Session"


def midi_export_button(shell):
    """The export dialog's rows come after its title in the log, MIDI on
    top; the deck bar's own "Export" comes before it."""
    nodes = shell.nodes()
    title = next((i for i, n in enumerate(nodes) if n["label"] == EXPORT_TITLE and n["role"] == "Label"), None)
    if title is None:
        return None
    buttons = [n for n in nodes[title:] if n["label"] == "Export" and n["role"] == "Button" and n["enabled"]]
    return min(buttons, key=lambda n: n["rect"][1]) if buttons else None


def click_node(shell, node):
    shell.point_and_click(node["rect"])


def midi_summary(path):
    import mido
    song = mido.MidiFile(path)
    notes = sum(1 for track in song.tracks for m in track if m.type == "note_on" and m.velocity > 0)
    tempi = [m.tempo for track in song.tracks for m in track if m.type == "set_tempo"]
    return notes, tempi


# Past the separation and the harmony analysis: the notes' stage.
NOTE_STAGE_PERCENT = 68.0


def progress_percent(shell):
    """The running job's progress as the status line gives it ("Detecting
    bass notes (Basic Pitch)… (70%)"), else None."""
    for n in shell.nodes():
        found = re.search(r"\((\d+)%\)$", n["label"]) if n["role"] == "Label" else None
        if found:
            return float(found.group(1))
    return None


def document_record(bundle):
    """The parts of a saved bundle's project that a transcription writes:
    the key, the tempo, the chords and the notes, with nothing that names
    the file or the time of the save."""
    import json
    import zipfile
    with zipfile.ZipFile(bundle) as z:
        project = json.loads(z.read("project.json"))
    wanted = {}

    def walk(value, path):
        if isinstance(value, dict):
            for k, v in value.items():
                if k in ("keySignature", "tempoBpm") or "chord" in k.lower() or k == "notes":
                    wanted[path + "/" + k] = v
                else:
                    walk(v, path + "/" + k)
        elif isinstance(value, list):
            for i, v in enumerate(value):
                walk(v, f"{path}[{i}]")
    walk(project, "")
    return wanted


def cancel_after_analysis(shell):
    """AI Transcribe on the demo, cancelled once the analysis has arrived."""
    shell.click("AI Transcribe", "Button")
    shell.wait_for("the transcription past its analysis",
                   lambda: (progress_percent(shell) or 0.0) >= NOTE_STAGE_PERCENT, timeout=300)
    shell.click("Cancel")
    shell.wait_for('"AI Transcribe" back after the cancel', lambda: shell.find("AI Transcribe", "Button"))


def space_plays_only(shell, sound):
    """Space right after a toolbar button was clicked: playback, and no
    transcription (the clicked button must not take the key)."""
    before = os.stat(sound)
    key(shell, "space")
    shell.wait_for("new audio in the ALSA file",
                   lambda: (lambda now: (now.st_mtime_ns, now.st_size) != (before.st_mtime_ns, before.st_size))(
                       os.stat(sound)))
    deadline = time.monotonic() + 3.0
    while time.monotonic() < deadline:
        if progress_percent(shell) is not None or shell.find("Cancel") or not shell.find("AI Transcribe", "Button"):
            fail("Space after a click on the toolbar started a transcription")
        time.sleep(0.2)
    shell.click("Stop")


def play_save_export(shell, portal, work, sound):
    """Steps 1 to 5 in one run of the program; returns the saved bundle."""
    bundle = os.path.join(work, "groove.mlnproj")
    midi = os.path.join(work, "groove.mid")
    shell.window = shell.wait_for('a window named "Marrowline"',
                                  lambda: (shell.xdotool("search", "--name", "^Marrowline$") or "").split("\n")[0])
    shell.wait_for('"Try Groove" in the UI log', lambda: shell.find("Try Groove", "Button"))
    time.sleep(0.5)
    shell.drawn_screenshot("startup.png")
    shell.click("Try Groove", "Button")
    shell.wait_for(f'the title "{DEMO_TITLE}"', lambda: shell.title() == DEMO_TITLE)
    print(f'1. title "{shell.title()}"')

    # The null device eats the 17 s song in a tenth of a second, before the
    # clock check can tell; looping keeps it playing until it does.
    key(shell, "l")
    key(shell, "space")
    shell.wait_for("audio in the ALSA file", lambda: os.path.exists(sound) and os.path.getsize(sound) > 0)
    shell.wait_for(f'the toast "{CLOCK_FAILURE}"', lambda: shell.find(CLOCK_FAILURE, "Label"), timeout=20)
    print(f"2. played {os.path.getsize(sound)} bytes into the ALSA file; toast: {CLOCK_FAILURE}")
    shell.click("Stop")

    with portal(bundle):
        key(shell, "ctrl+s")
        # The toast comes when the save job has ended, bundle written.
        shell.wait_for("the save's toast", lambda: shell.find(f"Saved {os.path.basename(bundle)}", "Label"))
    test = subprocess.run(["unzip", "-t", bundle], capture_output=True, text=True)
    if test.returncode != 0:
        fail(f"unzip -t refuses the bundle: {test.stdout}{test.stderr}")
    print("3. saved: unzip -t accepts the bundle")

    cancel_after_analysis(shell)
    after_cancel = os.path.join(work, "after-cancel.mlnproj")
    with portal(after_cancel):
        key(shell, "ctrl+shift+s")
        shell.wait_for("the second save's toast", lambda: shell.find(f"Saved {os.path.basename(after_cancel)}", "Label"))
    saved, again = document_record(bundle), document_record(after_cancel)
    if not saved or saved != again:
        changed = sorted(k for k in set(saved) | set(again) if saved.get(k) != again.get(k))
        fail(f"the cancelled transcription changed the document: {changed or 'nothing recorded'}")
    print(f"3a. cancelled after the analysis: {', '.join(sorted(saved))} as before")
    space_plays_only(shell, sound)
    print("3b. Space after the click on Cancel: played, no transcription")

    with portal(midi):
        key(shell, "ctrl+e")
        shell.wait_for("the export dialog's MIDI row", lambda: midi_export_button(shell))
        time.sleep(0.5)  # the dialog's first frame is laid out hidden
        click_node(shell, midi_export_button(shell))
        shell.wait_for("the export's toast", lambda: shell.find(f"Exported MIDI: {os.path.basename(midi)}", "Label"))
    notes, tempi = midi_summary(midi)
    if notes != DEMO_NOTES or DEMO_TEMPO not in tempi:
        fail(f"the MIDI file holds {notes} notes and tempi {tempi}")
    print(f"4. exported: {notes} notes, tempo {tempi[0]}")

    shell.drawn_screenshot("program-run.png")
    key(shell, "ctrl+q")
    code = shell.app.wait(timeout=30 * TIME_SCALE)
    if code != 0:
        # A sanitizer's report at exit is the usual reason; show it.
        fail(f"Ctrl+Q ended the program with {code}: {shell.output_text()[-8000:]}")
    print("5. Ctrl+Q: exit 0")
    return bundle


def reopen(shell):
    shell.window = shell.wait_for("the reopened window",
                                  lambda: (shell.xdotool("search", "--name", "^Marrowline") or "").split("\n")[0])
    shell.wait_for(f'the title "{DEMO_TITLE}"', lambda: shell.title() == DEMO_TITLE)
    print(f'3. reopened from the command line: "{shell.title()}"')


def main():
    program, portal_server, out_dir = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(out_dir, exist_ok=True)
    work = tempfile.mkdtemp(prefix="marrowline-run-")
    sound = os.path.join(work, "sound.raw")
    alsa = os.path.join(work, "alsa.conf")
    with open(alsa, "w", encoding="utf-8") as f:
        f.write('pcm.!default {\n  type file\n  slave.pcm { type null }\n'
                f'  file "{sound}"\n  format "raw"\n}}\n')
    bus = Bus(work)
    try:
        extra = {"DBUS_SESSION_BUS_ADDRESS": bus.address, "ALSA_CONFIG_PATH": alsa}
        shell = Shell(program, out_dir, extra)
        try:
            bundle = play_save_export(shell, lambda path: Portal(portal_server, bus.address, path), work, sound)
        finally:
            shell.stop()
        again = Shell(program, out_dir, extra, [bundle])
        try:
            reopen(again)
        finally:
            again.stop()
    finally:
        bus.stop()
        shutil.rmtree(work, ignore_errors=True)
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()

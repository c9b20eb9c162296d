#!/usr/bin/python3
"""Runs the built program's acceptance run and reads every file it writes
with programs that are not ours:

    acceptance_smoke_check.py <marrowline> <work folder>

The work folder is made anew: output/ holds what the run wrote, pages/ a
picture of the tab's first page for a person to look at. Prints one line a
check and exits 1 when any failed.
"""
import json
import os
import shutil
import subprocess
import sys

EXPECTED_KEYS = [
    "schema", "product", "version", "notesCount", "chordsCount", "midiBytes", "pdfBytes", "wavBytes",
    "bundleBytes", "textBytes", "bundleRoundtripVerified", "onnxRuntimeInitialized", "bassSeparatorReady",
    "basicPitchReady", "crepeReady",
]
FILES = {
    "midiBytes": "groove.mid",
    "pdfBytes": "groove.pdf",
    "wavBytes": "groove-bass.wav",
    "bundleBytes": "groove.mlnproj",
    "textBytes": "groove-tab.txt",
}
TEXT_START = "Midnight Pocket Groove\nTuning: E A D G | Tempo: 112.0 BPM\n"

failures = []


def check(ok, what, detail=""):
    print(("ok    " if ok else "FAIL  ") + what + ("" if ok or not detail else "\n" + detail))
    if not ok:
        failures.append(what)
    return ok


def run(argv):
    return subprocess.run(argv, capture_output=True, text=True, errors="replace")


def main(program, work):
    shutil.rmtree(work, ignore_errors=True)
    output = os.path.join(work, "output")  # its parent is missing too
    pages = os.path.join(work, "pages")

    smoke = run([program, "--acceptance-smoke", "--output-dir", output])
    if not check(smoke.returncode == 0, "the run exits 0", smoke.stdout + smoke.stderr):
        return
    with open(os.path.join(output, "report.json"), encoding="utf-8") as f:
        report_text = f.read()
    check(smoke.stdout == report_text + "\n", "stdout is report.json and a line break", smoke.stdout)

    pairs = json.loads(report_text, object_pairs_hook=lambda p: p)
    report = dict(pairs)
    check([k for k, _ in pairs] == EXPECTED_KEYS, "the report's keys in order", report_text)
    check(report.get("schema") == "marrowline.acceptance-smoke.v1", "schema")
    check(report.get("product") == "marrowline" and report.get("version") == "0.1.14", "product and version")
    check(report.get("notesCount") == 58, "58 notes", report_text)
    check(report.get("chordsCount") == 8, "8 chords", report_text)
    for key in EXPECTED_KEYS[10:]:
        check(report.get(key) is True, key + " is true", report_text)
    check(sorted(os.listdir(output)) == sorted(list(FILES.values()) + ["report.json"]),
          "exactly the six files", " ".join(sorted(os.listdir(output))))
    for key, name in FILES.items():
        path = os.path.join(output, name)
        check(os.path.getsize(path) == report.get(key), key + " is the size of " + name)

    source = os.environ.get("MLN_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))
    midi = os.path.join(output, "groove.mid")
    summary = run(["/usr/bin/python3", os.path.join(source, "tests/support/readers/midi_summary.py"), midi])
    lines = summary.stdout.splitlines()
    check(summary.returncode == 0, "mido reads groove.mid", summary.stderr)
    check("tempo 535714" in lines, "groove.mid: tempo 535714", summary.stdout)
    check("key Em" in lines, "groove.mid: key Em", summary.stdout)
    check(sum(1 for l in lines if l.startswith("note ")) == 58, "groove.mid: 58 notes", summary.stdout)
    check(not any(l.startswith("unpaired") for l in lines), "groove.mid: every note ends", summary.stdout)
    rendered = os.path.join(work, "timidity.wav")
    timidity = run(["timidity", "-c", "/etc/timidity/freepats.cfg", "-Ow", "-o", rendered, midi])
    length = run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", rendered])
    seconds = float(length.stdout.strip() or 0) if timidity.returncode == 0 and length.returncode == 0 else 0
    # The release tail makes the rendering a little longer than the 17.1 s song.
    check(seconds >= 17.1, "timidity renders groove.mid (%.2f s)" % seconds, timidity.stdout + timidity.stderr)

    pdf = os.path.join(output, "groove.pdf")
    qpdf = run(["qpdf", "--check", pdf])
    check(qpdf.returncode == 0, "qpdf --check groove.pdf", qpdf.stdout + qpdf.stderr)
    fonts = run(["pdffonts", pdf])
    check(fonts.returncode == 0 and "Helvetica" in fonts.stdout and "Courier" in fonts.stdout,
          "pdffonts lists the standard fonts", fonts.stdout + fonts.stderr)
    text = run(["pdftotext", pdf, "-"])
    check(text.returncode == 0 and "Midnight Pocket Groove" in text.stdout, "pdftotext finds the title",
          text.stdout + text.stderr)
    os.makedirs(pages)
    picture = run(["pdftoppm", "-png", "-r", "72", "-f", "1", "-l", "1", pdf, os.path.join(pages, "groove")])
    pngs = [p for p in os.listdir(pages) if p.endswith(".png")]
    check(picture.returncode == 0 and len(pngs) == 1, "pdftoppm draws the first page", picture.stderr)

    wav = os.path.join(output, "groove-bass.wav")
    probe = run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                 "stream=codec_name,sample_rate,channels", "-of", "default=noprint_wrappers=1", wav])
    fields = set(probe.stdout.splitlines())
    check(probe.returncode == 0 and {"codec_name=pcm_s16le", "sample_rate=44100", "channels=2"} <= fields,
          "ffprobe: groove-bass.wav is 16-bit PCM, 44100 Hz, stereo", probe.stdout + probe.stderr)

    bundle = os.path.join(output, "groove.mlnproj")
    unzip = run(["unzip", "-t", bundle])
    check(unzip.returncode == 0 and "No errors detected" in unzip.stdout, "unzip -t groove.mlnproj",
          unzip.stdout + unzip.stderr)
    info = run(["zipinfo", bundle])
    check(info.returncode == 0 and all(e in info.stdout for e in
                                       ("manifest.json", "project.json", "assets/stems/bass.wav",
                                        "assets/stems/accompaniment.wav")),
          "zipinfo lists the manifest, the project and both stems", info.stdout + info.stderr)

    with open(os.path.join(output, "groove-tab.txt"), encoding="utf-8") as f:
        tab = f.read()
    check(tab.startswith(TEXT_START), "groove-tab.txt begins with the title, tuning and tempo", tab[:200])

    without_pitch_model(program, work)


def without_pitch_model(program, work):
    """A machine without the CREPE model still passes: its report says so."""
    installed = os.path.join(os.environ["MARROWLINE_RESOURCES"], "models")
    resources = os.path.join(work, "no-crepe-resources")
    os.makedirs(os.path.join(resources, "models"))
    for name in os.listdir(installed):
        if name != "crepe-onnx":
            os.symlink(os.path.join(installed, name), os.path.join(resources, "models", name))
    output = os.path.join(work, "no-crepe-output")
    env = dict(os.environ, MARROWLINE_RESOURCES=resources)
    env.pop("TOLVANE_SOFTWARE_CREPE_ONNX", None)
    smoke = subprocess.run([program, "--acceptance-smoke", "--output-dir", output], capture_output=True, text=True,
                           errors="replace", env=env)
    if not check(smoke.returncode == 0, "without the CREPE model the run exits 0", smoke.stdout + smoke.stderr):
        return
    report = json.loads(smoke.stdout)
    check(report.get("crepeReady") is False, "without the CREPE model crepeReady is false", smoke.stdout)
    check(all(report.get(key) is True for key in EXPECTED_KEYS[10:14]), "without the CREPE model the rest is true",
          smoke.stdout)
    check("CREPE" in smoke.stderr, "without the CREPE model the reason is on stderr", smoke.stderr)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
    print("{} failed".format(len(failures)) if failures else "all checks passed")
    sys.exit(1 if failures else 0)

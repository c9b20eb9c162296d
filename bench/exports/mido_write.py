#!/usr/bin/python3
"""The reference for export_bench: mido building and writing a bass MIDI
file of the same notes (one per line: start tick, end tick, pitch,
velocity), in memory. Prints the median seconds of 5 runs and the size.

    /usr/bin/python3 mido_write.py NOTES_FILE
"""
import io
import statistics
import sys
import time

import mido


def build(notes):
    midi = mido.MidiFile(type=1, ticks_per_beat=480)
    conductor = mido.MidiTrack()
    conductor.append(mido.MetaMessage("track_name", name="Bench", time=0))
    conductor.append(mido.MetaMessage("set_tempo", tempo=535714, time=0))
    conductor.append(mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0))
    midi.tracks.append(conductor)
    bass = mido.MidiTrack()
    bass.append(mido.MetaMessage("track_name", name="Bass", time=0))
    bass.append(mido.Message("program_change", program=33, time=0))
    events = []
    for start, end, pitch, velocity in notes:
        events.append((start, 1, "note_on", pitch, velocity))
        events.append((end, 0, "note_off", pitch, 0))
    events.sort(key=lambda e: (e[0], e[1]))
    previous = 0
    for tick, _, kind, pitch, velocity in events:
        bass.append(mido.Message(kind, note=pitch, velocity=velocity, time=tick - previous))
        previous = tick
    midi.tracks.append(bass)
    out = io.BytesIO()
    midi.save(file=out)
    return out.getvalue()


def main(path):
    with open(path) as f:
        notes = [tuple(int(v) for v in line.split()) for line in f if line.strip()]
    times = []
    size = 0
    for _ in range(5):
        start = time.perf_counter()
        size = len(build(notes))
        times.append(time.perf_counter() - start)
    print(f"{statistics.median(times):.6f} {size}")


if __name__ == "__main__":
    main(sys.argv[1])

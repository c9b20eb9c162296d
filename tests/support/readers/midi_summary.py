#!/usr/bin/python3
"""Reads a Standard MIDI File with mido and prints what the export tests
check, one record a line:

    type 1 | ticks 480 | tracks 2
    tempo <us per quarter> | key <name> | time <num> <den>
    track_key <track index> <absolute tick> <name>
    track <index> <name> | program <channel> <program>
    marker <absolute tick> <text>
    note <on tick> <off tick> <pitch> <velocity> <channel>
    unpaired <on|off> <tick> <pitch>

Note-ons and note-offs pair first in, first out per channel and pitch; a
note-on of velocity 0 counts as an off.
"""
import collections
import sys

import mido


def main(path):
    midi = mido.MidiFile(path)
    print("type", midi.type)
    print("ticks", midi.ticks_per_beat)
    print("tracks", len(midi.tracks))
    for index, track in enumerate(midi.tracks):
        tick = 0
        sounding = collections.defaultdict(collections.deque)
        for message in track:
            tick += message.time
            kind = message.type
            if kind == "track_name":
                print("track", index, message.name)
            elif kind == "set_tempo":
                print("tempo", message.tempo)
            elif kind == "key_signature":
                print("key", message.key)
                print("track_key", index, tick, message.key)
            elif kind == "time_signature":
                print("time", message.numerator, message.denominator)
            elif kind == "marker":
                print("marker", tick, message.text)
            elif kind == "program_change":
                print("program", message.channel, message.program)
            elif kind == "note_on" and message.velocity > 0:
                sounding[(message.channel, message.note)].append((tick, message.velocity))
            elif kind in ("note_off", "note_on"):
                queue = sounding[(message.channel, message.note)]
                if not queue:
                    print("unpaired off", tick, message.note)
                    continue
                start, velocity = queue.popleft()
                print("note", start, tick, message.note, velocity, message.channel)
        for (channel, note), queue in sounding.items():
            for start, _ in queue:
                print("unpaired on", start, note)


if __name__ == "__main__":
    main(sys.argv[1])

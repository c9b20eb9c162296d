"""Synthetic test signals with known content, shared by the model checks."""

import numpy as np


def midi_hz(midi):
    return 440.0 * 2.0 ** ((midi - 69.0) / 12.0)


def sine(hz, seconds, rate, amplitude=0.5):
    t = np.arange(int(round(seconds * rate))) / rate
    return (amplitude * np.sin(2 * np.pi * hz * t)).astype(np.float32)


def harmonic(hz, seconds, rate, amplitude=0.5, partials=6):
    """A tone with 1/k partials below Nyquist."""
    t = np.arange(int(round(seconds * rate))) / rate
    x = np.zeros_like(t)
    for k in range(1, partials + 1):
        if k * hz < rate / 2:
            x += np.sin(2 * np.pi * k * hz * t) / k
    return (amplitude * x / np.max(np.abs(x))).astype(np.float32)


def plucked_bass(notes, note_seconds, rate, amplitude=0.5):
    """Sawtooth-like plucks with an exponential decay, one per MIDI note."""
    n = int(round(note_seconds * rate))
    t = np.arange(n) / rate
    envelope = np.exp(-t / (note_seconds * 0.45)) * np.minimum(1.0, t / 0.004)
    out = []
    for midi in notes:
        hz = midi_hz(midi)
        tone = np.zeros(n)
        for k in range(1, 9):
            if k * hz < 2000:
                tone += np.sin(2 * np.pi * k * hz * t) / k
        out.append(tone * envelope)
    x = np.concatenate(out)
    return (amplitude * x / np.max(np.abs(x))).astype(np.float32)


def mix_parts(frames, rate, seed=7):
    """(bass, drums, lead) stereo parts [2, frames] of a short synthetic song:
    a plucked bass line, noise bursts on every beat and a lead tone."""
    rng = np.random.default_rng(seed)
    line = [40, 40, 43, 45, 47, 45, 43, 38]
    bass = plucked_bass(line * 8, 0.25, rate, amplitude=0.45)
    bass = np.resize(bass, frames)
    drums = np.zeros(frames, np.float32)
    beat = int(0.25 * rate)
    burst = int(0.03 * rate)
    decay = np.exp(-np.arange(burst) / (0.008 * rate))
    for start in range(0, frames - burst, beat):
        noise = rng.standard_normal(burst)
        # high-passed: first difference pushes the bursts up the spectrum
        noise = np.diff(noise, prepend=0.0)
        drums[start:start + burst] += (0.25 * noise * decay).astype(np.float32)
    t = np.arange(frames) / rate
    lead = (0.18 * np.sin(2 * np.pi * midi_hz(76) * t) * (0.6 + 0.4 * np.sin(2 * np.pi * 0.5 * t)))
    stereo = lambda x, l, r: np.stack([l * x, r * x]).astype(np.float32)  # noqa: E731
    return stereo(bass, 1.0, 1.0), stereo(drums, 0.8, 1.0), stereo(lead.astype(np.float32), 1.0, 0.7)


def correlation(a, b):
    a = np.asarray(a, np.float64).ravel()
    b = np.asarray(b, np.float64).ravel()
    a = a - a.mean()
    b = b - b.mean()
    return float(np.dot(a, b) / (np.linalg.norm(a) * np.linalg.norm(b) + 1e-30))

"""A DSP pitch model in CREPE's tensor interface.

No registry package ships CREPE's trained weights, so setup builds this
model instead: a YIN-style salience written with standard ONNX ops, read
out on CREPE's 360 pitch bins. It is not CREPE; a user can point the program
at real CREPE weights through its CREPE model variable.

    frames [k, 1024] (raw 16 kHz samples) -> probabilities [k, 360]

Per frame: remove the mean and scale to unit variance; the autocorrelation
(through a zero-padded DFT) gives the squared-difference function over the
overlap of the frame with its shifted self, taken per sample of overlap;
cumulative-mean normalisation; lags after the first dip below the threshold
are ignored, so sub-harmonics do not compete with the period; each bin reads
the normalised difference at its lag (linear between whole lags) and maps
it to exp(-d / SHARPNESS). Frames whose RMS is below the silence floor fade
to zero.

    crepe_dsp.py build OUT.onnx
"""

import argparse
import sys

import numpy as np

import onnx_build

RATE = 16000
FRAME = 1024
BINS = 360
CENTS_OFFSET = 1997.379408437619
MAX_LAG = 512              # bin 0 (31.7 Hz) lies at a lag of 504.6 samples
MIN_LAG = 7                # bin 359 (2006 Hz) lies at a lag of 7.97 samples
DFT_SIZE = 2048            # >= FRAME + MAX_LAG: no circular wrap
DIP_THRESHOLD = 0.2
SHARPNESS = 0.2
SILENCE_LOW, SILENCE_HIGH = 1e-5, 1e-4  # RMS fade from 0 to 1


def bin_hz():
    cents = 20.0 * np.arange(BINS) + CENTS_OFFSET
    return 10.0 * 2.0 ** (cents / 1200.0)


def _lag_readout():
    lag = RATE / bin_hz()
    lo = np.floor(lag).astype(np.int64)
    frac = (lag - lo).astype(np.float32)
    return lo, lo + 1, frac


def reference(frames):
    """numpy twin of the ONNX graph (float64), for checks."""
    x = np.asarray(frames, np.float64)
    rms = np.sqrt(np.mean(x * x, axis=1, keepdims=True))
    x = x - x.mean(axis=1, keepdims=True)
    x = x / np.maximum(np.sqrt(np.mean(x * x, axis=1, keepdims=True)), 1e-8)
    spectrum = np.fft.fft(x, n=DFT_SIZE, axis=1)
    r = np.fft.ifft(np.abs(spectrum) ** 2, axis=1).real[:, :MAX_LAG + 1]
    c = np.concatenate([np.zeros((x.shape[0], 1)), np.cumsum(x * x, axis=1)], axis=1)
    tau = np.arange(MAX_LAG + 1)
    d = np.maximum(c[:, FRAME - tau] + c[:, FRAME:FRAME + 1] - c[:, tau] - 2 * r, 0) / (FRAME - tau)
    dn = _normalise(d)
    lo, hi, frac = _lag_readout()
    v = (1 - frac) * dn[:, lo] + frac * dn[:, hi]
    gate = np.clip((rms - SILENCE_LOW) / (SILENCE_HIGH - SILENCE_LOW), 0, 1)
    return (np.exp(-v / SHARPNESS) * gate).astype(np.float32)


def _normalise(d):
    mean = np.cumsum(d[:, 1:], axis=1) / np.arange(1, d.shape[1])
    dn = np.ones_like(d)
    dn[:, 1:] = d[:, 1:] / np.maximum(mean, 1e-12)
    dn[:, :MIN_LAG] = 1.0
    below = dn < DIP_THRESHOLD
    started = np.cumsum(below, axis=1) > 0
    ended = np.cumsum(started & ~below, axis=1) > 0
    return np.where(ended, 1.0, dn)


def build():
    b = onnx_build.GraphBuilder("crepe_")
    x = "frames"
    f32 = lambda v, h="c": b.const(np.asarray(v, np.float32), h)  # noqa: E731
    axis1 = b.const(np.int64(1), "axis")

    energy_raw = b.op("ReduceMean", [b.op("Mul", [x, x])], axes=[1], keepdims=1)
    rms = b.op("Sqrt", [energy_raw])
    xc = b.op("Sub", [x, b.op("ReduceMean", [x], axes=[1], keepdims=1)])
    std = b.op("Sqrt", [b.op("ReduceMean", [b.op("Mul", [xc, xc])], axes=[1], keepdims=1)])
    xn = b.op("Div", [xc, b.op("Max", [std, f32(1e-8)])])               # [k, FRAME]

    # Autocorrelation: |DFT|^2 of the zero-padded frame, transformed again
    # (the power spectrum is real and even, so a forward DFT inverts it up to 1/N).
    padded = b.op("Pad", [xn, b.ints([0, 0, 0, DFT_SIZE - FRAME])], mode="constant")
    spectrum = b.op("DFT", [b.op("Unsqueeze", [padded, b.ints([2])])], axis=1, onesided=0)
    power = b.op("ReduceSum", [b.op("Mul", [spectrum, spectrum]), b.ints([2])], keepdims=1)
    auto = b.op("DFT", [power], axis=1, onesided=0)
    auto = b.op("Slice", [auto, b.ints([0, 0]), b.ints([MAX_LAG + 1, 1]), b.ints([1, 2])])
    auto = b.op("Squeeze", [auto, b.ints([2])])
    auto = b.op("Mul", [auto, f32(1.0 / DFT_SIZE)])                      # r(tau), tau = 0..MAX_LAG

    # Energies of the two overlapping parts from one cumulative sum.
    c = b.op("CumSum", [b.op("Mul", [xn, xn]), axis1])
    c = b.op("Pad", [c, b.ints([0, 1, 0, 0])], mode="constant")          # c[j] = sum of x^2 below j
    tau = np.arange(MAX_LAG + 1)
    head = b.op("Gather", [c, b.ints(FRAME - tau)], axis=1)
    total = b.op("Gather", [c, b.ints([FRAME])], axis=1)
    lead = b.op("Gather", [c, b.ints(tau)], axis=1)
    tail = b.op("Sub", [total, lead])
    d = b.op("Sub", [b.op("Add", [head, tail]), b.op("Mul", [auto, f32(2.0)])])
    d = b.op("Relu", [d])
    d = b.op("Div", [d, f32((FRAME - tau).astype(np.float32))])

    # Cumulative-mean normalisation over lags 1..MAX_LAG; lag 0 reads 1.
    d1 = b.op("Slice", [d, b.ints([1]), b.ints([MAX_LAG + 1]), b.ints([1])])
    mean = b.op("Div", [b.op("CumSum", [d1, axis1]), f32(np.arange(1, MAX_LAG + 1, dtype=np.float32))])
    dn = b.op("Div", [d1, b.op("Max", [mean, f32(1e-12)])])
    ones = b.op("Add", [b.op("Mul", [b.op("Slice", [d, b.ints([0]), b.ints([MIN_LAG]), b.ints([1])]), f32(0.0)]),
                        f32(1.0)])
    dn = b.op("Slice", [dn, b.ints([MIN_LAG - 1]), b.ints([MAX_LAG]), b.ints([1])])
    dn = b.op("Concat", [ones, dn], axis=1)                              # [k, MAX_LAG + 1]

    # Only the first dip counts: lags after its end read as unvoiced.
    below = b.op("Less", [dn, f32(DIP_THRESHOLD)])
    below_f = b.op("Cast", [below], to=1)
    started = b.op("Greater", [b.op("CumSum", [below_f, axis1]), f32(0.0)])
    after = b.op("And", [started, b.op("Not", [below])])
    ended = b.op("Greater", [b.op("CumSum", [b.op("Cast", [after], to=1), axis1]), f32(0.0)])
    dn = b.op("Where", [ended, f32(1.0), dn])

    lo, hi, frac = _lag_readout()
    v = b.op("Add", [b.op("Mul", [b.op("Gather", [dn, b.ints(lo)], axis=1), f32(1.0 - frac)]),
                     b.op("Mul", [b.op("Gather", [dn, b.ints(hi)], axis=1), f32(frac)])])
    salience = b.op("Exp", [b.op("Mul", [v, f32(-1.0 / SHARPNESS)])])
    gate = b.op("Div", [b.op("Sub", [rms, f32(SILENCE_LOW)]), f32(SILENCE_HIGH - SILENCE_LOW)])
    gate = b.op("Clip", [gate, f32(0.0), f32(1.0)])
    b.op("Mul", [salience, gate], outputs=["probabilities"])
    return onnx_build.make_model(
        b, [("frames", ["k", FRAME])], [("probabilities", ["k", BINS])],
        "DSP pitch model in CREPE's tensor interface (YIN-style salience on CREPE's 360 bins); "
        "not the trained CREPE network.")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("build")
    p.add_argument("output")
    args = parser.parse_args(argv)
    onnx_build.save(build(), args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

"""The DSP pitch model in CREPE's interface: pitch and confidence as the
pitch track reads them (best bin, then the activation-squared weighted mean
of the nine bins around it)."""

import unittest

import numpy as np

import crepe_dsp
import model_test_support as support
import signals

BIN_MIDI = 12.0 * np.log2(crepe_dsp.bin_hz() / 440.0) + 69.0


def read_pitch(row):
    best = len(row) - 1 - int(np.argmax(row[::-1]))  # ties go to the higher bin
    lo, hi = max(best - 4, 0), min(best + 4, crepe_dsp.BINS - 1)
    w = np.maximum(row[lo:hi + 1], 0.0) ** 2
    pitch = float((BIN_MIDI[lo:hi + 1] * w).sum() / w.sum()) if w.sum() > 1.1920929e-7 else float(BIN_MIDI[best])
    return pitch, float(np.clip(row[best], 0.0, 1.0))


def frames_of(audio, count):
    """count frames centred every 160 samples, starting 100 ms in."""
    x = np.pad(np.asarray(audio, np.float32), (512, 512))
    return np.stack([x[(10 + i) * 160:(10 + i) * 160 + crepe_dsp.FRAME] for i in range(count)])


class CrepeDspModel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.model = support.installed_model("models/crepe-onnx/full.onnx")
        cls.session = support.session(cls.model)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def run_model(self, frames):
        (p,) = self.session.run({"frames": frames}, ["probabilities"])
        self.assertEqual(p.shape, (frames.shape[0], crepe_dsp.BINS))
        return p

    def test_tones_from_midi_28_to_55_read_within_ten_cents(self):
        for midi in np.arange(28.0, 55.01, 0.25):
            for kind, make in [("pure", signals.sine), ("harmonic", signals.harmonic)]:
                frames = frames_of(make(signals.midi_hz(midi), 0.4, crepe_dsp.RATE, 0.3), 8)
                for row in self.run_model(frames):
                    pitch, confidence = read_pitch(row)
                    with self.subTest(midi=float(midi), kind=kind):
                        self.assertLess(abs(pitch - midi) * 100.0, 10.0)
                        self.assertGreater(confidence, 0.75)

    def test_quiet_tones_keep_their_confidence(self):
        # the frames are normalised, so level does not matter above the silence floor
        frames = frames_of(signals.harmonic(signals.midi_hz(36), 0.3, crepe_dsp.RATE, 0.003), 4)
        for row in self.run_model(frames):
            self.assertGreater(read_pitch(row)[1], 0.75)

    def test_noise_has_low_confidence(self):
        rng = np.random.default_rng(11)
        frames = frames_of(0.3 * rng.standard_normal(16000), 60)
        self.assertLess(float(self.run_model(frames).max()), 0.2)

    def test_silence_reads_zero(self):
        frames = np.zeros((3, crepe_dsp.FRAME), np.float32)
        frames[2, 100] = 1e-6  # far below the silence floor
        self.assertEqual(float(np.abs(self.run_model(frames)).max()), 0.0)

    def test_graph_agrees_with_its_numpy_twin(self):
        rng = np.random.default_rng(2)
        frames = np.concatenate([frames_of(signals.harmonic(70.0, 0.3, crepe_dsp.RATE), 4),
                                 0.2 * rng.standard_normal((4, crepe_dsp.FRAME)).astype(np.float32)])
        self.assertLess(float(np.abs(self.run_model(frames) - crepe_dsp.reference(frames)).max()), 1e-4)

    def test_build_is_deterministic_and_matches_the_installed_file(self):
        first = crepe_dsp.build().SerializeToString()
        self.assertEqual(first, crepe_dsp.build().SerializeToString())
        self.assertEqual(first, self.model.read_bytes(), "installed model is stale: run scripts/setup")


if __name__ == "__main__":
    unittest.main()

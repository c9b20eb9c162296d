"""The converted Basic Pitch model against the original graph, and on tones."""

import unittest

import numpy as np

import basic_pitch
import model_test_support as support
import onnx_build
import signals

PACKAGE = "@spotify/basic-pitch@1.0.1"
RATE = 22050


class BasicPitchModel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.model = support.installed_model("models/basic-pitch-onnx/model.onnx")
        cls.session = support.session(cls.model)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def run_model(self, audio):
        x = np.asarray(audio, np.float32).reshape(1, basic_pitch.WINDOW, 1)
        return self.session.run({basic_pitch.INPUT_NAME: x}, [name for _, name, _ in basic_pitch.OUTPUTS])

    def test_outputs_agree_with_the_original_graph(self):
        tgz = support.npm_tarball(PACKAGE)
        rng = np.random.default_rng(5)
        n = np.arange(basic_pitch.WINDOW)
        cases = {
            "bass line": signals.plucked_bass([40, 43, 45, 47, 50, 45, 43, 40], 0.25, RATE)[:basic_pitch.WINDOW],
            "chirp": 0.3 * np.sin(2 * np.pi * (40 + 300 * n / n.size) * n / RATE),
            "noise": 0.1 * rng.standard_normal(n.size),
        }
        for name, audio in cases.items():
            with self.subTest(name):
                expected = basic_pitch.reference(tgz, audio)
                got = self.run_model(audio)
                for (_, out_name, shape), e, g in zip(basic_pitch.OUTPUTS, expected, got):
                    self.assertEqual(list(g.shape), shape, out_name)
                    # float32 rounding through the log of the constant-Q magnitudes
                    self.assertLess(float(np.abs(e - g).max()), 1e-3, out_name)

    def test_silence_sounds_no_note(self):
        # On silence the normalised log magnitudes are rounding noise (their
        # range is next to nothing), so the values follow the machine's
        # rounding: only what they decode to is compared.
        audio = np.zeros(basic_pitch.WINDOW)
        expected = basic_pitch.reference(support.npm_tarball(PACKAGE), audio)
        got = self.run_model(audio)
        for outputs in (expected, got):
            _, note, onset = outputs
            self.assertTrue(np.isfinite(note).all() and np.isfinite(onset).all())
            self.assertLess(float(note.max()), 0.3)
            self.assertLess(float(onset.max()), 0.5)

    def test_sines_peak_at_their_midi_note(self):
        for hz, midi in [(55.0, 33), (110.0, 45), (220.0, 57)]:
            with self.subTest(hz=hz):
                audio = signals.sine(hz, basic_pitch.WINDOW / RATE, RATE, 0.5)
                _, note, onset = self.run_model(audio)
                self.assertEqual(21 + int(np.argmax(note[0, 20:150].mean(axis=0))), midi)
                self.assertGreater(float(note[0, 20:150, midi - 21].mean()), 0.5)

    def test_plucked_notes_have_onsets(self):
        line = [40, 45, 43, 47, 38, 40, 50]  # 1.75 s: fits one window
        audio = signals.plucked_bass(line, 0.25, RATE, 0.5)
        audio = np.pad(audio, (0, basic_pitch.WINDOW - audio.size))
        _, note, onset = self.run_model(audio)
        frames_per_note = 0.25 * RATE / 256
        for i, midi in enumerate(line):
            start = int(round(i * frames_per_note))
            seg = note[0, start + 2:start + int(frames_per_note) - 2]
            with self.subTest(note=i):
                self.assertEqual(21 + int(np.argmax(seg.mean(axis=0))), midi)
                self.assertGreater(float(onset[0, max(start - 2, 0):start + 4, midi - 21].max()), 0.5)

    def test_conversion_is_deterministic_and_matches_the_installed_file(self):
        tgz = support.npm_tarball(PACKAGE)
        first = basic_pitch.convert(tgz).SerializeToString()
        second = basic_pitch.convert(tgz).SerializeToString()
        self.assertEqual(first, second)
        self.assertEqual(first, self.model.read_bytes(), "installed model is stale: run scripts/setup")


if __name__ == "__main__":
    unittest.main()

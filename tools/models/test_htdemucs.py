"""The wrapped HT Demucs model: each added DSP half against numpy, and the
bass row on a synthetic mix."""

import tempfile
import unittest
import pathlib

import numpy as np

import htdemucs
import model_test_support as support
import onnx_build
import signals

RELATIVE = "models/htdemucs-ft-bass/htdemucs_ft_bass.onnx"


class DspHalves(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        support.runtime_library()
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = pathlib.Path(cls.tmp.name)
        onnx_build.save(htdemucs.spec_model(), cls.dir / "spec.onnx")
        onnx_build.save(htdemucs.ispec_model(), cls.dir / "ispec.onnx")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def assert_close(self, got, expected):
        self.assertEqual(got.shape, expected.shape)
        # relative to the signal's peak: float32 FFTs of 4096 points
        self.assertLess(float(np.abs(got - expected).max() / np.abs(expected).max()), 1e-6)

    def test_spectrogram_half_matches_numpy(self):
        rng = np.random.default_rng(3)
        t = np.arange(htdemucs.SEGMENT) / 44100.0
        mixes = {
            "noise": 0.3 * rng.standard_normal((1, 2, htdemucs.SEGMENT)),
            "tones": np.stack([0.4 * np.sin(2 * np.pi * 55 * t), 0.2 * np.sin(2 * np.pi * 1000 * t)])[None],
        }
        with support.session(self.dir / "spec.onnx") as s:
            for name, mix in mixes.items():
                mix = mix.astype(np.float32)
                with self.subTest(name):
                    (got,) = s.run({htdemucs.MIX: mix}, ["spectrogram"])
                    self.assert_close(got, htdemucs.spec_reference(mix))

    def test_inverse_half_matches_numpy(self):
        rng = np.random.default_rng(4)
        spectral = (0.1 * rng.standard_normal((1, 4, 4, htdemucs.BINS, htdemucs.FRAMES))).astype(np.float32)
        with support.session(self.dir / "ispec.onnx") as s:
            (got,) = s.run({"spectral": spectral}, ["time"])
        self.assert_close(got, htdemucs.ispec_reference(spectral))

    def test_halves_invert_each_other_away_from_the_segment_edges(self):
        # The model's frames 0, 1, 338 and 339 are dropped by design, so only
        # the inside of the segment comes back exactly.
        t = np.arange(htdemucs.SEGMENT) / 44100.0
        mix = np.stack([0.3 * np.sin(2 * np.pi * 220 * t), 0.2 * np.sin(2 * np.pi * 330 * t)])[None]
        spec = htdemucs.spec_reference(mix.astype(np.float32))
        back = htdemucs.ispec_reference(np.repeat(spec.reshape(1, 1, 4, htdemucs.BINS, htdemucs.FRAMES), 4, axis=1))
        self.assertLess(float(np.abs(back[0, 1] - mix[0])[:, 4096:-4096].max()), 1e-5)


class WrappedModel(unittest.TestCase):
    def test_bass_row_follows_the_bass_of_a_synthetic_mix(self):
        model = support.installed_model(RELATIVE)
        bass, drums, lead = signals.mix_parts(htdemucs.SEGMENT, 44100)
        mix = (bass + drums + lead)[None]
        with support.session(model, optimization_level=0) as s:
            (stems,) = s.run({htdemucs.MIX: mix}, [htdemucs.STEMS])
        self.assertEqual(stems.shape, (1, 4, 2, htdemucs.SEGMENT))
        self.assertGreater(signals.correlation(stems[0, 1], bass), 0.95)
        self.assertLess(abs(signals.correlation(stems[0, 1], drums)), 0.2)
        self.assertLess(abs(signals.correlation(stems[0, 1], lead)), 0.2)
        self.assertGreater(signals.correlation(stems[0, 0], drums), 0.9)


if __name__ == "__main__":
    unittest.main()

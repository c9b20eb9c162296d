"""The stand-in separation models the C++ tests use."""

import pathlib
import sys
import tempfile
import unittest

import numpy as np

import model_test_support as support
import signals

sys.path.insert(0, str(support.ROOT / "tests/support/models"))
import standin_models  # noqa: E402


class StandinModels(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        support.runtime_library()
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = pathlib.Path(cls.tmp.name)
        standin_models.write_all(cls.dir)
        bass, drums, lead = signals.mix_parts(standin_models.SEGMENT, 44100)
        cls.mix = (bass + drums + lead)[None]

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def run_model(self, name, input_name, outputs):
        with support.session(self.dir / name) as s:
            return s.run({input_name: self.mix}, outputs)

    def test_bass_row_is_the_low_passed_mix(self):
        (stems,) = self.run_model("standin_separation.onnx", "mix", ["stems"])
        self.assertEqual(stems.shape, (1, 4, 2, standin_models.SEGMENT))
        self.assertLess(float(np.abs(stems - standin_models.reference(self.mix)).max()), 1e-5)
        self.assertEqual(float(np.abs(stems[0, 0]).max()), 0.0)
        self.assertEqual(float(np.abs(stems[0, 3]).max()), 0.0)
        self.assertLess(float(np.abs(stems[0].sum(axis=0) - self.mix[0]).max()), 1e-5)

    def test_error_case_variants_have_their_shapes(self):
        n = standin_models.SEGMENT
        cases = [
            ("standin_separation_one_row.onnx", "mix", ["stems"], [(1, 1, 2, n)]),
            ("standin_separation_3d.onnx", "mix", ["stems"], [(1, 4, n)]),
            ("standin_separation_renamed.onnx", "audio", ["separated"], [(1, 4, 2, n)]),
            ("standin_separation_two_outputs.onnx", "mix", ["levels", "stems"], [(1, 4), (1, 4, 2, n)]),
            ("standin_separation_short.onnx", "mix", ["stems"], [(1, 4, 2, standin_models.SHORT)]),
        ]
        for name, input_name, outputs, shapes in cases:
            with self.subTest(name):
                self.assertEqual([r.shape for r in self.run_model(name, input_name, outputs)], shapes)

    def test_identity_variant_gives_the_mix_in_every_row(self):
        (stems,) = self.run_model("standin_separation_identity.onnx", "mix", ["stems"])
        self.assertEqual(stems.shape, (1, 4, 2, standin_models.SEGMENT))
        for row in range(4):
            self.assertTrue(np.array_equal(stems[0, row], self.mix[0]))

    def test_variants_with_graphs_of_their_own_are_deterministic(self):
        with tempfile.TemporaryDirectory() as other:
            standin_models.write_all(other)
            for name in standin_models.BUILT_MODELS:
                self.assertEqual((self.dir / name).read_bytes(), (pathlib.Path(other) / name).read_bytes())

    def test_generation_is_deterministic(self):
        with tempfile.TemporaryDirectory() as other:
            standin_models.write_all(other)
            for name in [*standin_models.MODELS, *standin_models.PITCH_MODELS]:
                self.assertEqual((self.dir / name).read_bytes(), (pathlib.Path(other) / name).read_bytes())


class PitchStandinModels(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        support.runtime_library()
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = pathlib.Path(cls.tmp.name)
        standin_models.write_pitch_standins(cls.dir)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def run_model(self, name, inputs, outputs):
        with support.session(self.dir / name) as s:
            return s.run(inputs, outputs)

    def test_basic_pitch_planes_are_the_window_samples(self):
        window = (np.arange(standin_models.BASIC_PITCH_WINDOW, dtype=np.float32) * 2.0 ** -16).reshape(1, -1, 1)
        note, onset = self.run_model("standin_basic_pitch.onnx", {standin_models.BASIC_PITCH_INPUT: window},
                                     [standin_models.BASIC_PITCH_NOTE, standin_models.BASIC_PITCH_ONSET])
        self.assertEqual(note.shape, (1, 172, 88))
        np.testing.assert_array_equal(note.ravel(), window.ravel()[:15136])
        np.testing.assert_array_equal(onset.ravel(), window.ravel()[15136:30272])
        cases = [("standin_basic_pitch_rank2.onnx", (172, 88)), ("standin_basic_pitch_30_frames.onnx", (1, 30, 88)),
                 ("standin_basic_pitch_87_bins.onnx", (1, 172, 87)), ("standin_basic_pitch_4d.onnx", (1, 172, 88, 1))]
        for name, shape in cases:
            with self.subTest(name):
                (out,) = self.run_model(name, {standin_models.BASIC_PITCH_INPUT: window},
                                        [standin_models.BASIC_PITCH_NOTE])
                self.assertEqual(out.shape, shape)

    def test_crepe_rows_are_the_frames_first_samples(self):
        frames = np.arange(3 * 1024, dtype=np.float32).reshape(3, 1024)
        (rows,) = self.run_model("standin_crepe.onnx", {"frames": frames}, ["probabilities"])
        np.testing.assert_array_equal(rows, frames[:, :360])
        for name, shape in [("standin_crepe_361.onnx", (3, 361)), ("standin_crepe_3d.onnx", (3, 360, 1)),
                            ("standin_crepe_extra_row.onnx", (4, 360))]:
            with self.subTest(name):
                (out,) = self.run_model(name, {"frames": frames}, ["probabilities"])
                self.assertEqual(out.shape, shape)


if __name__ == "__main__":
    unittest.main()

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

    def test_generation_is_deterministic(self):
        with tempfile.TemporaryDirectory() as other:
            standin_models.write_all(other)
            for name in standin_models.MODELS:
                self.assertEqual((self.dir / name).read_bytes(), (pathlib.Path(other) / name).read_bytes())


if __name__ == "__main__":
    unittest.main()

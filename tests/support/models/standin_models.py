"""Writes the small stand-in separation models the tests run in place of the
real one: same tensor interface, same row order, a fixed filter in place of
the network.

    standin_models.py OUTDIR

standin_separation.onnx            mix [1, 2, 343980] -> stems [1, 4, 2, 343980]:
                                   bass = the mix through a fixed low-pass FIR,
                                   other = the mix minus the bass, drums and
                                   vocals silent
standin_separation_identity.onnx   every stem row is the mix itself (exact
                                   overlap-add checks)
standin_separation_loop.onnx       a Loop that never ends by itself; only
                                   terminating the run stops it
standin_separation_one_row.onnx    stems [1, 1, 2, 343980]: only one stem row
standin_separation_3d.onnx         stems [1, 4, 343980]: no channel axis
standin_separation_renamed.onnx    input "audio", output "separated"
standin_separation_two_outputs.onnx outputs "levels" [1, 4] then "stems"
standin_separation_short.onnx      stems [1, 4, 2, 342980]: 1000 frames short

Pitch stand-ins (the window's own samples in place of the network, so every
value of the stitched result can be checked):

standin_basic_pitch.onnx           serving_default_input_2:0 [1, 43844, 1] ->
                                   StatefulPartitionedCall:1 (note) = samples
                                   0..15135 of the window as [1, 172, 88],
                                   StatefulPartitionedCall:2 (onset) = samples
                                   15136..30271 likewise
standin_basic_pitch_rank2.onnx     both outputs [172, 88]
standin_basic_pitch_30_frames.onnx both outputs [1, 30, 88]
standin_basic_pitch_87_bins.onnx   both outputs [1, 172, 87]
standin_basic_pitch_4d.onnx        both outputs [1, 172, 88, 1]
standin_basic_pitch_loop.onnx      never returns unless terminated
standin_crepe.onnx                 frames [k, 1024] -> probabilities [k, 360] =
                                   the first 360 samples of each frame
standin_crepe_361.onnx             probabilities [k, 361]
standin_crepe_3d.onnx              probabilities [k, 360, 1]
standin_crepe_extra_row.onnx       probabilities [k + 1, 360]
standin_crepe_loop.onnx            never returns unless terminated
"""

import pathlib
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

SEGMENT = 343980
SHORT = SEGMENT - 1000
TAPS = 255
CUTOFF_HZ = 1000.0
RATE = 44100.0


def lowpass_kernel():
    """Hann-windowed sinc with unit gain at DC (symmetric, so convolution and
    correlation agree)."""
    n = np.arange(TAPS) - (TAPS - 1) / 2
    h = np.sinc(2 * CUTOFF_HZ / RATE * n) * (0.5 + 0.5 * np.cos(2 * np.pi * n / (TAPS + 1)))
    return (h / h.sum()).astype(np.float32)


def reference(mix):
    """stems of the plain stand-in for mix [1, 2, SEGMENT], in float64."""
    mix = np.asarray(mix, np.float64).reshape(2, -1)
    k = lowpass_kernel().astype(np.float64)
    bass = np.stack([np.convolve(ch, k, mode="same") for ch in mix])
    zeros = np.zeros_like(bass)
    return np.stack([zeros, bass, mix - bass, zeros])[None]


class _Graph:
    def __init__(self):
        self.nodes, self.inits, self.n = [], [], 0

    def const(self, value):
        self.n += 1
        name = f"c{self.n}"
        self.inits.append(numpy_helper.from_array(np.asarray(value).copy(order="C"), name))
        return name

    def op(self, op_type, inputs, output=None, **attrs):
        self.n += 1
        out = output or f"t{self.n}"
        self.nodes.append(helper.make_node(op_type, inputs, [out], **attrs))
        return out


def _ints(g, values):
    return g.const(np.asarray(values, np.int64))


def _separation(input_name="mix", output_name="stems", rows="all", layout="4d", extra_output=False):
    g = _Graph()
    x = g.op("Reshape", [input_name, _ints(g, [2, 1, SEGMENT])])
    half = (TAPS - 1) // 2
    bass = g.op("Conv", [x, g.const(lowpass_kernel().reshape(1, 1, TAPS))], pads=[half, half])
    bass = g.op("Reshape", [bass, _ints(g, [1, 1, 2, SEGMENT])])
    mix = g.op("Reshape", [input_name, _ints(g, [1, 1, 2, SEGMENT])])
    other = g.op("Sub", [mix, bass])
    silent = g.op("Mul", [bass, g.const(np.float32(0.0))])
    if rows == "bass":
        stems = bass
        shape = [1, 1, 2, SEGMENT]
    else:
        stems = g.op("Concat", [silent, bass, other, silent], axis=1)
        shape = [1, 4, 2, SEGMENT]
    if layout == "3d":
        stems = g.op("Slice", [stems, _ints(g, [0]), _ints(g, [1]), _ints(g, [2])])
        stems = g.op("Reshape", [stems, _ints(g, [1, 4, SEGMENT])])
        shape = [1, 4, SEGMENT]
    elif layout == "short":
        stems = g.op("Slice", [stems, _ints(g, [0]), _ints(g, [SHORT]), _ints(g, [3])])
        shape = [1, 4, 2, SHORT]
    g.op("Identity", [stems], output=output_name)
    outputs = [helper.make_tensor_value_info(output_name, TensorProto.FLOAT, shape)]
    if extra_output:
        levels = g.op("ReduceMax", [g.op("Abs", [output_name])], axes=[2, 3], keepdims=0)
        g.op("Identity", [levels], output="levels")
        outputs.insert(0, helper.make_tensor_value_info("levels", TensorProto.FLOAT, [1, 4]))
    graph = helper.make_graph(
        g.nodes, "standin",
        [helper.make_tensor_value_info(input_name, TensorProto.FLOAT, [1, 2, SEGMENT])],
        outputs, initializer=g.inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)],
                              producer_name="marrowline-test-support")
    model.ir_version = 8
    onnx.checker.check_model(model)
    return model


MODELS = {
    "standin_separation.onnx": {},
    "standin_separation_one_row.onnx": {"rows": "bass"},
    "standin_separation_3d.onnx": {"layout": "3d"},
    "standin_separation_renamed.onnx": {"input_name": "audio", "output_name": "separated"},
    "standin_separation_two_outputs.onnx": {"extra_output": True},
    "standin_separation_short.onnx": {"layout": "short"},
}


def _separation_model(nodes, inits, input_name="mix", output_name="stems"):
    graph = helper.make_graph(
        nodes, "standin",
        [helper.make_tensor_value_info(input_name, TensorProto.FLOAT, [1, 2, SEGMENT])],
        [helper.make_tensor_value_info(output_name, TensorProto.FLOAT, [1, 4, 2, SEGMENT])],
        initializer=inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)],
                              producer_name="marrowline-test-support")
    model.ir_version = 8
    onnx.checker.check_model(model)
    return model


def _identity_separation():
    g = _Graph()
    mix = g.op("Reshape", ["mix", _ints(g, [1, 1, 2, SEGMENT])])
    g.op("Concat", [mix, mix, mix, mix], output="stems", axis=1)
    return _separation_model(g.nodes, g.inits)


def _loop_separation():
    # Loop with an endless trip count and a condition that stays true; the
    # runtime checks its terminate flag between the body's runs.
    body = helper.make_graph(
        [helper.make_node("Identity", ["cond_in"], ["cond_out"]),
         helper.make_node("Identity", ["carried_in"], ["carried_out"])],
        "forever",
        [helper.make_tensor_value_info("iteration", TensorProto.INT64, []),
         helper.make_tensor_value_info("cond_in", TensorProto.BOOL, []),
         helper.make_tensor_value_info("carried_in", TensorProto.FLOAT, [1, 2, SEGMENT])],
        [helper.make_tensor_value_info("cond_out", TensorProto.BOOL, []),
         helper.make_tensor_value_info("carried_out", TensorProto.FLOAT, [1, 2, SEGMENT])])
    g = _Graph()
    trips = g.const(np.int64(2 ** 62))
    keep_going = g.const(np.bool_(True))
    g.n += 1
    looped = f"t{g.n}"
    g.nodes.append(helper.make_node("Loop", [trips, keep_going, "mix"], [looped], body=body))
    mix = g.op("Reshape", [looped, _ints(g, [1, 1, 2, SEGMENT])])
    g.op("Concat", [mix, mix, mix, mix], output="stems", axis=1)
    return _separation_model(g.nodes, g.inits)


# Variants with a graph of their own.
BUILT_MODELS = {
    "standin_separation_identity.onnx": _identity_separation,
    "standin_separation_loop.onnx": _loop_separation,
}


def write_all(out_dir):
    out = pathlib.Path(out_dir)
    out.mkdir(parents=True, exist_ok=True)
    builders = {name: (lambda o=options: _separation(**o)) for name, options in MODELS.items()}
    builders.update(BUILT_MODELS)
    for name, build in builders.items():
        data = build().SerializeToString()
        tmp = out / f".{name}.tmp"
        tmp.write_bytes(data)
        tmp.replace(out / name)
    write_pitch_standins(out)


# ---- pitch stand-ins --------------------------------------------------------

BASIC_PITCH_INPUT = "serving_default_input_2:0"
BASIC_PITCH_WINDOW = 43844
BASIC_PITCH_NOTE = "StatefulPartitionedCall:1"
BASIC_PITCH_ONSET = "StatefulPartitionedCall:2"
CREPE_FRAME = 1024


def _endless(g, x):
    """A value of 0.0 [1] that depends on x and takes forever to compute:
    a Loop with no trip limit that only the runtime's terminate flag ends."""
    body = helper.make_graph(
        [helper.make_node("Identity", ["cond_in"], ["cond_out"]),
         helper.make_node("Identity", ["v_in"], ["v_out"])],
        "endless",
        [helper.make_tensor_value_info("i", TensorProto.INT64, []),
         helper.make_tensor_value_info("cond_in", TensorProto.BOOL, []),
         helper.make_tensor_value_info("v_in", TensorProto.FLOAT, [1])],
        [helper.make_tensor_value_info("cond_out", TensorProto.BOOL, []),
         helper.make_tensor_value_info("v_out", TensorProto.FLOAT, [1])])
    start = g.op("Mul", [g.op("ReduceSum", [x], keepdims=0), g.const(np.float32(0.0))])
    start = g.op("Reshape", [start, _ints(g, [1])])
    return g.op("Loop", ["", g.const(np.bool_(True)), start], body=body)


def _pitch_model(inputs, outputs, nodes_of):
    g = _Graph()
    nodes_of(g)
    graph = helper.make_graph(g.nodes, "standin_pitch", inputs, outputs, initializer=g.inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)],
                              producer_name="marrowline-test-support")
    model.ir_version = 8
    onnx.checker.check_model(model)
    return model


def _basic_pitch(frames=172, bins=88, layout="3d", endless=False):
    count = frames * bins
    shape = {"3d": [1, frames, bins], "2d": [frames, bins], "4d": [1, frames, bins, 1]}[layout]

    def nodes(g):
        x = g.op("Reshape", [BASIC_PITCH_INPUT, _ints(g, [BASIC_PITCH_WINDOW])])
        if endless:
            x = g.op("Add", [x, _endless(g, x)])
        for name, first in ((BASIC_PITCH_NOTE, 0), (BASIC_PITCH_ONSET, count)):
            plane = g.op("Slice", [x, _ints(g, [first]), _ints(g, [first + count]), _ints(g, [0])])
            g.op("Reshape", [plane, _ints(g, shape)], output=name)

    return _pitch_model(
        [helper.make_tensor_value_info(BASIC_PITCH_INPUT, TensorProto.FLOAT, [1, BASIC_PITCH_WINDOW, 1])],
        [helper.make_tensor_value_info(n, TensorProto.FLOAT, shape) for n in (BASIC_PITCH_NOTE, BASIC_PITCH_ONSET)],
        nodes)


def _crepe(bins=360, layout="2d", endless=False):
    shape = {"2d": ["k", bins], "3d": ["k", bins, 1], "extra_row": ["k1", bins]}[layout]

    def nodes(g):
        x = "frames"
        if endless:
            x = g.op("Add", [x, _endless(g, x)])
        rows = g.op("Slice", [x, _ints(g, [0]), _ints(g, [bins]), _ints(g, [1])])
        if layout == "3d":
            rows = g.op("Unsqueeze", [rows, _ints(g, [2])])
        elif layout == "extra_row":
            first = g.op("Slice", [rows, _ints(g, [0]), _ints(g, [1]), _ints(g, [0])])
            rows = g.op("Concat", [rows, first], axis=0)
        g.op("Identity", [rows], output="probabilities")

    return _pitch_model(
        [helper.make_tensor_value_info("frames", TensorProto.FLOAT, ["k", CREPE_FRAME])],
        [helper.make_tensor_value_info("probabilities", TensorProto.FLOAT, shape)],
        nodes)


PITCH_MODELS = {
    "standin_basic_pitch.onnx": lambda: _basic_pitch(),
    "standin_basic_pitch_rank2.onnx": lambda: _basic_pitch(layout="2d"),
    "standin_basic_pitch_30_frames.onnx": lambda: _basic_pitch(frames=30),
    "standin_basic_pitch_87_bins.onnx": lambda: _basic_pitch(bins=87),
    "standin_basic_pitch_4d.onnx": lambda: _basic_pitch(layout="4d"),
    "standin_basic_pitch_loop.onnx": lambda: _basic_pitch(endless=True),
    "standin_crepe.onnx": lambda: _crepe(),
    "standin_crepe_361.onnx": lambda: _crepe(bins=361),
    "standin_crepe_3d.onnx": lambda: _crepe(layout="3d"),
    "standin_crepe_extra_row.onnx": lambda: _crepe(layout="extra_row"),
    "standin_crepe_loop.onnx": lambda: _crepe(endless=True),
}


def write_pitch_standins(out):
    for name, build in PITCH_MODELS.items():
        tmp = out / f".{name}.tmp"
        tmp.write_bytes(build().SerializeToString())
        tmp.replace(out / name)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    write_all(sys.argv[1])

"""Converts the Basic Pitch TF.js graph model into ONNX with the tensor names
the pitch stage reads.

Every tensor that does not depend on the audio (weights, shapes, shape
arithmetic) is evaluated once with numpy at batch 1 and written as a
constant; only the data path becomes ONNX nodes.

    basic_pitch.py convert PACKAGE.tgz OUT.onnx
"""

import argparse
import sys

import numpy as np

import onnx_build
import tfjs_graph

INPUT_NAME = "serving_default_input_2:0"
WINDOW = 43844
# TF output -> the name the pitch stage expects, with the fixed shape.
OUTPUTS = [
    ("Identity", "StatefulPartitionedCall:0", [1, 172, 264]),    # contour
    ("Identity_1", "StatefulPartitionedCall:1", [1, 172, 88]),   # note
    ("Identity_2", "StatefulPartitionedCall:2", [1, 172, 88]),   # onset
]
_INT64_MIN = -(2 ** 63)


def _axis(a, rank):
    a = int(a)
    return a + rank if a < 0 else a


class _Converter:
    def __init__(self, graph, values):
        self.g = graph
        self.v = values
        self.b = onnx_build.GraphBuilder()
        self.data = set()      # TF tensors that depend on the audio
        self.onnx_name = {}    # TF tensor -> ONNX tensor
        self.const_cache = {}

    def operand(self, tf_name):
        """ONNX name of an input: the data tensor, or its folded value."""
        if tf_name in self.data:
            return self.onnx_name[tf_name]
        if tf_name not in self.const_cache:
            value = self.v[tf_name]
            if value.dtype != np.float32:
                raise ValueError(f"non-float constant {tf_name} used as an operand")
            self.const_cache[tf_name] = self.b.const(value, "w")
        return self.const_cache[tf_name]

    def value(self, tf_name):
        if tf_name in self.data:
            raise ValueError(f"{tf_name} must be constant here")
        return self.v[tf_name]

    def run(self):
        placeholder = self.g.placeholders
        if len(placeholder) != 1:
            raise ValueError("expected one graph input")
        for n in self.g.nodes:
            if n.op == "Placeholder":
                self.data.add(n.name)
                self.onnx_name[n.name] = INPUT_NAME
                continue
            if n.op == "Shape" or not any(i in self.data for i in n.inputs):
                continue  # folds into a constant
            self.data.add(n.name)
            self.onnx_name[n.name] = self.emit(n)
        for tf_name, name, _ in OUTPUTS:
            if tf_name not in self.data:
                raise ValueError(f"output {tf_name} does not depend on the input")
            self.b.op("Identity", [self.onnx_name[tf_name]], outputs=[name])
        return self.b

    def emit(self, n):
        b, ins, out = self.b, n.inputs, self.v[n.name]
        x = lambda i=0: self.operand(ins[i])  # noqa: E731
        shape_in = lambda i=0: self.v[ins[i]].shape  # noqa: E731
        op = n.op
        if op == "Identity":
            return b.op("Identity", [x()])
        if op == "Reshape":
            return b.op("Reshape", [x(), b.ints(out.shape)])
        if op == "ExpandDims":
            return b.op("Unsqueeze", [x(), b.ints([_axis(self.value(ins[1]), out.ndim)])])
        if op == "Squeeze":
            dims = n.ints("squeeze_dims") or [i for i, d in enumerate(shape_in()) if d == 1]
            return b.op("Squeeze", [x(), b.ints([_axis(d, len(shape_in())) for d in dims])])
        if op == "Transpose":
            return b.op("Transpose", [x()], perm=[int(p) for p in self.value(ins[1])])
        if op in ("Pad", "MirrorPad"):
            p = np.asarray(self.value(ins[1]), dtype=np.int64)
            pads = b.ints(list(p[:, 0]) + list(p[:, 1]))
            if op == "MirrorPad":
                if n.text("mode") != "REFLECT":
                    raise ValueError(f"{n.name}: MirrorPad {n.text('mode')} is not supported")
                return b.op("Pad", [x(), pads], mode="reflect")
            return b.op("Pad", [x(), pads], mode="constant")
        if op == "StridedSlice":
            return self.strided_slice(n)
        if op == "Pack":
            axis = _axis(n.int_attr("axis"), out.ndim)
            parts = [b.op("Unsqueeze", [self.operand(i), b.ints([axis])]) for i in ins]
            return b.op("Concat", parts, axis=axis)
        if op == "ConcatV2":
            axis = _axis(self.value(ins[-1]), out.ndim)
            return b.op("Concat", [self.operand(i) for i in ins[:-1]], axis=axis)
        if op in ("Conv2D", "_FusedConv2D"):
            return self.conv(n)
        unary = {"Neg": "Neg", "Sqrt": "Sqrt", "Log": "Log", "Sigmoid": "Sigmoid"}
        if op in unary:
            return b.op(unary[op], [x()])
        if op == "Square":
            return b.op("Mul", [x(), x()])
        binary = {"Mul": "Mul", "Add": "Add", "AddV2": "Add", "Sub": "Sub"}
        if op in binary:
            return b.op(binary[op], [x(0), x(1)])
        if op in ("Sum", "Min", "Max"):
            axes = [_axis(a, len(shape_in())) for a in np.atleast_1d(self.value(ins[1]))]
            keep = int(bool(n.attr.get("keep_dims", {}).get("b", False)))
            if op == "Sum":
                return b.op("ReduceSum", [x(), b.ints(axes)], keepdims=keep)
            return b.op("ReduceMin" if op == "Min" else "ReduceMax", [x()], axes=axes, keepdims=keep)
        if op == "DivNoNan":
            num, den = x(0), x(1)
            zero = b.const(np.zeros([], np.float32), "zero")
            is_zero = b.op("Equal", [den, zero])
            quotient = b.op("Div", [num, den])
            return b.op("Where", [is_zero, zero, quotient])
        raise ValueError(f"{n.name}: op {op} has no ONNX mapping")

    def strided_slice(self, n):
        b = self.b
        shape = self.v[n.inputs[0]].shape
        index = tfjs_graph.strided_slice_index(n, *[self.value(i) for i in n.inputs[1:4]])
        # Expand the ellipsis and drop new axes: what remains indexes input axes.
        consumed = sum(1 for e in index if e is not None and e is not Ellipsis)
        full = []
        for e in index:
            if e is Ellipsis:
                full.extend([slice(None)] * (len(shape) - consumed))
            elif e is not None:
                full.append(e)
        full.extend([slice(None)] * (len(shape) - len(full)))
        starts, ends, axes, steps = [], [], [], []
        for axis, (e, dim) in enumerate(zip(full, shape)):
            if isinstance(e, int):
                k = e + dim if e < 0 else e
                s = (k, k + 1, 1)
            else:
                s = e.indices(dim)
            if s == (0, dim, 1):
                continue
            start, stop, step = s
            if step < 0 and stop < 0:
                stop = _INT64_MIN  # up to and including index 0
            starts.append(start)
            ends.append(stop)
            axes.append(axis)
            steps.append(step)
        y = self.operand(n.inputs[0])
        if axes:
            y = b.op("Slice", [y, b.ints(starts), b.ints(ends), b.ints(axes), b.ints(steps)])
        out_shape = self.v[n.name].shape
        return b.op("Reshape", [y, b.ints(out_shape)])

    def conv(self, n):
        b = self.b
        x_shape, w = self.v[n.inputs[0]].shape, self.value(n.inputs[1])
        strides, dilations, pads = tfjs_graph.conv_params(n, x_shape, w.shape)
        nchw = b.op("Transpose", [self.operand(n.inputs[0])], perm=[0, 3, 1, 2])
        inputs = [nchw, b.const(np.transpose(w, (3, 2, 0, 1)), "conv_w")]
        fused = n.texts("fused_ops") if n.op == "_FusedConv2D" else []
        relu = False
        for op in fused:
            if op == "BiasAdd":
                inputs.append(b.const(self.value(n.inputs[2]).reshape(-1), "conv_b"))
            elif op == "Relu":
                relu = True
            else:
                raise ValueError(f"{n.name}: fused op {op} is not supported")
        y = b.op("Conv", inputs, strides=list(strides), dilations=list(dilations),
                 pads=[pads[0], pads[2], pads[1], pads[3]], kernel_shape=list(w.shape[0:2]))
        if relu:
            y = b.op("Relu", [y])
        return b.op("Transpose", [y], perm=[0, 2, 3, 1])


def probe_input(seconds_offset=0.0):
    """A fixed signal for folding shapes; the values do not reach the model."""
    t = (np.arange(WINDOW) / 22050.0) + seconds_offset
    return (0.25 * np.sin(2 * np.pi * 110.0 * t)).astype(np.float32).reshape(1, WINDOW, 1)


def convert(package_tgz):
    graph, _ = tfjs_graph.load_from_package(package_tgz)
    (placeholder,) = graph.placeholders
    values = tfjs_graph.evaluate(graph, {placeholder: probe_input()})
    builder = _Converter(graph, values).run()
    return onnx_build.make_model(
        builder,
        [(INPUT_NAME, [1, WINDOW, 1])],
        [(name, shape) for _, name, shape in OUTPUTS],
        "Basic Pitch (Spotify, Apache-2.0) converted from its TF.js graph model; "
        "input: 43844 raw mono samples at 22050 Hz.")


def reference(package_tgz, audio):
    """numpy evaluation of the original graph: (contour, note, onset)."""
    graph, _ = tfjs_graph.load_from_package(package_tgz)
    (placeholder,) = graph.placeholders
    values = tfjs_graph.evaluate(graph, {placeholder: np.asarray(audio, np.float32).reshape(1, WINDOW, 1)})
    return [values[tf_name] for tf_name, _, _ in OUTPUTS]


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    c = sub.add_parser("convert")
    c.add_argument("package")
    c.add_argument("output")
    args = parser.parse_args(argv)
    model = convert(args.package)
    onnx_build.save(model, args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

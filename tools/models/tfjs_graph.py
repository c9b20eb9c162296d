"""A TF.js graph model read from its package, and a numpy evaluation of it.

The evaluation is the reference the ONNX conversion is checked against, and
it gives the converter every tensor's value and shape at batch 1, so that
shape arithmetic folds into constants.
"""

import json
import tarfile

import numpy as np

_DTYPES = {"float32": np.float32, "int32": np.int32}


class Node:
    def __init__(self, raw):
        self.name = raw["name"]
        self.op = raw["op"]
        self.inputs = [i.split(":")[0] for i in raw.get("input", []) if not i.startswith("^")]
        for i in raw.get("input", []):
            if ":" in i and not i.endswith(":0"):
                raise ValueError(f"{self.name}: only single-output producers are supported ({i})")
        self.attr = raw.get("attr", {})

    def int_attr(self, key, default=0):
        a = self.attr.get(key)
        return int(a["i"]) if a and "i" in a else default

    def ints(self, key):
        a = self.attr.get(key)
        if not a:
            return []
        return [int(v) for v in a.get("list", {}).get("i", [])]

    def text(self, key):
        import base64
        a = self.attr.get(key)
        return base64.b64decode(a["s"]).decode() if a and "s" in a else ""

    def texts(self, key):
        import base64
        a = self.attr.get(key)
        return [base64.b64decode(s).decode() for s in a.get("list", {}).get("s", [])] if a else []


class Graph:
    def __init__(self, topology, weights_manifest, shards):
        nodes = [Node(n) for n in topology["node"]]
        self.nodes = _topological(nodes)
        self.by_name = {n.name: n for n in self.nodes}
        data = b"".join(shards)
        self.consts = {}
        offset = 0
        for group in weights_manifest:
            for w in group["weights"]:
                if "quantization" in w:
                    raise ValueError(f"quantized weight {w['name']} is not supported")
                dtype = np.dtype(_DTYPES[w["dtype"]])
                count = int(np.prod(w["shape"])) if w["shape"] else 1
                size = count * dtype.itemsize
                value = np.frombuffer(data, dtype=dtype, count=count, offset=offset).reshape(w["shape"])
                self.consts[w["name"]] = value.copy()
                offset += size
        if offset != len(data):
            raise ValueError(f"weights use {offset} of {len(data)} shard bytes")
        for n in self.nodes:
            if n.op == "Const" and n.name not in self.consts:
                raise ValueError(f"constant {n.name} has no weights")
        self.placeholders = [n.name for n in self.nodes if n.op == "Placeholder"]


def _topological(nodes):
    by_name = {n.name: n for n in nodes}
    order, state = [], {}
    for root in nodes:
        stack = [(root, False)]
        while stack:
            n, done = stack.pop()
            if done:
                state[n.name] = 2
                order.append(n)
                continue
            if state.get(n.name):
                continue
            state[n.name] = 1
            stack.append((n, True))
            for i in reversed(n.inputs):
                if i not in by_name:
                    raise ValueError(f"{n.name}: unknown input {i}")
                if not state.get(i):
                    stack.append((by_name[i], False))
    return order


def load_from_package(tgz_path, model_dir="package/model"):
    """Reads model.json and its weight shards straight from an npm tarball."""
    with tarfile.open(tgz_path, "r:gz") as tar:
        model = json.load(tar.extractfile(f"{model_dir}/model.json"))
        if model.get("format") != "graph-model":
            raise ValueError("not a TF.js graph model")
        shards = []
        for group in model["weightsManifest"]:
            for p in group["paths"]:
                shards.append(tar.extractfile(f"{model_dir}/{p}").read())
    return Graph(model["modelTopology"], model["weightsManifest"], shards), model.get("signature", {})


# ---------------------------------------------------------------------------
# numpy evaluation

def strided_slice_index(node, begin, end, strides):
    """The numpy index that TF's StridedSlice masks describe."""
    bm, em = node.int_attr("begin_mask"), node.int_attr("end_mask")
    ellipsis, new_axis = node.int_attr("ellipsis_mask"), node.int_attr("new_axis_mask")
    shrink = node.int_attr("shrink_axis_mask")
    index = []
    for i in range(len(begin)):
        bit = 1 << i
        if ellipsis & bit:
            index.append(Ellipsis)
        elif new_axis & bit:
            index.append(None)
        elif shrink & bit:
            index.append(int(begin[i]))
        else:
            index.append(slice(None if bm & bit else int(begin[i]),
                               None if em & bit else int(end[i]),
                               int(strides[i])))
    return tuple(index)


def conv_padding(node, in_hw, k_hw, strides, dilations):
    """Explicit (top, bottom, left, right) padding of a TF Conv2D."""
    mode = node.text("padding")
    if mode == "VALID":
        return (0, 0, 0, 0)
    if mode != "SAME":
        raise ValueError(f"{node.name}: padding {mode} is not supported")
    pads = []
    for size, k, s, d in zip(in_hw, k_hw, strides, dilations):
        out = -(-size // s)
        total = max((out - 1) * s + (k - 1) * d + 1 - size, 0)
        pads.append((total // 2, total - total // 2))
    return (pads[0][0], pads[0][1], pads[1][0], pads[1][1])


def conv_params(node, x_shape, w_shape):
    if node.text("data_format") not in ("", "NHWC"):
        raise ValueError(f"{node.name}: only NHWC convolutions are supported")
    strides = node.ints("strides") or [1, 1, 1, 1]
    dilations = node.ints("dilations") or [1, 1, 1, 1]
    s, d = strides[1:3], dilations[1:3]
    pads = conv_padding(node, x_shape[1:3], w_shape[0:2], s, d)
    return s, d, pads


def _conv2d(node, x, w):
    s, d, pads = conv_params(node, x.shape, w.shape)
    if d != [1, 1]:
        raise ValueError(f"{node.name}: dilated convolutions are not supported")
    x = np.pad(x, ((0, 0), (pads[0], pads[1]), (pads[2], pads[3]), (0, 0)))
    win = np.lib.stride_tricks.sliding_window_view(x, w.shape[0:2], axis=(1, 2))
    win = win[:, ::s[0], ::s[1]]  # [N, OH, OW, C, KH, KW]
    return np.tensordot(win, w, axes=((4, 5, 3), (0, 1, 2))).astype(np.float32)


def _fused_conv2d(node, x, w, *args):
    ops = node.texts("fused_ops")
    y = _conv2d(node, x, w)
    rest = list(args)
    for op in ops:
        if op == "BiasAdd":
            y = y + rest.pop(0)
        elif op == "Relu":
            y = np.maximum(y, 0)
        else:
            raise ValueError(f"{node.name}: fused op {op} is not supported")
    return y.astype(np.float32)


def _reduce(fn):
    def run(node, x, axes):
        return fn(x, axis=tuple(int(a) for a in np.atleast_1d(axes)),
                  keepdims=bool(node.attr.get("keep_dims", {}).get("b", False)))
    return run


def _div_no_nan(node, x, y):
    with np.errstate(divide="ignore", invalid="ignore"):
        q = np.divide(x, y)
    return np.where(y == 0, np.zeros_like(q), q).astype(x.dtype)


def _mirror_pad(node, x, p):
    mode = node.text("mode")
    if mode != "REFLECT":
        raise ValueError(f"{node.name}: MirrorPad {mode} is not supported")
    return np.pad(x, [tuple(int(v) for v in r) for r in p], mode="reflect")


def _squeeze(node, x):
    dims = node.ints("squeeze_dims")
    return np.squeeze(x, axis=tuple(dims)) if dims else np.squeeze(x)


EVAL = {
    "Identity": lambda n, x: x,
    "Shape": lambda n, x: np.array(x.shape, dtype=np.int32),
    "Reshape": lambda n, x, s: x.reshape([int(v) for v in s]),
    "ExpandDims": lambda n, x, a: np.expand_dims(x, int(a)),
    "Squeeze": _squeeze,
    "Transpose": lambda n, x, p: np.transpose(x, [int(v) for v in p]),
    "Pad": lambda n, x, p: np.pad(x, [tuple(int(v) for v in r) for r in p]),
    "MirrorPad": _mirror_pad,
    "StridedSlice": lambda n, x, b, e, s: np.array(x[strided_slice_index(n, b, e, s)]),
    "Pack": lambda n, *xs: np.stack(xs, axis=n.int_attr("axis")),
    "ConcatV2": lambda n, *xs: np.concatenate(xs[:-1], axis=int(xs[-1])),
    "Conv2D": _conv2d,
    "_FusedConv2D": _fused_conv2d,
    "Neg": lambda n, x: -x,
    "Square": lambda n, x: x * x,
    "Sqrt": lambda n, x: np.sqrt(x),
    "Log": lambda n, x: np.log(x),
    "Sigmoid": lambda n, x: (1.0 / (1.0 + np.exp(-x))).astype(x.dtype),
    "Mul": lambda n, x, y: x * y,
    "Add": lambda n, x, y: x + y,
    "AddV2": lambda n, x, y: x + y,
    "Sub": lambda n, x, y: x - y,
    "Sum": _reduce(np.sum),
    "Min": _reduce(np.min),
    "Max": _reduce(np.max),
    "DivNoNan": _div_no_nan,
}


def evaluate(graph, feeds):
    """Every tensor of the graph for the given placeholder values."""
    values = {}
    with np.errstate(divide="ignore"):
        for n in graph.nodes:
            if n.op == "Const":
                values[n.name] = graph.consts[n.name]
            elif n.op == "Placeholder":
                values[n.name] = np.asarray(feeds[n.name], dtype=np.float32)
            else:
                fn = EVAL.get(n.op)
                if fn is None:
                    raise ValueError(f"{n.name}: op {n.op} is not supported")
                values[n.name] = np.asarray(fn(n, *[values[i] for i in n.inputs]))
    return values

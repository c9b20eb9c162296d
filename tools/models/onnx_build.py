"""Small helpers for writing ONNX graphs by hand (opset 17)."""

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 17
IR_VERSION = 8  # the newest IR that onnx 1.12 writes; every 1.2x runtime reads it


class GraphBuilder:
    def __init__(self, prefix=""):
        self.nodes = []
        self.initializers = []
        self._names = set()
        self._prefix = prefix
        self._count = 0

    def fresh(self, hint):
        self._count += 1
        name = f"{self._prefix}{hint}_{self._count}"
        self._names.add(name)
        return name

    def const(self, value, hint="const", dtype=None):
        arr = np.asarray(value, dtype=dtype) if dtype is not None else np.asarray(value)
        if arr.dtype == np.float64:
            arr = arr.astype(np.float32)
        name = self.fresh(hint)
        self.initializers.append(numpy_helper.from_array(arr.copy(order="C"), name))
        return name

    def ints(self, values, hint="ints"):
        return self.const(np.asarray(values, dtype=np.int64), hint)

    def op(self, op_type, inputs, hint=None, outputs=None, **attrs):
        outs = outputs or [self.fresh(hint or op_type.lower())]
        self.nodes.append(helper.make_node(op_type, list(inputs), outs, **attrs))
        return outs[0] if len(outs) == 1 else outs


def make_model(builder, inputs, outputs, doc):
    """inputs/outputs: lists of (name, shape)."""
    graph = helper.make_graph(
        builder.nodes, "main",
        [helper.make_tensor_value_info(n, TensorProto.FLOAT, s) for n, s in inputs],
        [helper.make_tensor_value_info(n, TensorProto.FLOAT, s) for n, s in outputs],
        initializer=builder.initializers)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                              producer_name="marrowline-tools", producer_version="1")
    model.ir_version = IR_VERSION
    model.doc_string = doc
    onnx.checker.check_model(model)
    return model


def save(model, path):
    """Writes the model in one piece; the bytes depend only on the graph."""
    data = model.SerializeToString()
    with open(path, "wb") as f:
        f.write(data)
    return data

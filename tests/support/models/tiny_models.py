"""Writes the smallest ONNX models the runtime binding is tested with.

Usage: tiny_models.py NAME OUTPUT
  add   inputs a, b: float [n]; output sum = a + b
"""

import sys

import onnx
from onnx import TensorProto, helper


def add_model():
    n = "n"
    graph = helper.make_graph(
        [helper.make_node("Add", ["a", "b"], ["sum"])],
        "tiny-add",
        [
            helper.make_tensor_value_info("a", TensorProto.FLOAT, [n]),
            helper.make_tensor_value_info("b", TensorProto.FLOAT, [n]),
        ],
        [helper.make_tensor_value_info("sum", TensorProto.FLOAT, [n])],
    )
    model = helper.make_model(
        graph, opset_imports=[helper.make_opsetid("", 17)], producer_name="tests"
    )
    model.ir_version = 8
    return model


MODELS = {"add": add_model}


def main(argv):
    if len(argv) != 3 or argv[1] not in MODELS:
        print(__doc__, file=sys.stderr)
        return 2
    model = MODELS[argv[1]]()
    onnx.checker.check_model(model)
    with open(argv[2], "wb") as out:
        out.write(model.SerializeToString())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

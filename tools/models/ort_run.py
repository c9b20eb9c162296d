"""Runs an ONNX model through the ONNX Runtime shared library with ctypes.

The runtime ships as a bare C library (no Python package on this platform),
so the model checks call its C function table directly: the same library and
the same kernels the program itself uses.
"""

import ctypes
import os
import pathlib

import numpy as np

_API_VERSION = 17  # any version the 1.2x/1.30 libraries serve; slots never move

# Function-table slots (zero-based) of the entries used here.
_GET_ERROR_MESSAGE = 2
_CREATE_ENV = 3
_CREATE_SESSION = 7
_RUN = 9
_CREATE_SESSION_OPTIONS = 10
_SET_GRAPH_OPTIMIZATION_LEVEL = 23
_SET_INTRA_OP_THREADS = 24
_CREATE_TENSOR_WITH_DATA = 49
_GET_TENSOR_MUTABLE_DATA = 51
_GET_DIMENSIONS_COUNT = 61
_GET_DIMENSIONS = 62
_GET_TENSOR_TYPE_AND_SHAPE = 65
_CREATE_CPU_MEMORY_INFO = 69
_RELEASE_ENV = 92
_RELEASE_STATUS = 93
_RELEASE_MEMORY_INFO = 94
_RELEASE_SESSION = 95
_RELEASE_VALUE = 96
_RELEASE_TENSOR_TYPE_AND_SHAPE_INFO = 99
_RELEASE_SESSION_OPTIONS = 100

_P = ctypes.c_void_p
_PP = ctypes.POINTER(ctypes.c_void_p)


class OrtError(RuntimeError):
    pass


def default_library(root=None):
    """The runtime library setup installs, or ORT_DYLIB_PATH when set."""
    explicit = os.environ.get("ORT_DYLIB_PATH")
    if explicit:
        return pathlib.Path(explicit)
    root = pathlib.Path(root or os.environ.get("MLN_ROOT") or pathlib.Path(__file__).resolve().parents[2])
    return root / "resources/models/onnxruntime/linux-x64/libonnxruntime.so"


class _Api:
    def __init__(self, library_path):
        self.lib = ctypes.CDLL(str(library_path), mode=os.RTLD_LOCAL)
        self.lib.OrtGetApiBase.restype = ctypes.POINTER(_P * 2)
        base = self.lib.OrtGetApiBase().contents
        get_api = ctypes.CFUNCTYPE(_P, ctypes.c_uint32)(base[0])
        table = get_api(_API_VERSION)
        if not table:
            raise OrtError(f"runtime does not serve API version {_API_VERSION}")
        self.table = ctypes.cast(table, ctypes.POINTER(_P * 128)).contents

    def fn(self, slot, restype, *argtypes):
        return ctypes.CFUNCTYPE(restype, *argtypes)(self.table[slot])

    def check(self, status):
        if status:
            message = self.fn(_GET_ERROR_MESSAGE, ctypes.c_char_p, _P)(status)
            self.fn(_RELEASE_STATUS, None, _P)(status)
            raise OrtError(message.decode("utf-8", "replace"))

    def release(self, slot, handle):
        if handle:
            self.fn(slot, None, _P)(handle)


_APIS = {}


def _api(library_path):
    key = str(library_path)
    if key not in _APIS:
        _APIS[key] = _Api(library_path)
    return _APIS[key]


class Session:
    """One inference session; run() takes and returns float32 numpy arrays."""

    def __init__(self, model_path, library_path=None, threads=0, optimization_level=None):
        self.api = _api(library_path or default_library())
        a = self.api
        self.env = _P()
        a.check(a.fn(_CREATE_ENV, _P, ctypes.c_int, ctypes.c_char_p, _PP)(3, b"mln-tools", ctypes.byref(self.env)))
        options = _P()
        a.check(a.fn(_CREATE_SESSION_OPTIONS, _P, _PP)(ctypes.byref(options)))
        try:
            if threads:
                a.check(a.fn(_SET_INTRA_OP_THREADS, _P, _P, ctypes.c_int)(options, threads))
            if optimization_level is not None:
                a.check(a.fn(_SET_GRAPH_OPTIMIZATION_LEVEL, _P, _P, ctypes.c_int)(options, optimization_level))
            self.session = _P()
            a.check(a.fn(_CREATE_SESSION, _P, _P, ctypes.c_char_p, _P, _PP)(
                self.env, str(model_path).encode(), options, ctypes.byref(self.session)))
        finally:
            a.release(_RELEASE_SESSION_OPTIONS, options)
        self.memory = _P()
        a.check(a.fn(_CREATE_CPU_MEMORY_INFO, _P, ctypes.c_int, ctypes.c_int, _PP)(0, 0, ctypes.byref(self.memory)))

    def close(self):
        a = self.api
        a.release(_RELEASE_MEMORY_INFO, self.memory)
        a.release(_RELEASE_SESSION, self.session)
        a.release(_RELEASE_ENV, self.env)
        self.memory = self.session = self.env = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def run(self, inputs, output_names):
        a = self.api
        arrays = [np.ascontiguousarray(v, dtype=np.float32) for v in inputs.values()]
        values = (_P * len(arrays))()
        outputs = (_P * len(output_names))()
        try:
            for i, arr in enumerate(arrays):
                shape = (ctypes.c_int64 * arr.ndim)(*arr.shape)
                handle = _P()
                a.check(a.fn(_CREATE_TENSOR_WITH_DATA, _P, _P, _P, ctypes.c_size_t, ctypes.POINTER(ctypes.c_int64),
                             ctypes.c_size_t, ctypes.c_int, _PP)(
                    self.memory, arr.ctypes.data, arr.nbytes, shape, arr.ndim, 1, ctypes.byref(handle)))
                values[i] = handle.value
            in_names = (ctypes.c_char_p * len(arrays))(*[n.encode() for n in inputs])
            out_names = (ctypes.c_char_p * len(output_names))(*[n.encode() for n in output_names])
            a.check(a.fn(_RUN, _P, _P, _P, _P, _P, ctypes.c_size_t, _P, ctypes.c_size_t, _P)(
                self.session, None, in_names, values, len(arrays), out_names, len(output_names), outputs))
            return [self._to_numpy(outputs[i]) for i in range(len(output_names))]
        finally:
            for v in list(values) + list(outputs):
                a.release(_RELEASE_VALUE, v)

    def _to_numpy(self, value):
        a = self.api
        info = _P()
        a.check(a.fn(_GET_TENSOR_TYPE_AND_SHAPE, _P, _P, _PP)(value, ctypes.byref(info)))
        try:
            count = ctypes.c_size_t()
            a.check(a.fn(_GET_DIMENSIONS_COUNT, _P, _P, ctypes.POINTER(ctypes.c_size_t))(info, ctypes.byref(count)))
            dims = (ctypes.c_int64 * count.value)()
            a.check(a.fn(_GET_DIMENSIONS, _P, _P, ctypes.POINTER(ctypes.c_int64), ctypes.c_size_t)(info, dims, count.value))
        finally:
            a.release(_RELEASE_TENSOR_TYPE_AND_SHAPE_INFO, info)
        data = _P()
        a.check(a.fn(_GET_TENSOR_MUTABLE_DATA, _P, _P, _PP)(value, ctypes.byref(data)))
        shape = tuple(dims)
        n = int(np.prod(shape)) if shape else 1
        buf = (ctypes.c_float * n).from_address(data.value) if n else (ctypes.c_float * 0)()
        return np.frombuffer(buf, dtype=np.float32, count=n).reshape(shape).copy()


def run_model(model_path, inputs, output_names, **kw):
    with Session(model_path, **kw) as s:
        return s.run(inputs, output_names)

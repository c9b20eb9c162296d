"""What the model tests share: where things are, and skipping with a reason
when a model or the runtime is not installed."""

import os
import pathlib
import unittest

import ort_run

ROOT = pathlib.Path(os.environ.get("MLN_SOURCE_DIR") or pathlib.Path(__file__).resolve().parents[2])
RESOURCES = ROOT / "resources"
CACHE = pathlib.Path(os.environ.get("MLN_CACHE")
                     or pathlib.Path(os.environ.get("XDG_CACHE_HOME") or pathlib.Path.home() / ".cache")
                     / "marrowline-setup")


def runtime_library():
    lib = ort_run.default_library(ROOT)
    if not lib.is_file():
        raise unittest.SkipTest(f"ONNX Runtime library not installed at {lib} (run scripts/setup)")
    return lib


def installed_model(relative):
    path = RESOURCES / relative
    if not path.is_file():
        raise unittest.SkipTest(f"model not installed at {path} (run scripts/setup)")
    return path


def npm_tarball(spec):
    """The setup cache's tarball of an npm package, or skip."""
    path = CACHE / "npm" / (spec.replace("/", "_").replace("@", "_") + ".tgz")
    if not path.is_file():
        raise unittest.SkipTest(f"npm package {spec} not in the setup cache at {path} (run scripts/setup)")
    return path


def session(model, **kw):
    return ort_run.Session(model, library_path=runtime_library(), **kw)

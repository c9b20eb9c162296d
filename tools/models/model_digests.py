"""Compares the installed model files with the digests the build expects
(core/models/model_files.hpp).

    model_digests.py check ROOT    exit 1 when a file is missing or differs
    model_digests.py show ROOT     print the installed files' digests
"""

import hashlib
import pathlib
import re
import sys

HEADER = "core/models/model_files.hpp"
_ENTRY = re.compile(r'ModelFile\s+(\w+)\s*\{\s*"([^"]+)",\s*"([0-9a-f]{64})"\s*\}')


def expected(root):
    text = (pathlib.Path(root) / HEADER).read_text()
    return [(name, path, digest) for name, path, digest in _ENTRY.findall(text)]


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def main(argv):
    if len(argv) != 2 or argv[0] not in ("check", "show"):
        sys.exit(__doc__)
    root = pathlib.Path(argv[1])
    entries = expected(root)
    if not entries:
        sys.exit(f"no model entries found in {HEADER}")
    bad = 0
    for name, rel, digest in entries:
        path = root / "resources" / rel
        if not path.is_file():
            print(f"{name}: {rel} is not installed")
            bad += 1
            continue
        actual = sha256_file(path)
        if argv[0] == "show":
            print(f"{name}: {rel} {actual}")
        elif actual != digest:
            print(f"{name}: {rel} has sha256 {actual}, the build expects {digest}")
            bad += 1
    return 1 if bad and argv[0] == "check" else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/python3
"""Fails when a file includes a header of a library its target may not use.

    include_layering_check.py <repository root> <layering map>

The map (written by mln_write_layering_map at configure time) names, for
each library and test program, its folder, its sources and the targets it
may include from: itself and what it links. A file belongs to the targets
that list it as a source; a file no target lists (a header) to the
library of the deepest folder that holds it, or to its test programs. A header belongs to the library
that lists it, else to the library of the deepest library folder that holds
it. Two rules:
  - a file includes only headers of libraries its target may use;
  - a library's detail/ headers are included only by that library and its
    tests.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".hpp", ".cpp", ".h", ".c", ".inc")


def read_map(path):
    targets = {}
    current = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            word, _, rest = line.rstrip("\n").partition(" ")
            if word == "target":
                current = {"name": rest, "folder": "", "allowed": set(), "sources": set()}
                targets[rest] = current
            elif word == "folder":
                current["folder"] = rest
            elif word == "allowed":
                current["allowed"] = set(rest.split())
            elif word == "source":
                current["sources"].add(rest)
    return targets


def deepest(folders, path):
    """The longest folder of `folders` that holds `path`, or None."""
    best = None
    for folder in folders:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def main():
    root, map_path = sys.argv[1], sys.argv[2]
    targets = read_map(map_path)
    if not targets:
        sys.exit(f"no targets in {map_path}")
    by_folder = {}
    for t in targets.values():
        by_folder.setdefault(t["folder"], []).append(t)
    # Only libraries own headers: a test program's folder holds none of theirs.
    # Of several libraries in one folder, the first registered owns the
    # headers none of them lists.
    library_folder = {}
    for t in targets.values():
        if not t["name"].endswith("_tests"):
            library_folder.setdefault(t["folder"], t["name"])
    by_source = {}
    for t in targets.values():
        for s in t["sources"]:
            by_source.setdefault(s, []).append(t)
    # A header a library lists among its sources is that library's.
    library_of_header = {s: t["name"] for t in targets.values() if not t["name"].endswith("_tests")
                         for s in t["sources"]}

    files = set()
    for folder in by_folder:
        for dirpath, _, filenames in os.walk(os.path.join(root, folder)):
            for name in filenames:
                if name.endswith(SOURCE_SUFFIXES):
                    files.add(os.path.relpath(os.path.join(dirpath, name), root))

    if not files:
        sys.exit("no files to check")

    offenders = []
    for rel in sorted(files):
        folder = deepest(by_folder, rel)
        owners = by_source.get(rel) or (
            [targets[library_folder[folder]]] if folder in library_folder else by_folder[folder])
        # A test program's own library: the library folder that holds its tests/.
        homes = {o["folder"] if not o["name"].endswith("_tests")
                 else deepest(library_folder, o["folder"]) for o in owners}
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                header = m.group(1)
                if not os.path.exists(os.path.join(root, header)):
                    continue  # a system or generated header
                header_folder = deepest(library_folder, header)
                if header_folder is None:
                    continue
                header_library = library_of_header.get(header, library_folder[header_folder])
                for o in owners:
                    if header_library not in o["allowed"]:
                        offenders.append(f"{rel}:{number}: includes {header}, a header of "
                                         f"{header_library}, which {o['name']} does not link")
                if "/detail/" in header[len(header_folder):] and header_folder not in homes:
                    offenders.append(f"{rel}:{number}: includes {header}, an internal "
                                     f"header of {header_library}")
    if offenders:
        print(f"{len(offenders)} includes break the layering:")
        print("\n".join(sorted(set(offenders))))
        sys.exit(1)
    print(f"{len(files)} files of {len(targets)} targets, every include follows the links")


main()

#!/usr/bin/env python3
"""Fails when the include graph disagrees with the layers.

Counted from the #include lines of the tracked sources under the layer table of
check-includes.py:
  - no include points to a layer above the file's own;
  - no cycle between folders (each folder, sub-folders apart, is one node);
  - no cycle between files of one folder, but for the few in KNOWN_CYCLES,
    each with its reason. A header and its sources (name.h, name.cpp and
    name_topic.cpp) count as one file.

Usage: check-layers.py              (the tracked tree)
       check-layers.py --self-test  (the checks against small made-up graphs)
Prints one line per offence and the counts.
"""

import importlib.util
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("check_includes", os.path.join(HERE, "check-includes.py"))
check_includes = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check_includes)
layer_of = check_includes.layer_of

# The folders whose file cycles are counted. The engine's join once its own
# cycles are broken or listed.
FILE_CYCLE_SCOPE = ["framework/"]

# Cycles between files of one folder that stay, as sets of units (paths
# without extension), each with why the files need each other.
KNOWN_CYCLES = [
    ({"framework/core/quad", "framework/core/temptexture"},
     "quad.cpp keeps the temporary texture itself (made, bound, locked and let go with the quad's remembered binding),"
     " which the atlas packs its slots into, and the device-reset task it registers tells the atlas those slots'"
     " pixels are gone"),
    ({"framework/scene/" + name for name in [
        "attachedobject", "cursor", "flipbook", "gamedata", "glow", "layer", "layerstack", "pointer", "resourcelayer",
        "sprite", "spriteimage", "triggertable"]},
     "a layer owns its sprites and a sprite finds its layer; a sprite owns its attached objects and its glow, which"
     " read it back (the links' sprites and layers, the glow's shape); the layer stack owns the layers, which look"
     " names up along it and draw the sprites it redirects to them; sprites and layers read named colours from the"
     " game data, a resource layer on the stack; a sprite or layer whose action set or enabled state changes has the"
     " pointers pressing it rebuild their listeners, and the pointer's cursor and trigger tables (with the pictures"
     " and flipbooks they load) act on sprites"),
    ({"framework/state/profile", "framework/state/profilestore"},
     "the profile manager keeps its profiles in the store, and the store's load makes the profiles it reads through"
     " the manager (created, activated, selected as stored)"),
    ({"framework/puzzles/cards/cardgame", "framework/puzzles/cards/cardrules"},
     "the card game applies its rules, and an attribute's display shows only while its card, scaled by the card's"
     " game, shows its face"),
]

INCLUDE = check_includes.INCLUDE


def unit_of(path, known_units=None):
    """A file's unit: its path without extension, name_topic.cpp joined to name."""
    stem = os.path.splitext(path)[0]
    folder, name = os.path.split(stem)
    if "_" in name and known_units is not None:
        base = os.path.join(folder, name.split("_", 1)[0])
        if base in known_units:
            return base
    return stem


def read_graph(paths, read):
    """(upward includes, unit edges) of the files in the layer table; read(path) gives the file's lines."""
    files = [p for p in paths if layer_of(p) is not None]
    units = {os.path.splitext(p)[0] for p in files}
    upward = []
    edges = {}
    for path in files:
        text = read(path)
        upward += check_includes.check_lines(path, text)
        for line in text:
            m = INCLUDE.match(line)
            if not m or layer_of(m.group(1)) is None:
                continue
            a, b = unit_of(path, units), unit_of(m.group(1), units)
            if a != b:
                edges.setdefault(a, set()).add(b)
    return upward, edges


def strongly_connected(edges):
    """The components of more than one node, each a sorted list (Tarjan's)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(start):
        # Iterative: a deep include chain must not hit the recursion limit.
        work = [(start, iter(sorted(edges.get(start, ()))))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, ())))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return found


def check_graph(upward, edges, known=KNOWN_CYCLES, scope=FILE_CYCLE_SCOPE):
    offences = list(upward)

    folder_edges = {}
    for a, targets in edges.items():
        for b in targets:
            fa, fb = os.path.dirname(a), os.path.dirname(b)
            if fa != fb:
                folder_edges.setdefault(fa, set()).add(fb)
    for component in strongly_connected(folder_edges):
        offences.append("folders include each other: " + ", ".join(component))

    known_sets = [frozenset(units) for units, _ in known]
    seen = set()
    for component in strongly_connected(edges):
        if not any(unit.startswith(tuple(scope)) for unit in component):
            continue
        key = frozenset(component)
        if key in known_sets:
            seen.add(key)
            continue
        offences.append("files include each other: " + ", ".join(component))
    for key in known_sets:
        if key not in seen:
            offences.append("known cycle no longer there (drop it from KNOWN_CYCLES): " + ", ".join(sorted(key)))
    return offences


def tracked_sources():
    out = subprocess.run(["git", "ls-files", "*.h", "*.cpp", "*.c"], check=True, capture_output=True, text=True)
    return out.stdout.split()


def read_file(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.readlines()


# Made-up trees: (files with their includes, the offences expected, known cycles).
SELF_TEST = [
    ("clean", {"framework/scene/a.cpp": ["framework/scene/a.h", "framework/actions/b.h"],
               "framework/scene/a.h": [], "framework/actions/b.h": []}, [], []),
    ("upward", {"framework/scene/b.cpp": ["framework/puzzles/a.h"], "framework/puzzles/a.h": []},
     ["framework/scene/b.cpp:1: includes"], []),
    ("folder cycle", {"framework/state/a.cpp": ["framework/state/items/b.h"],
                      "framework/state/items/c.cpp": ["framework/state/d.h"],
                      "framework/state/a.h": [], "framework/state/items/b.h": [], "framework/state/d.h": []},
     ["folders include each other: framework/state, framework/state/items"], []),
    ("file cycle", {"framework/scene/a.h": ["framework/scene/b.h"], "framework/scene/b.h": ["framework/scene/a.h"]},
     ["files include each other: framework/scene/a, framework/scene/b"], []),
    ("file cycle through a second source", {"framework/scene/a.h": [], "framework/scene/a_more.cpp": ["framework/scene/b.h"],
                                            "framework/scene/b.h": ["framework/scene/a.h"]},
     ["files include each other: framework/scene/a, framework/scene/b"], []),
    ("known cycle", {"framework/scene/a.h": ["framework/scene/b.h"], "framework/scene/b.h": ["framework/scene/a.h"]},
     [], [({"framework/scene/a", "framework/scene/b"}, "reason")]),
    ("stale known cycle", {"framework/scene/a.h": []},
     ["known cycle no longer there"], [({"framework/scene/a", "framework/scene/b"}, "reason")]),
]


def self_test():
    failures = 0
    for name, tree, expected, known in SELF_TEST:
        upward, edges = read_graph(list(tree), lambda p: [f'#include "{t}"' for t in tree[p]])
        got = check_graph(upward, edges, known=known)
        ok = len(got) == len(expected) and all(any(o.startswith(e) for o in got) for e in expected)
        if not ok:
            print(f"self-test {name}: expected {expected}, got {got}")
            failures += 1
    return 1 if failures else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    upward, edges = read_graph(tracked_sources(), read_file)
    offences = check_graph(upward, edges)
    for o in offences:
        print(o)
    if offences:
        print(f"{len(offences)} offence(s) against the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

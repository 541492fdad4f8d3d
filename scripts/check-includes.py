#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

Each library of the engine links only the layers below it; this keeps the
includes in the same order, so a call upwards is caught before the linker
meets it. Files outside the table (tests, benchmarks, fuzz targets, tools) are
programs on top of everything and are not checked.

Usage: check-includes.py [file ...]   (default: every tracked .h/.cpp/.c file)
       check-includes.py --self-test    (the layer table against known cases)
Prints "file:line: includes <header> (layer) from layer ..." per offence.
"""

import fnmatch
import re
import subprocess
import sys

# Bottom to top. A pattern ending in "/" names a folder (with its sub-folders),
# any other one a file name pattern; the longest pattern that matches decides.
LAYERS = [
    ("foundation", ["engine/foundation/"]),
    # The clocks and the SDL and null platform backends.
    ("sys", ["engine/sys/"]),
    # The p3d messages (protoc writes engine/p3d/<name>.pb.h) and their conversions.
    ("p3d", ["engine/p3d/"]),
    ("render", ["engine/render/"]),
    ("sound", ["engine/sound/"]),
    # The game-state store, HTTP, metrics and hiscores.
    ("online", ["engine/online/"]),
    # Meshes, skeletons, models, cameras, container files and their loaders.
    ("models", ["engine/models/"]),
    # Platform, windows, script, the application object and start-up, and the
    # online services' windows, Lua functions and host calls.
    ("app", ["engine/app/"]),
    # The scene framework, its folders from the bottom up.
    # The kernel: events, clocks, XML, files, images, quads, text styles, the
    # string table, the system configuration and the game area.
    ("framework/core", ["framework/core/"]),
    # The action machinery: actions, action lists and their runner, the run
    # context, action sets and sequences, and the parsing of reference strings.
    ("framework/actions", ["framework/actions/"]),
    # Sprites, layers and the layer stack, and the game data.
    ("framework/scene", ["framework/scene/"]),
    # Music, sounds and their volumes.
    ("framework/sound", ["framework/sound/"]),
    # The behaviours sprites take on: motion, emitters, gestures, counting.
    ("framework/behaviours", ["framework/behaviours/"]),
    # The player's state: profiles and their sections, flags, levels, the
    # inventory and the screen items that show them; the screens and their
    # solve states, whose blocks test the flags and fill the item lists.
    ("framework/state", ["framework/state/"]),
    # The mini-games and solve items, each registering its own elements.
    ("framework/puzzles", ["framework/puzzles/"]),
    # What drives the frame: the game entry, the framework window and its tick.
    ("framework/game", ["framework/game/"]),
    # The element library: actions and conditions over everything below.
    ("framework/library", ["framework/library/"]),
    ("framework/online", ["framework/online/"]),
    ("game", ["game/"]),
]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')

# The top folders the table orders: a source file in one of them outside every
# row is an offence of its own, so a new folder gets its rank when it is made.
RANKED_ROOTS = tuple(sorted({pattern.split("/")[0] + "/" for _, patterns in LAYERS for pattern in patterns}))


def layer_of(path):
    """(rank, name) of the most specific entry matching path, or None."""
    best = None
    for rank, (name, patterns) in enumerate(LAYERS):
        for pattern in patterns:
            if pattern.endswith("/"):
                hit = path.startswith(pattern)
            else:
                hit = fnmatch.fnmatchcase(path, pattern)
            if hit and (best is None or len(pattern) > best[0]):
                best = (len(pattern), rank, name)
    return None if best is None else best[1:]


def tracked_sources():
    out = subprocess.run(["git", "ls-files", "*.h", "*.cpp", "*.c"], check=True, capture_output=True, text=True)
    return out.stdout.split()


def check_lines(path, lines):
    own = layer_of(path)
    if own is None:
        return [f"{path}: its folder has no layer (add a row to LAYERS)"] if path.startswith(RANKED_ROOTS) else []
    offences = []
    for number, line in enumerate(lines, 1):
        m = INCLUDE.match(line)
        if not m:
            continue
        target = layer_of(m.group(1))
        if target is not None and target[0] > own[0]:
            offences.append(f"{path}:{number}: includes {m.group(1)} ({target[1]}) from layer {own[1]}")
    return offences


def check(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return check_lines(path, f)


# (file, include, whether it reaches a layer above)
SELF_TEST = [
    ("engine/render/renderer.cpp", "engine/app/application.h", True),
    ("engine/render/renderer.cpp", "engine/sys/clock.h", False),
    ("engine/sys/clock.cpp", "engine/app/application.h", True),
    ("engine/sys/sdlbackend.cpp", "engine/foundation/log.h", False),
    ("engine/sys/clock.cpp", "engine/p3d/vec.pb.h", True),
    ("engine/p3d/protoconvert.cpp", "engine/models/mesh.h", True),
    ("engine/models/model.cpp", "engine/app/application.h", True),
    ("engine/models/model.cpp", "engine/online/gamestate.h", False),
    ("engine/p3d/protoconvert.h", "engine/render/drawcache.h", True),
    ("engine/p3d/protoconvert.h", "engine/p3d/vertex.pb.h", False),
    ("engine/models/mesh.h", "engine/render/drawcache.h", False),
    ("engine/render/effect.cpp", "engine/p3d/effect.pb.h", False),
    ("engine/render/effect.cpp", "engine/models/mesh.h", True),
    ("engine/sound/sound.cpp", "engine/online/gamestate.h", True),
    ("engine/online/gamestate.cpp", "engine/sound/soundmanager.h", False),
    ("engine/online/portal.cpp", "engine/app/platformdata.h", True),
    ("engine/app/application.cpp", "engine/models/containerfile.h", False),
    ("engine/foundation/log.cpp", "engine/render/renderer.h", True),
    ("framework/core/clock.cpp", "engine/app/application.h", False),
    ("engine/app/window.cpp", "framework/core/clock.h", True),
    ("framework/scene/layer.cpp", "game/gamehooks.h", True),
    ("framework/core/quad.cpp", "framework/scene/sprite.h", True),
    ("framework/core/xmlreader_attributes.cpp", "framework/actions/referencestring.h", True),
    ("framework/core/sysconfig.cpp", "framework/game/orvelwindow.h", True),
    ("framework/core/stringtable.h", "framework/core/textstyle.h", False),
    ("framework/scene/layer.cpp", "framework/core/display.h", False),
    ("framework/scene/layer.cpp", "framework/actions/actionlist.h", False),
    ("framework/actions/referencestring.cpp", "framework/scene/layer.h", True),
    ("framework/actions/actionset.h", "framework/state/sections.h", True),
    ("framework/actions/actionset.cpp", "framework/core/wildcard.h", False),
    ("framework/library/actions/attach.cpp", "framework/behaviours/emitter.h", False),
    ("framework/scene/layerstack.cpp", "framework/state/screen.h", True),
    ("framework/scene/gamedata.cpp", "framework/sound/audio.h", True),
    ("framework/state/screen.cpp", "framework/scene/gamedata.h", False),
    ("framework/sound/audio.cpp", "framework/state/profile.h", True),
    ("framework/sound/audio.cpp", "framework/behaviours/emitter.h", True),
    ("framework/sound/audio.cpp", "framework/scene/sprite.h", False),
    ("framework/behaviours/emitter.cpp", "framework/state/sections.h", True),
    ("framework/behaviours/emitter.cpp", "framework/sound/audio.h", False),
    ("framework/state/sections.cpp", "framework/puzzles/planemanager.h", True),
    ("framework/state/sections.cpp", "framework/behaviours/emitter.h", False),
    ("framework/scene/layer.cpp", "framework/game/orvelwindow.h", True),
    ("framework/state/screenitems/screenitems.cpp", "framework/puzzles/planemanager.h", True),
    ("framework/state/screenitems/leveldisplay.cpp", "framework/library/actions/gameclock.h", True),
    ("framework/puzzles/planemanager.cpp", "framework/state/levels.h", False),
    ("framework/puzzles/solveitems/combomatchpuzzle.cpp", "framework/library/actions/gameclock.h", True),
    ("framework/puzzles/planemanager.cpp", "framework/game/gameentry.h", True),
    ("framework/game/orvelwindow.cpp", "framework/scene/layerstack.h", False),
    ("framework/game/gameentry.cpp", "framework/library/actions/flow.h", True),
    ("framework/library/actions/hookactions.h", "framework/game/orvelwindow.h", False),
    ("framework/library/actions/cardactions.cpp", "framework/puzzles/cards/cardgame.h", False),
    ("framework/library/actions/flow.cpp", "framework/online/bridgeactions.h", True),
    ("framework/online/bridgeactions.cpp", "framework/game/gameentry.h", False),
    ("framework/online/bridgeactions.cpp", "game/gamehooks.h", True),
    ("framework/newfolder/thing.cpp", "framework/core/clock.h", True),
    ("engine/newfolder/thing.cpp", "engine/foundation/log.h", True),
    ("game/gamehooks.cpp", "framework/game/gameentry.h", False),
    ("tests/engine/render/renderer_test.cpp", "engine/app/application.h", False),
    ("engine/render/renderer.cpp", "  #  include \"engine/app/window.h\"", True),
]


def self_test():
    failures = 0
    for path, include, expected in SELF_TEST:
        line = include if include.lstrip().startswith("#") else f'#include "{include}"'
        got = bool(check_lines(path, [line]))
        if got != expected:
            print(f"self-test: {path} with {line!r}: expected {'an offence' if expected else 'none'}")
            failures += 1
    return 1 if failures else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    paths = argv[1:] or tracked_sources()
    offences = [o for p in paths for o in check(p)]
    for o in offences:
        print(o)
    if offences:
        print(f"{len(offences)} include(s) reach a layer above their own", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

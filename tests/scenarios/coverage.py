#!/usr/bin/env python3
"""Which action and element names the scenarios use.

Compares the action factory's names, as a program linked like hvgame lists them
(`--list-elements`, section "Actions and conditions"), with the element names the
scenario files use (every file under tests/scenarios/actions but scenario.txt).
Fails on a registered name no scenario uses that the pending list
(tests/scenarios/actions/not-yet-covered.txt) does not hold, on a pending name a
scenario uses (take it off the list: it only shrinks), and on a pending name that
is not registered. Prints the names still uncovered.

    coverage.py PROGRAM SOURCE_DIR
    coverage.py --elements PROGRAM SOURCE_DIR
    coverage.py --attributes SOURCE_DIR
    coverage.py --self-test

With --elements it does the same for every other table the listing prints, against
the case files of tests/scenarios/actions and tests/scenarios/elements, with the
pending list tests/scenarios/elements/not-yet-covered.txt (its names grouped under
"[Table title]" lines). Each table's names are found where its loader reads them
(RULES below).

With --attributes it reads the attribute lists tests/scenarios/elements/<area>/attributes.txt
(`ELEMENT ATTRIBUTE [VALUE ...] READER`, ATTRIBUTE "-" for the element alone) and fails
on each entry no case file uses as listed, and on each whose READER (a .cpp of the
source tree) does not hold the attribute's name as a string literal.
"""

import functools
import html
import os
import re
import subprocess
import sys
import tempfile

SECTION = "## Actions and conditions"
ROW = re.compile(r"^\| `([^`]+)` \|")
COMMENT = re.compile(r"<!--.*?-->", re.S)
TAG = re.compile(r"<([A-Za-z_][A-Za-z0-9_.-]*)")


def registered_actions(listing):
    names, inside = [], False
    for line in listing.splitlines():
        if line.startswith("## "):
            inside = line.startswith(SECTION)
            continue
        match = ROW.match(line) if inside else None
        if match:
            names.append(match.group(1))
    return names


def used_elements(actions_dir):
    used = {}
    for folder, _, files in os.walk(actions_dir):
        for name in files:
            if name == "scenario.txt" or not name.endswith((".ols", ".orl", ".ogc", ".xml", ".oss")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = COMMENT.sub("", f.read())
            for tag in TAG.findall(text):
                used.setdefault(tag, os.path.relpath(path, actions_dir))
    return used


def read_pending(path):
    pending = []
    if not os.path.exists(path):
        return pending
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                pending.append(line)
    return pending


def compare(registered, used, pending):
    """The failures, and the registered names no scenario uses."""
    failures = []
    known = set(registered)
    uncovered = sorted(n for n in known if n not in used)
    for name in uncovered:
        if name not in pending:
            failures.append(f"{name}: used by no scenario (write one, or add it to not-yet-covered.txt)")
    for name in pending:
        if name not in known:
            failures.append(f"{name}: in not-yet-covered.txt but not registered")
        elif name in used:
            failures.append(f"{name}: used by {used[name]}: take it off not-yet-covered.txt")
    return failures, uncovered


def listing_of(program):
    return subprocess.run([program, "--list-elements"], check=True, capture_output=True, text=True).stdout


def reported(failures):
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


def run(program, source_dir):
    registered = registered_actions(listing_of(program))
    if not registered:
        print(f"{program} --list-elements lists no actions", file=sys.stderr)
        return 1
    actions_dir = os.path.join(source_dir, "tests", "scenarios", "actions")
    failures, uncovered = compare(registered, used_elements(actions_dir),
                                  read_pending(os.path.join(actions_dir, "not-yet-covered.txt")))
    print(f"{len(registered) - len(uncovered)} of {len(registered)} action names used by a scenario")
    if uncovered:
        print(f"not yet covered ({len(uncovered)}): " + " ".join(uncovered))
    return reported(failures)


# ---- the other element tables ------------------------------------------------------------------

TITLE = re.compile(r"^## (.+?) \(\d+\)$")
ELEMENT = re.compile(r"<(/?)([A-Za-z_][\w.:-]*)((?:\s+[^\s=/>]+\s*=\s*(?:\"[^\"]*\"|'[^']*'))*)\s*(/?)>")
ATTRIBUTE = re.compile(r"([^\s=/>]+)\s*=\s*(?:\"([^\"]*)\"|'([^']*)')")
SAVED = re.compile(r"^\s*at\s+\d+\s+saved\s+(.*)$")

# Files whose elements the screen and layer loaders read (characters and the game data
# are .ols files too; their own tables are read from them alone).
LAYER_FILES = (".ols", ".orl")


def is_character_file(rel):
    return rel.endswith(".ols") and "characters" in rel.split("/")[:-1]


def is_gamedata_file(rel):
    return os.path.basename(rel) == "gamedata.ols"


def binding_names(value):
    """Gesture and input names of a binding list: "circle[mouse_left]|click[40w 20]"."""
    gestures, inputs = [], []
    for piece in value.split("|"):
        piece = piece.strip()
        if not piece:
            continue
        gestures.append(piece.split("[", 1)[0])
        for inside in re.findall(r"\[([^\]]*)\]?", piece):
            if inside and not inside[0].isdigit():
                inputs.append(inside)
    return gestures, inputs


def split_bars(value):
    return [piece for piece in value.split("|") if piece]


# How each table's names appear in a case, decided from the loader that reads them:
#   tag            the element's tag in a screen or layer file (.ols, .orl)
#   character tag  the element's tag in a character file (characters/*.ols)
#   game-data tag  the element's tag in a gamedata.ols
#   filter         the filter attribute of attach_filter
#   modifier       the modifier attribute of attach_modifier
#   gesture        each binding of a gesture or break_gesture attribute (action-set
#                  entries, apply_gesture, gesture sequences and their steps), the name
#                  before any "[...]"
#   input          the non-numeric "[...]" of such a binding ("click[mouse_left]")
#   profile value  the tag of a child of profile_display
#   slider source  each "|" part of a slider's value attribute
#   saved section  a scenario.txt "saved" check naming the section: name='SECTION'
#                  (the store writes every section always; a case covers one by
#                  checking what it holds)
RULES = {
    "Sprite kinds": "tag",
    "Layer elements": "tag",
    "Screen elements": "tag",
    "Character elements": "character tag",
    "Resource items": "tag",
    "Game-data elements": "game-data tag",
    "Solve items": "tag",
    "Filters": "filter",
    "Particle modifiers": "modifier",
    "Gestures": "gesture",
    "Input names": "input",
    "Profile sections": "saved section",
    "Profile values": "profile value",
    "Slider value sources": "slider source",
}


def registered_tables(listing):
    """Title -> names of every table but the actions."""
    tables, current = {}, None
    for line in listing.splitlines():
        title = TITLE.match(line)
        if line.startswith("## "):
            current = title.group(1) if title and not line.startswith(SECTION) else None
            if current is not None:
                tables[current] = []
            continue
        match = ROW.match(line) if current is not None else None
        if match:
            tables[current].append(match.group(1))
    return tables


def elements_of(text):
    """(tag, attributes, parent tag) of every element of an XML text, comments left out."""
    found, stack = [], []
    for closing, tag, attrs, empty in ELEMENT.findall(COMMENT.sub("", text)):
        if closing:
            while stack and stack.pop() != tag:
                pass
            continue
        values = {a: html.unescape(d if d or not s else s) for a, d, s in ATTRIBUTE.findall(attrs)}
        found.append((tag, values, stack[-1] if stack else None))
        if not empty:
            stack.append(tag)
    return found


def uses_of_file(rel, text):
    """(rule, name) pairs a case file holds."""
    if os.path.basename(rel) == "scenario.txt":
        pairs = []
        for line in text.splitlines():
            match = SAVED.match(line.split(" # ", 1)[0])
            if match:
                pairs += [("saved section", n) for n in re.findall(r"name='([^']*)'", match.group(1))]
        return pairs
    pairs = []
    for tag, attrs, parent in elements_of(text):
        if is_character_file(rel):
            pairs.append(("character tag", tag))
        elif is_gamedata_file(rel):
            pairs.append(("game-data tag", tag))
        if rel.endswith(LAYER_FILES):
            pairs.append(("tag", tag))
        if tag == "attach_filter" and "filter" in attrs:
            pairs.append(("filter", attrs["filter"]))
        if tag == "attach_modifier" and "modifier" in attrs:
            pairs.append(("modifier", attrs["modifier"]))
        for key in ("gesture", "break_gesture"):
            if key in attrs:
                gestures, inputs = binding_names(attrs[key])
                pairs += [("gesture", g) for g in gestures] + [("input", i) for i in inputs]
        if parent == "profile_display":
            pairs.append(("profile value", tag))
        if tag == "slider" and "value" in attrs:
            pairs += [("slider source", v) for v in split_bars(attrs["value"])]
    return pairs


def used_names(dirs, root):
    """(rule, name) -> the first case file (relative to root) that uses it."""
    used = {}
    for top in dirs:
        for folder, _, files in sorted(os.walk(top)):
            for name in sorted(files):
                if name == "not-yet-covered.txt" or name.endswith((".png", ".orv", ".md")):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as f:
                    for pair in uses_of_file(rel, f.read()):
                        used.setdefault(pair, rel)
    return used


def read_grouped_pending(path):
    """Title -> pending names; names before any [Title] line go under None."""
    pending, title = {}, None
    if not os.path.exists(path):
        return pending
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            if line.startswith("[") and line.endswith("]"):
                title = line[1:-1]
                pending.setdefault(title, [])
            else:
                pending.setdefault(title, []).append(line)
    return pending


def compare_tables(tables, used, pending):
    """The failures, and title -> names no case uses."""
    failures, uncovered = [], {}
    for title, names in tables.items():
        rule = RULES.get(title)
        if rule is None:
            failures.append(f"[{title}]: a table with no rule in coverage.py (add one to RULES)")
            continue
        missing = sorted(n for n in set(names) if (rule, n) not in used)
        uncovered[title] = missing
        listed = pending.get(title, [])
        for name in missing:
            if name not in listed:
                failures.append(f"[{title}] {name}: used by no scenario (write one, or add it to not-yet-covered.txt)")
        for name in listed:
            if name not in names:
                failures.append(f"[{title}] {name}: in not-yet-covered.txt but not in the table")
            elif (rule, name) in used:
                failures.append(f"[{title}] {name}: used by {used[(rule, name)]}: take it off not-yet-covered.txt")
    for title in pending:
        if title not in tables:
            failures.append(f"[{title}]: in not-yet-covered.txt but no such table")
    return failures, uncovered


def run_elements(program, source_dir):
    tables = registered_tables(listing_of(program))
    if not tables:
        print(f"{program} --list-elements lists no element tables", file=sys.stderr)
        return 1
    scenarios = os.path.join(source_dir, "tests", "scenarios")
    dirs = [os.path.join(scenarios, "actions"), os.path.join(scenarios, "elements")]
    failures, uncovered = compare_tables(tables, used_names(dirs, scenarios),
                                         read_grouped_pending(os.path.join(scenarios, "elements", "not-yet-covered.txt")))
    for title, names in tables.items():
        missing = uncovered.get(title, [])
        print(f"{title}: {len(names) - len(missing)} of {len(names)} used by a scenario"
              + (f"; not yet: {' '.join(missing)}" if missing else ""))
    return reported(failures)


def self_test_elements():
    listing = ("## Actions and conditions (1)\n| `hide` | a |\n## Sprite kinds (2)\n| `static` | b |\n| `string` | b |\n"
               "## Character elements (1)\n| `speed` | c |\n## Particle modifiers (1)\n| `speed` | d |\n"
               "## Gestures (2)\n| `circle` | |\n| `click` | |\n## Input names (1)\n| `mouse_left` | |\n")
    tables = registered_tables(listing)
    assert tables == {"Sprite kinds": ["static", "string"], "Character elements": ["speed"],
                      "Particle modifiers": ["speed"], "Gestures": ["circle", "click"],
                      "Input names": ["mouse_left"]}, tables
    # Where each rule finds a name (True), and where the same word is no use (False).
    rows = [
        ("a/stage/stage.orl", '<layer><static name="s"/></layer>', ("tag", "static"), True),
        ("a/stage/stage.orl", '<layer><!-- <string name="s"/> --></layer>', ("tag", "string"), False),
        ("a/strings.xml", '<strings><string key="k"/></strings>', ("tag", "string"), False),
        ("a/characters/hero.ols", "<character><speed value='2'/></character>", ("character tag", "speed"), True),
        ("a/stage/stage.ols", "<screen><speed value='2'/></screen>", ("character tag", "speed"), False),
        ("a/gamedata.ols", "<game><colors/></game>", ("game-data tag", "colors"), True),
        ("a/stage/stage.ols", "<screen><colors/></screen>", ("game-data tag", "colors"), False),
        ("a/s/s.ols", '<start_actions><attach_filter sprite="a" filter="lerp"/></start_actions>', ("filter", "lerp"),
         True),
        ("a/s/s.ols", '<start_actions><attach_filter sprite="lerp"/></start_actions>', ("filter", "lerp"), False),
        ("a/s/s.ols", '<start_actions><attach_modifier modifier="speed"/></start_actions>', ("modifier", "speed"),
         True),
        ("a/s/s.orl", '<action_set><entry gesture="circle[mouse_left]|click[40w 20]"/></action_set>',
         ("gesture", "click"), True),
        ("a/s/s.orl", '<entry gesture="circle[mouse_left]|click[40w 20]"/>', ("input", "mouse_left"), True),
        ("a/s/s.orl", '<entry gesture="click[40w 20]"/>', ("input", "40w 20"), False),
        ("a/r/r.orl", '<gesture_sequence name="zz" break_gesture="swipe_up"><step gesture="hold"/></gesture_sequence>',
         ("gesture", "swipe_up"), True),
        ("a/r/r.orl", '<gesture_sequence name="zz"><step gesture="hold"/></gesture_sequence>', ("gesture", "zz"),
         False),
        ("a/s/s.ols", "<profile_display><tokens sprite='t'/></profile_display>", ("profile value", "tokens"), True),
        ("a/s/s.ols", "<profile_display><x><tokens/></x></profile_display>", ("profile value", "tokens"), False),
        ("a/s/s.ols", '<slider value="wave|stream"/>', ("slider source", "stream"), True),
        ("a/s/s.ols", '<slider_x value="wave"/>', ("slider source", "wave"), False),
        ("a/one/scenario.txt", "at 2 saved \"<section name='flags'\"\n", ("saved section", "flags"), True),
        ("a/one/scenario.txt", "at 2 string t \"name='flags'\"\n", ("saved section", "flags"), False),
    ]
    for rel, text, pair, present in rows:
        pairs = uses_of_file(rel, text)
        assert (pair in pairs) == present, (rel, text, pairs)
    used = {("tag", "static"): "x/a.orl", ("character tag", "speed"): "x/characters/c.ols",
            ("gesture", "circle"): "x/b.orl", ("input", "mouse_left"): "x/b.orl"}
    cases = [
        ({"Sprite kinds": ["string"], "Particle modifiers": ["speed"], "Gestures": ["click"]}, []),
        ({"Sprite kinds": ["string"], "Gestures": ["click"]},
         ["[Particle modifiers] speed: used by no scenario (write one, or add it to not-yet-covered.txt)"]),
        ({"Sprite kinds": ["string", "static"], "Particle modifiers": ["speed"], "Gestures": ["click"]},
         ["[Sprite kinds] static: used by x/a.orl: take it off not-yet-covered.txt"]),
        ({"Sprite kinds": ["string"], "Particle modifiers": ["speed", "arrow"], "Gestures": ["click"]},
         ["[Particle modifiers] arrow: in not-yet-covered.txt but not in the table"]),
        ({"Sprite kinds": ["string"], "Particle modifiers": ["speed"], "Gestures": ["click"], "Filters": []},
         ["[Filters]: in not-yet-covered.txt but no such table"]),
        # A name pending under one table is not pending under another.
        ({"Sprite kinds": ["string"], "Character elements": ["speed"], "Gestures": ["click"]},
         ["[Character elements] speed: used by x/characters/c.ols: take it off not-yet-covered.txt",
          "[Particle modifiers] speed: used by no scenario (write one, or add it to not-yet-covered.txt)"]),
    ]
    for pending, expected in cases:
        failures, uncovered = compare_tables(tables, used, pending)
        assert sorted(failures) == sorted(expected), (pending, failures)
        assert uncovered["Sprite kinds"] == ["string"] and uncovered["Particle modifiers"] == ["speed"], uncovered
    failures, _ = compare_tables({"Odd things": ["x"]}, {}, {})
    assert failures == ["[Odd things]: a table with no rule in coverage.py (add one to RULES)"], failures
    with tempfile.TemporaryDirectory() as root:
        path = os.path.join(root, "pending.txt")
        with open(path, "w") as f:
            f.write("# comment\n[Sprite kinds]\nstring   # the text sprite\n\n[Gestures]\nclick\n")
        assert read_grouped_pending(path) == {"Sprite kinds": ["string"], "Gestures": ["click"]}
    return 0


# ---- the attributes that select a behaviour --------------------------------------------------

# Case files that hold no elements: the checks, notes, lists, pictures and their hit masks.
NOT_CASE_DATA = (".txt", ".md", ".png", ".orv", ".py", ".cpp", ".h")


def read_attribute_list(path):
    """(line number, element, attribute or None, values, reader) of every entry, and the malformed lines."""
    entries, errors = [], []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if len(words) < 3 or not words[-1].endswith(".cpp"):
                errors.append(f"line {number}: want ELEMENT ATTRIBUTE [VALUE ...] READER.cpp: {line.strip()}")
                continue
            attribute = None if words[1] == "-" else words[1]
            if attribute is None and len(words) > 3:
                errors.append(f"line {number}: values given for no attribute: {line.strip()}")
                continue
            entries.append((number, words[0], attribute, words[2:-1], words[-1]))
    return entries, errors


def attribute_uses(top):
    """(element, None, None) for every tag, (element, attribute, None) and (element, attribute, value)
    for every attribute of every element of the case data files under top."""
    used = set()
    for folder, _, files in os.walk(top):
        for name in files:
            if name.endswith(NOT_CASE_DATA):
                continue
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                text = f.read()
            for tag, attrs, _ in elements_of(text):
                used.add((tag, None, None))
                for key, value in attrs.items():
                    used.add((tag, key, None))
                    used.add((tag, key, value))
    return used


def entry_name(element, attribute, value=None):
    name = element if attribute is None else f"{element}@{attribute}"
    return name if value is None else f"{name}={value}"


def compare_attributes(area, entries, used, read_source):
    """The unused entries and the entries whose reader does not read them, one line each."""
    failures = []
    for _, element, attribute, values, reader in entries:
        for value in values or [None]:
            if (element, attribute, value) not in used:
                failures.append(f"{area}: {entry_name(element, attribute, value)}")
        source = read_source(reader)
        literal = f'"{attribute or element}"'
        if source is None:
            failures.append(f"{area}: {entry_name(element, attribute)}: no reader {reader}")
        elif literal not in source:
            failures.append(f"{area}: {entry_name(element, attribute)}: {reader} holds no {literal}")
    return failures


def run_attributes(source_dir):
    scenarios = os.path.join(source_dir, "tests", "scenarios")
    elements_dir = os.path.join(scenarios, "elements")
    used = attribute_uses(scenarios)

    @functools.lru_cache(maxsize=None)  # many entries name the same reader
    def read_source(rel):
        path = os.path.join(source_dir, rel)
        if not os.path.isfile(path):
            return None
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    failures = []
    for area in sorted(os.listdir(elements_dir)):
        path = os.path.join(elements_dir, area, "attributes.txt")
        if not os.path.isfile(path):
            continue
        entries, errors = read_attribute_list(path)
        failures += [f"{area}: attributes.txt {e}" for e in errors]
        missing = compare_attributes(area, entries, used, read_source)
        failures += missing
        print(f"{area}: {len(entries)} attribute entries, {len(missing)} not used or not read")
    return reported(failures)


def self_test_attributes():
    with tempfile.TemporaryDirectory() as root:
        path = os.path.join(root, "attributes.txt")
        with open(path, "w") as f:
            f.write("# kinds\ntext align left center src/text.cpp  # the alignment\n\nfield - src/field.cpp\n"
                    "text flag src/text.cpp\ntext align\nfield - 2 src/field.cpp\n")
        entries, errors = read_attribute_list(path)
        assert entries == [(2, "text", "align", ["left", "center"], "src/text.cpp"),
                           (4, "field", None, [], "src/field.cpp"), (5, "text", "flag", [], "src/text.cpp")], entries
        assert [e.split(":")[0] for e in errors] == ["line 6", "line 7"], errors
        os.makedirs(os.path.join(root, "case", "stage"))
        with open(os.path.join(root, "case", "stage", "stage.orl"), "w") as f:
            f.write('<layer><text align="left" flag="1"/><label align="center"/>'
                    '<!-- <text align="center"/> --><field/></layer>')
        with open(os.path.join(root, "case", "scenario.txt"), "w") as f:
            f.write('<text align="center"/>\n')
        used = attribute_uses(root)
    sources = {"src/text.cpp": 'Get("align"); Get("flag");', "src/field.cpp": 'Element("field")',
               "src/other.cpp": "align flag"}
    cases = [
        # Everything used and read.
        ([(1, "text", "align", ["left"], "src/text.cpp"), (2, "text", "flag", ["1"], "src/text.cpp"),
          (3, "field", None, [], "src/field.cpp")], []),
        # A value no case uses; "center" stands on another element, in a comment and in scenario.txt only.
        ([(1, "text", "align", ["left", "center"], "src/text.cpp")], ["a: text@align=center"]),
        # An attribute used on another element only.
        ([(1, "field", "align", [], "src/field.cpp")],
         ["a: field@align", 'a: field@align: src/field.cpp holds no "align"']),
        # A reader lacking the literal (the bare word is not enough), and a reader that is not there.
        ([(1, "text", "flag", [], "src/other.cpp"), (2, "text", "align", [], "src/gone.cpp")],
         ['a: text@flag: src/other.cpp holds no "flag"', "a: text@align: no reader src/gone.cpp"]),
        # An element no case file holds, and one whose reader does not name it.
        ([(1, "button", None, [], "src/field.cpp"), (2, "label", None, [], "src/text.cpp")],
         ["a: button", 'a: button: src/field.cpp holds no "button"', 'a: label: src/text.cpp holds no "label"']),
    ]
    for entries, expected in cases:
        failures = compare_attributes("a", entries, used, sources.get)
        assert failures == expected, (entries, failures)


def self_test():
    listing = "# x\n## Actions and conditions (3)\n| element | file |\n|---|---|\n| `hide` | a |\n| `show` | a |\n" \
              "| `goto` | a |\n## Sprite kinds (1)\n| `static` | b |\n"
    assert registered_actions(listing) == ["hide", "show", "goto"], registered_actions(listing)
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "flow", "one", "stage"))
        with open(os.path.join(root, "flow", "one", "stage", "stage.ols"), "w") as f:
            f.write('<screen><start_actions><show sprite="a"/><!-- <goto label="x"/> --></start_actions></screen>')
        with open(os.path.join(root, "flow", "one", "scenario.txt"), "w") as f:
            f.write("<hide>\n")
        used = used_elements(root)
    assert "show" in used and "goto" not in used and "hide" not in used, used
    cases = [
        (["hide", "goto"], []),
        (["hide"], ["goto: used by no scenario (write one, or add it to not-yet-covered.txt)"]),
        (["hide", "goto", "show"], ["show: used by flow/one/stage/stage.ols: take it off not-yet-covered.txt"]),
        (["hide", "goto", "remove_charges"], ["remove_charges: in not-yet-covered.txt but not registered"]),
    ]
    for pending, expected in cases:
        failures, uncovered = compare(["hide", "show", "goto"], used, pending)
        assert failures == expected, (pending, failures)
        assert uncovered == ["goto", "hide"], uncovered
    self_test_elements()
    self_test_attributes()
    print("self-test passed")
    return 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    if len(sys.argv) == 3 and sys.argv[1] == "--attributes":
        sys.exit(run_attributes(sys.argv[2]))
    if len(sys.argv) == 4 and sys.argv[1] == "--elements":
        sys.exit(run_elements(sys.argv[2], sys.argv[3]))
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(run(sys.argv[1], sys.argv[2]))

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
source tree) does not hold the attribute's name as a string literal. The actions' list is
tests/scenarios/actions/attributes.txt. It also finds every 0/1 switch the actions read
(GetBool, ReadBool, Flag... with the attribute's name written out, in a member of an action's
class or of one of its bases) and fails on each that no case sets to the value its default is
not, unless the pending list tests/scenarios/actions/switches-not-yet-covered.txt holds it; on
a switch read in the action folders outside any action that no attributes.txt lists; and on a
switch the action reference (docs/actions) documents that it neither finds nor sees listed.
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
    for tag, attrs in case_elements(top):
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


# ---- the 0/1 switches the actions read ---------------------------------------------------------

# The source files whose reads are an action's: the action folders, and the files elsewhere
# that register an action (their other reads belong to other elements and are left out).
ACTION_FOLDERS = ("framework/actions", "framework/library/actions")
REGISTRATION = re.compile(r'RegisterAction\(\s*"([a-z_0-9]+)",\s*&\s*Create(?:ActionOf|PairedAction)<\s*(?:[\w:]*::)?(\w+)')
# A switch read: the attribute, the call's name and the rest of the line (for its default).
SWITCH_READ = re.compile(r'(?:\b(Flag)\(\s*\w+,\s*|->(GetBool|ReadBool|GetBoolNegated|ReadBoolNegated)\()"([a-z_0-9]+)"(?=([^;"]*))')
# Definitions at the start of a line: a member of a class (its name first) or a free function.
MEMBER_DEFINITION = re.compile(r"^(?!namespace|using|return)(?:[\w:<>,*&]+\s+)*[*&]?(\w+)(?:<[^()]*?>)?::~?\w+\(")
FREE_DEFINITION = re.compile(r"^(?!namespace|using|class|struct|enum|template|return)[A-Za-z][\w:<>,*& ]*\s[*&]?\w+\(")
CLASS_BASES = re.compile(r"^(?:class|struct)\s+(\w+)(?:\s+final)?\s*:\s*([^{;]*)\{", re.M)
ALIAS = re.compile(r"^using\s+(\w+)\s*=\s*(?:[\w:]*::)?(\w+)<", re.M)
DOCUMENTED_ACTION = re.compile(r"^### `([a-z_0-9]+)`")
DOCUMENTED_SWITCH = re.compile(r"^\| `([a-z_0-9]+)` \| 0/1 \|")

PENDING_SWITCHES = "actions/switches-not-yet-covered.txt"

# Switches an action reads but that change nothing a case can see on this platform, and why.
WITHOUT_EFFECT = {
    "drag@on": "drag is accepted with its attributes and does nothing when run",
    "drag@toggle": "drag is accepted with its attributes and does nothing when run",
    "play_swf@wait": "there is no Flash player here: the movie never starts, so there is nothing to wait for",
}


def switch_default(call, rest):
    """The attribute's value when it is missing, as a 0/1 switch: True, False, or None when the
    code decides it (a variable)."""
    if call == "Flag":
        match = re.match(r"\s*(?:,\s*(\w+)\s*)?\)", rest)
        fallback = match.group(1) if match and match.group(1) else "false"
    else:
        fallback = rest.rsplit(",", 1)[-1].split(")", 1)[0].strip() if "," in rest.split(")", 1)[0] else ""
    if fallback not in ("true", "false"):
        return None
    value = fallback == "true"
    # A negated read's fallback is the switch's meaning when off: its attribute reads as the opposite.
    return not value if call.endswith("Negated") else value


def switch_reads(path, text):
    """(class or None, attribute, default, line) of every switch read of a C++ file, the class
    being the one whose member holds the read (None in a free function)."""
    reads, owner = [], None
    for number, line in enumerate(text.splitlines(), 1):
        member = MEMBER_DEFINITION.match(line)
        if member:
            owner = member.group(1)
        elif FREE_DEFINITION.match(line):
            owner = None
        for flag, call, attribute, rest in SWITCH_READ.findall(line):
            reads.append((owner, attribute, switch_default(flag or call, rest), f"{path}:{number}"))
    return reads


def class_bases(headers):
    """Class -> its base classes, from the class heads and the aliases of templates."""
    bases = {}
    for text in headers:
        for name, heads in CLASS_BASES.findall(text):
            bases.setdefault(name, []).extend(re.findall(r"public\s+(?:[\w:]*::)?(\w+)", heads))
        for name, template in ALIAS.findall(text):
            bases.setdefault(name, []).append(template)
    return bases


def action_switches(sources, headers):
    """The switches the actions read: {(names, attribute): (default, where)}, names being the
    action names that read it (a read in a base class is every descendant's), and the reads
    that belong to no action, (attribute, where)."""
    registered = {}
    for text in sources.values():
        for name, cls in REGISTRATION.findall(text):
            registered.setdefault(cls, []).append(name)
    bases = class_bases(headers)

    def ancestors(cls, seen=()):
        found = []
        for base in bases.get(cls, []):
            if base not in seen:
                found += [base] + ancestors(base, seen + (cls,))
        return found

    names_of = {cls: set(names) for cls, names in registered.items()}
    for cls, names in registered.items():
        for base in ancestors(cls):
            names_of.setdefault(base, set()).update(names)
    switches, loose = {}, []
    for path, text in sorted(sources.items()):
        in_folder = path.startswith(ACTION_FOLDERS)
        for owner, attribute, default, where in switch_reads(path, text):
            names = names_of.get(owner)
            if names:
                switches.setdefault((tuple(sorted(names)), attribute), (default, where))
            elif in_folder:
                loose.append((attribute, where))
    return switches, loose


def truth(value):
    """A switch's value as the reader takes it: the leading integer, not zero."""
    match = re.match(r"\s*[+-]?\d+", value)
    return match is not None and int(match.group()) != 0


def switch_used(names, attribute, default, elements):
    """Whether some element of one of the names sets the switch to what its default is not."""
    for tag, attrs in elements:
        if tag in names and attribute in attrs and (default is None or truth(attrs[attribute]) != default):
            return True
    return False


def switch_name(names, attribute, default):
    value = "" if default is None else "=" + ("0" if default else "1")
    return f"{names[0] if len(names) == 1 else '|'.join(names)}@{attribute}{value}"


def documented_switches(pages):
    """(action, attribute) of every 0/1 row of the action reference's tables."""
    found = set()
    for text in pages:
        action = None
        for line in text.splitlines():
            heading = DOCUMENTED_ACTION.match(line)
            if heading:
                action = heading.group(1)
            elif line.startswith("## "):
                action = None
            row = DOCUMENTED_SWITCH.match(line)
            if row and action:
                found.add((action, row.group(1)))
    return found


def compare_switches(switches, loose, documented, listed, elements, pending, without_effect=WITHOUT_EFFECT):
    """The failures, and the switches no case sets. listed holds (element, attribute) of the
    attribute lists' entries, and (attribute, reader) for the reads of other elements."""
    failures, uncovered = [], []
    found = {f"{name}@{attribute}" for names, attribute in switches for name in names}
    for entry in sorted(without_effect):
        if entry not in found:
            failures.append(f"actions: {entry}: in coverage.py's WITHOUT_EFFECT but no action reads it as a switch")
    for (names, attribute), (default, where) in sorted(switches.items()):
        if any(f"{name}@{attribute}" in without_effect for name in names):
            continue
        if switch_used(names, attribute, default, elements):
            for name in names:
                if f"{name}@{attribute}" in pending:
                    failures.append(f"actions: {name}@{attribute}: set by a case: take it off {PENDING_SWITCHES}")
            continue
        uncovered.append(switch_name(names, attribute, default))
        if not any(f"{name}@{attribute}" in pending for name in names):
            failures.append(f"actions: {switch_name(names, attribute, default)} ({where}): set by no case "
                            f"(write one, or add it to {PENDING_SWITCHES})")

    def listed_or_pending(entry, is_listed, list_name, missing):
        """A switch the scan cannot place is listed (and then not pending) or pending."""
        if is_listed:
            if entry in pending:
                failures.append(f"actions: {entry}: listed in {list_name}: take it off {PENDING_SWITCHES}")
        elif entry not in pending:
            failures.append(missing)

    known = {(name, attribute) for names, attribute in switches for name in names}
    for attribute, where in loose:
        reader = where.split(":")[0]
        known.add((reader, attribute))
        listed_or_pending(f"{reader}@{attribute}", (attribute, reader) in listed, "an attributes.txt",
                          f"actions: {attribute} ({where}): a switch read outside any action's members that no "
                          f"attributes.txt lists (list it, or add {reader}@{attribute} to {PENDING_SWITCHES})")
    for action, attribute in sorted(documented):
        if (action, attribute) not in known:
            listed_or_pending(f"{action}@{attribute}", (action, attribute) in listed, "actions/attributes.txt",
                              f"actions: {action}@{attribute}: documented as a switch, but no read of it was found "
                              "and actions/attributes.txt does not list it (list it with a case, "
                              f"or add it to {PENDING_SWITCHES})")
    for entry in sorted(pending):
        name, _, attribute = entry.partition("@")
        if (name, attribute) not in known and (name, attribute) not in documented:
            failures.append(f"actions: {entry}: in {PENDING_SWITCHES} but no action reads it as a switch")
    return failures, uncovered


def read_tree(source_dir, folders, suffix):
    found = {}
    for folder in folders:
        for top, _, files in os.walk(os.path.join(source_dir, folder)):
            for name in files:
                if name.endswith(suffix):
                    path = os.path.join(top, name)
                    with open(path, encoding="utf-8", errors="replace") as f:
                        found[os.path.relpath(path, source_dir).replace(os.sep, "/")] = f.read()
    return found


def run_switches(source_dir, listed, elements):
    sources = {path: text for path, text in read_tree(source_dir, ["framework", "engine", "game"], ".cpp").items()
               if path.startswith(ACTION_FOLDERS) or "RegisterAction(\"" in text}
    headers = read_tree(source_dir, ["framework"], ".h").values()
    switches, loose = action_switches(sources, headers)
    documented = documented_switches(read_tree(source_dir, ["docs/actions"], ".md").values())
    pending = set(read_pending(os.path.join(source_dir, "tests", "scenarios", PENDING_SWITCHES)))
    failures, uncovered = compare_switches(switches, loose, documented, listed, elements, pending)
    print(f"actions: {len(switches)} switches read, {len(switches) - len(uncovered)} set by a case"
          + (f"; not yet: {' '.join(uncovered)}" if uncovered else ""))
    return failures


# ---- the element reference's attributes that select a behaviour ------------------------------

REFERENCE_HEADING = re.compile(r"^### `([a-z_0-9]+)`")
REFERENCE_ROW = re.compile(r"^\| (.+?) \| (.+?) \|")
# Pages of docs/reference that describe no elements of the data files.
NOT_ELEMENT_PAGES = ("README.md", "scripting.md", "screenlib.md")
PENDING_ATTRIBUTES = "elements/attributes-not-yet-covered.txt"


def selects_behaviour(kind):
    """Whether a reference row's kind is one the attribute lists must hold: a 0/1 switch, a choice
    among written-out values, or an action list, an action set or a wave that it runs."""
    kind = kind.strip()
    return (kind.startswith("0/1") or re.match(r"^(`[^`]+`(, | or |/)?)+( \(.*\))?$", kind) is not None
            or re.match(r"^(action list|action set|wave)\b", kind) is not None)


def documented_attributes(pages):
    """(element or None, attribute, where) of every row of the reference's element tables whose kind
    selects a behaviour. The element is the one a row names before its attribute ("cell `wave`",
    a child's attribute), else None: the headings name elements, attributes or modifiers alike."""
    found = []
    for page, text in sorted(pages.items()):
        heading = None
        for number, line in enumerate(text.splitlines(), 1):
            match = REFERENCE_HEADING.match(line)
            if match or line.startswith("## "):
                heading = match.group(1) if match else None
                continue
            row = REFERENCE_ROW.match(line)
            if not row or heading is None or not selects_behaviour(row.group(2)):
                continue
            owner = re.match(r"^([a-z_0-9]+) `", row.group(1))
            for attribute in re.findall(r"`([a-z_0-9]+)`", row.group(1)):
                found.append((owner.group(1) if owner else None, attribute, f"{page}:{number} ({heading})"))
    return found


def compare_documented(documented, entries, pending):
    """The failures: a documented attribute no attributes.txt lists (on the element the row names,
    if it names one) and the pending list does not hold, and a pending entry that is listed or not
    documented. entries holds (element, attribute) of every list's entries; pending holds
    ELEMENT@ATTRIBUTE, ELEMENT being the row's element or the page's heading."""
    failures = []
    attributes = {attribute for _, attribute in entries}
    known = set()
    for element, attribute, where in documented:
        heading = where.rsplit("(", 1)[1].rstrip(")")
        name = f"{element or heading}@{attribute}"
        known.add(name)
        listed = (element, attribute) in entries if element else attribute in attributes
        if listed and name in pending:
            failures.append(f"reference: {name}: listed in an attributes.txt: take it off {PENDING_ATTRIBUTES}")
        elif not listed and name not in pending:
            failures.append(f"reference: {name} ({where}): documented as selecting a behaviour, but no "
                            f"attributes.txt lists it (list it with a case, or add it to {PENDING_ATTRIBUTES})")
    for name in sorted(pending):
        # READER@ATTRIBUTE entries are the readers' switches, checked by compare_reader_switches.
        if name not in known and "/" not in name:
            failures.append(f"reference: {name}: in {PENDING_ATTRIBUTES} but not documented as selecting a behaviour")
    return failures


def run_documented(source_dir, entries):
    pages = {path: text for path, text in read_tree(source_dir, ["docs/reference"], ".md").items()
             if os.path.basename(path) not in NOT_ELEMENT_PAGES}
    documented = documented_attributes(pages)
    pending = {name for name in read_pending(os.path.join(source_dir, "tests", "scenarios", PENDING_ATTRIBUTES))
               if "/" not in name}
    failures = compare_documented(documented, entries, pending)
    print(f"reference: {len(documented)} documented attributes that select a behaviour, "
          f"{len(pending)} not yet listed" + (f": {' '.join(sorted(pending))}" if pending else ""))
    return failures


# ---- the switches the lists' readers read ------------------------------------------------------

# A 0/1 read with the attribute's name written out: element->GetBool("loop"...), element.ReadBool(...),
# Flag(element, "all"...), Bool(element, "burst"...).
READER_SWITCH = re.compile(r'(?:\b(?:Flag|Bool)\(\s*\w+,\s*|(?:->|\.)(?:GetBool|ReadBool|GetBoolNegated|ReadBoolNegated)\()'
                           r'"([a-z_0-9]+)"')

# Switch reads in the readers that are no attribute of the data files, and why.
NOT_DATA_SWITCHES = {
    "framework/scene/sprite.cpp@visible": "a sprite's state saved in the profile, read back on restore",
    "framework/scene/sprite.cpp@enabled": "a sprite's state saved in the profile, read back on restore",
    "framework/state/itemlist.cpp@found": "an item's state saved in the profile",
    "framework/state/levels.cpp@passed": "a level's state saved in the profile",
}


def reader_switches(sources):
    """(reader, attribute, where) of every 0/1 switch read of the given sources."""
    found = []
    for path, text in sorted(sources.items()):
        for number, line in enumerate(text.splitlines(), 1):
            found += [(path, attribute, f"{path}:{number}") for attribute in READER_SWITCH.findall(line)]
    return found


def compare_reader_switches(reads, listed, pending, not_data=NOT_DATA_SWITCHES):
    """The failures: a switch a reader reads that no attributes.txt lists with that reader, that
    is neither pending (READER@ATTRIBUTE) nor known to be no attribute; a pending or not-data
    entry that is listed, or that no reader reads. listed holds (attribute, reader) pairs."""
    failures = []
    known = set()
    for reader, attribute, where in reads:
        name = f"{reader}@{attribute}"
        if name in known:
            continue
        known.add(name)
        if (attribute, reader) in listed:
            for other in (pending, not_data):
                if name in other:
                    failures.append(f"readers: {name}: listed in an attributes.txt: take it off "
                                    f"{PENDING_ATTRIBUTES if other is pending else 'NOT_DATA_SWITCHES'}")
        elif name not in pending and name not in not_data:
            failures.append(f"readers: {attribute} ({where}): a switch the reader reads that no attributes.txt lists "
                            f"(list it with a case, or add {name} to {PENDING_ATTRIBUTES})")
    for name in sorted(set(pending) | set(not_data)):
        if "/" in name and name not in known:
            failures.append(f"readers: {name}: not read as a switch by that reader")
    return failures


def run_reader_switches(source_dir, listed, pending):
    readers = sorted({reader for _, reader in listed if reader.endswith(".cpp") and not reader.startswith(ACTION_FOLDERS)})
    sources = {}
    for reader in readers:
        path = os.path.join(source_dir, reader)
        if os.path.isfile(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                sources[reader] = f.read()
    reads = reader_switches(sources)
    waiting = sorted(name for name in pending if "/" in name)
    print(f"readers: {len(reads)} switch reads in the {len(sources)} files the lists name, {len(waiting)} not yet listed"
          + (f": {' '.join(waiting)}" if waiting else ""))
    return compare_reader_switches(reads, listed, pending)


def case_elements(top):
    """(tag, attributes) of every element of the case data files under top."""
    found = []
    for folder, _, files in os.walk(top):
        for name in files:
            if name.endswith(NOT_CASE_DATA):
                continue
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                found += [(tag, attrs) for tag, attrs, _ in elements_of(f.read())]
    return found


def run_attributes(source_dir):
    scenarios = os.path.join(source_dir, "tests", "scenarios")
    elements_dir = os.path.join(scenarios, "elements")
    elements = case_elements(scenarios)
    used = attribute_uses(scenarios)

    @functools.lru_cache(maxsize=None)  # many entries name the same reader
    def read_source(rel):
        path = os.path.join(source_dir, rel)
        if not os.path.isfile(path):
            return None
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    # The actions' list holds what their switch reads cannot show: enumerated values, and
    # switches read through a shared helper.
    lists = [("actions", os.path.join(scenarios, "actions", "attributes.txt"))]
    lists += [(area, os.path.join(elements_dir, area, "attributes.txt")) for area in sorted(os.listdir(elements_dir))]
    failures, listed = [], set()
    for area, path in lists:
        if not os.path.isfile(path):
            continue
        entries, errors = read_attribute_list(path)
        failures += [f"{area}: attributes.txt {e}" for e in errors]
        missing = compare_attributes(area, entries, used, read_source)
        failures += missing
        listed |= {(element, attribute) for _, element, attribute, _, _ in entries}
        listed |= {(attribute, reader) for _, _, attribute, _, reader in entries}
        print(f"{area}: {len(entries)} attribute entries, {len(missing)} not used or not read")
    failures += run_switches(source_dir, listed, elements)
    failures += run_documented(source_dir, {(element, attribute) for element, attribute in listed
                                            if attribute is not None and not attribute.endswith(".cpp")})
    pending = set(read_pending(os.path.join(scenarios, PENDING_ATTRIBUTES)))
    failures += run_reader_switches(source_dir, {(attribute, reader) for attribute, reader in listed
                                                 if isinstance(reader, str) and reader.endswith(".cpp")}, pending)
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


def self_test_switches():
    header = ("class SpriteAction : public Action {};\nclass Fade final : public SpriteAction {};\n"
              "class Hook : public Action {};\nusing SetEnter = Hook<Kind::kEnter>;\n")
    sources = {
        "framework/actions/a.cpp": """
Fade::Fade(XmlNode* element)
    : pay_(Flag(element, "pay", false)), keep_(Flag(element, "keep", true)), all_(Flag(element, "all")) {
    element->ReadBool("wrap", wrap_, false);
}
SpriteAction::SpriteAction(XmlNode* element) {
    if (element->GetBoolNegated("wait", true)) flags_ |= kDetach;
}
template <Kind K>
Hook<K>::Hook(XmlNode* element) { keep_ = element->GetBool("keep", keep); }
bool Helper(XmlNode* element) { return element->GetBool("loose", false); }
void Register() {
    RegisterAction("fade", &CreateActionOf<Fade>);
    RegisterAction("fade_in", &CreatePairedAction<Fade, true>);
    RegisterAction("set_enter_actions", &CreateActionOf<SetEnter>);
}
""",
        # Outside the action folders only the reads of actions count.
        "framework/sound/b.cpp": 'Wave::Wave(XmlNode* e) { e->GetBool("looped", false); }',
    }
    switches, loose = action_switches(sources, [header])
    fades = ("fade", "fade_in")
    assert switches == {(fades, "pay"): (False, "framework/actions/a.cpp:3"),
                        (fades, "keep"): (True, "framework/actions/a.cpp:3"),
                        (fades, "all"): (False, "framework/actions/a.cpp:3"),
                        (fades, "wrap"): (False, "framework/actions/a.cpp:4"),
                        (fades, "wait"): (False, "framework/actions/a.cpp:7"),
                        (("set_enter_actions",), "keep"): (None, "framework/actions/a.cpp:10")}, switches
    assert loose == [("loose", "framework/actions/a.cpp:11")], loose
    documented = documented_switches(["## Flow\n### `fade`\n| `pay` | 0/1 | 0 | no |\n| `time` | seconds | | no |\n"
                                      "### `fade_in`\n| `bold` | 0/1 | 0 | no |\n"])
    assert documented == {("fade", "pay"), ("fade_in", "bold")}, documented
    listed = {("fade_in", "bold"), ("bold", "src/style.cpp")}
    # A case sets a switch only with the value its default is not; either name of a shared read will do.
    everything = [("fade_in", {"pay": "1", "keep": "0", "all": "2", "wrap": "1", "wait": "1"}),
                  ("set_enter_actions", {"keep": "0"})]
    cases = [
        (everything, {"framework/actions/a.cpp@loose"}, []),
        ([("fade", {"pay": "0", "keep": "1", "all": "true", "wrap": "1", "wait": "0"}),
          ("set_enter_actions", {"keep": "0"}), ("fade_out", {"pay": "1"})],
         {"fade@keep", "framework/actions/a.cpp@loose"},
         ["actions: fade|fade_in@pay=1 (framework/actions/a.cpp:3): set by no case "
          f"(write one, or add it to {PENDING_SWITCHES})",
          f"actions: fade|fade_in@all=1 (framework/actions/a.cpp:3): set by no case (write one, or add it to {PENDING_SWITCHES})",
          f"actions: fade|fade_in@wait=1 (framework/actions/a.cpp:7): set by no case (write one, or add it to {PENDING_SWITCHES})"]),
        (everything, {"fade_in@pay", "fade@bold", "framework/actions/a.cpp@loose", "fade@gone"},
         [f"actions: fade_in@pay: set by a case: take it off {PENDING_SWITCHES}",
          f"actions: fade@bold: in {PENDING_SWITCHES} but no action reads it as a switch",
          f"actions: fade@gone: in {PENDING_SWITCHES} but no action reads it as a switch"]),
        (everything, set(),
         ["actions: loose (framework/actions/a.cpp:11): a switch read outside any action's members that no "
          f"attributes.txt lists (list it, or add framework/actions/a.cpp@loose to {PENDING_SWITCHES})"]),
    ]
    for elements, pending, expected in cases:
        failures, _ = compare_switches(switches, loose, documented, listed, elements, pending, {})
        assert sorted(failures) == sorted(expected), (pending, failures)
    # A switch without effect needs no case; one that is no switch is an error.
    failures, uncovered = compare_switches(switches, loose, documented, listed, [],
                                           {"framework/actions/a.cpp@loose"},
                                           {"fade_in@pay": "", "fade@keep": "", "fade@all": "", "fade@wrap": "",
                                            "fade@wait": "", "fade@gone": ""})
    assert failures == ["actions: fade@gone: in coverage.py's WITHOUT_EFFECT but no action reads it as a switch",
                        "actions: set_enter_actions@keep (framework/actions/a.cpp:10): set by no case "
                        f"(write one, or add it to {PENDING_SWITCHES})"], failures
    # A documented switch the scan does not find is listed (and then must not be pending) or pending.
    failures, _ = compare_switches(switches, loose, documented | {("fade", "muted")}, listed, everything,
                                   {"framework/actions/a.cpp@loose"}, {})
    assert failures == ["actions: fade@muted: documented as a switch, but no read of it was found and "
                        "actions/attributes.txt does not list it (list it with a case, "
                        f"or add it to {PENDING_SWITCHES})"], failures
    failures, _ = compare_switches(switches, loose, documented | {("fade", "muted")}, listed, everything,
                                   {"framework/actions/a.cpp@loose", "fade@muted", "fade_in@bold"}, {})
    assert failures == ["actions: fade_in@bold: listed in actions/attributes.txt: "
                        f"take it off {PENDING_SWITCHES}"], failures
    failures, _ = compare_switches(switches, loose, documented, listed | {("loose", "framework/actions/a.cpp")},
                                   everything, {"framework/actions/a.cpp@loose"}, {})
    assert failures == ["actions: framework/actions/a.cpp@loose: listed in an attributes.txt: "
                        f"take it off {PENDING_SWITCHES}"], failures


def self_test_documented():
    page = ("## Puzzles\n### `light_puzzle`\n| attribute | kind | default | required |\n|---|---|---|---|\n"
            "| `full`, `half` | sprite name | | yes |\n| `mirror_action_set` | action set | | yes |\n"
            "| cell `type` | `source`, `wall` | `space` | no |\n| cell `wave` | wave name (plays) | none | no |\n"
            "| `size` | number | 0 | no |\n| `loop` | 0/1 | 0 | no |\n## Notes\n| `free` | 0/1 | 0 | no |\n")
    documented = documented_attributes({"docs/reference/puzzles.md": page})
    assert [(e, a) for e, a, _ in documented] == [(None, "mirror_action_set"), ("cell", "type"), ("cell", "wave"),
                                                  (None, "loop")], documented
    assert documented[2][2] == "docs/reference/puzzles.md:8 (light_puzzle)", documented
    entries = {("light_puzzle", "mirror_action_set"), ("cell", "type"), ("particles", "loop"), ("beam", "wave")}
    cases = [
        # An attribute a row names on its own is listed on any element; one of a named child only on that child.
        (entries, {"cell@wave"}, []),
        (entries, set(), ["reference: cell@wave (docs/reference/puzzles.md:8 (light_puzzle)): documented as selecting "
                          "a behaviour, but no attributes.txt lists it (list it with a case, or add it to "
                          f"{PENDING_ATTRIBUTES})"]),
        (entries | {("cell", "wave")}, {"cell@wave"},
         [f"reference: cell@wave: listed in an attributes.txt: take it off {PENDING_ATTRIBUTES}"]),
        (entries - {("particles", "loop")}, {"cell@wave", "light_puzzle@loop", "light_puzzle@size"},
         [f"reference: light_puzzle@size: in {PENDING_ATTRIBUTES} but not documented as selecting a behaviour"]),
    ]
    for listed, pending, expected in cases:
        failures = compare_documented(documented, listed, pending)
        assert failures == expected, (pending, failures)


def self_test_reader_switches():
    sources = {"src/emit.cpp": 'e->ReadBool("burst", b, false);\nBool(e, "spin", false);\n'
                               'record.GetBool("visible", v);\nif (e->GetBoolNegated("loop", true)) {}\n'}
    reads = reader_switches(sources)
    assert [(a, w) for _, a, w in reads] == [("burst", "src/emit.cpp:1"), ("spin", "src/emit.cpp:2"),
                                             ("visible", "src/emit.cpp:3"), ("loop", "src/emit.cpp:4")], reads
    listed = {("burst", "src/emit.cpp"), ("loop", "src/other.cpp")}
    not_data = {"src/emit.cpp@visible": "saved state"}
    cases = [
        ({"src/emit.cpp@spin", "src/emit.cpp@loop"}, []),
        # A read listed with another reader is not listed with this one.
        ({"src/emit.cpp@spin"},
         ["readers: loop (src/emit.cpp:4): a switch the reader reads that no attributes.txt lists (list it with "
          f"a case, or add src/emit.cpp@loop to {PENDING_ATTRIBUTES})"]),
        ({"src/emit.cpp@spin", "src/emit.cpp@loop", "src/emit.cpp@burst", "src/emit.cpp@gone", "cell@wave"},
         [f"readers: src/emit.cpp@burst: listed in an attributes.txt: take it off {PENDING_ATTRIBUTES}",
          "readers: src/emit.cpp@gone: not read as a switch by that reader"]),
    ]
    for pending, expected in cases:
        failures = compare_reader_switches(reads, listed, pending, not_data)
        assert failures == expected, (pending, failures)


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
    self_test_switches()
    self_test_documented()
    self_test_reader_switches()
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

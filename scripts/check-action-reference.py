#!/usr/bin/env python3
"""Keeps the game maker's reference of the actions (docs/actions/) true to the program.

Checks that
  - every action the program registers has exactly one entry (a "### `name`" heading),
    and every entry names a registered action;
  - each entry's "Code:" line names the file that registers the action, as the program lists it;
  - the index (docs/actions/README.md) links every action to the page holding its entry;
  - every example (a fenced ```xml block inside an entry) uses the entry's element and occurs
    verbatim, line by line with the indentation trimmed, in one data file of a scenario under
    tests/scenarios/ (not in its notes or expectations), so every example is a line that runs;
  - an entry without an example is named in docs/actions/examples-pending.txt, and that list
    names no entry that has one;
  - every example (```xml or ```lua) of the other pages (docs/reference/) occurs verbatim in a
    scenario's data file, and each of their "Code:" lines names a file of the tree;
  - the README links every reference page and the actions' index.

Usage: check-action-reference.py --program build/test/game/hvgame [--root .]
       check-action-reference.py --write-index [--root .]   (rewrites the index's list of actions)
       check-action-reference.py --program ... --write-code   (sets each entry's Code line from the program)
       check-action-reference.py --self-test
Prints one line per fault and exits 1 when there is any.
"""

import argparse
import os
import re
import subprocess
import sys

HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*$")
ENTRY = re.compile(r"^###\s+`([A-Za-z0-9_]+)`\s*$")
CODE = re.compile(r"^Code: (\S+)\s*$")
INDEX_LINK = re.compile(r"\[`([A-Za-z0-9_]+)`\]\(([^)#]+)#([^)]+)\)")


def registered_actions(listing):
    """{name: registering file} of the action table as the program lists it, in its order."""
    names, inside = {}, False
    for line in listing.splitlines():
        if line.startswith("## "):
            inside = line.startswith("## Actions and conditions")
            continue
        m = re.match(r"^\| `([^`]+)` \| (?:\[([^\]]*)\])?", line)
        if inside and m:
            names[m.group(1)] = m.group(2) or ""
    return names


def read_entries(page, text):
    """{name: (page, examples, code files)} for the entries of one page; examples are lists of lines."""
    entries, duplicates = {}, []
    current, examples, block, code = None, None, None, None
    for line in text.splitlines():
        if block is not None:
            if line.strip() == "```":
                examples.append(block)
                block = None
            else:
                block.append(line)
            continue
        if line.strip().startswith("```"):
            if current is not None and line.strip() == "```xml":
                block = []
            elif current is not None:
                examples.append(None)  # an example in another language: reported below
            continue
        if HEADING.match(line):
            m = ENTRY.match(line)
            current = m.group(1) if m else None
            if current is not None:
                if current in entries:
                    duplicates.append(current)
                examples, code = [], []
                entries[current] = (page, examples, code)
            continue
        m = CODE.match(line)
        if current is not None and m:
            code.append(m.group(1))
    return entries, duplicates


def trimmed(lines):
    return [line.strip() for line in lines if line.strip()]


def occurs_in(example, scenario_lines):
    """True when the example's trimmed lines run consecutively in one scenario file."""
    n = len(example)
    for lines in scenario_lines.values():
        for i in range(len(lines) - n + 1):
            if lines[i : i + n] == example:
                return True
    return False


def check(registered, pages, index, scenarios, pending):
    """The faults found. pages: {file name: text}; scenarios: {path: text}; pending: text."""
    faults = []
    entries = {}
    for page in sorted(pages):
        found, duplicates = read_entries(page, pages[page])
        for name in duplicates:
            faults.append(f"{page}: `{name}` has more than one entry")
        for name, entry in found.items():
            if name in entries:
                faults.append(f"{page}: `{name}` has an entry in {entries[name][0]} too")
            else:
                entries[name] = entry
    known = set(registered)
    for name in registered:
        if name not in entries:
            faults.append(f"`{name}` is registered but has no entry")
    for name in sorted(set(entries) - known):
        faults.append(f"{entries[name][0]}: `{name}` is not a registered action")
    for name in sorted(set(entries) & known):
        page, _, code = entries[name]
        if code != [registered[name]]:
            faults.append(f"{page}: `{name}` needs one line \"Code: {registered[name]}\" (the file that registers it), "
                          f"found {code} (check-action-reference.py --write-code after registrations moved)")

    linked = {}
    for name, page, anchor in INDEX_LINK.findall(index):
        linked[name] = (page, anchor)
    for name in sorted(entries):
        if name not in linked:
            faults.append(f"README.md: `{name}` is missing from the index (check-action-reference.py --write-index)")
        elif linked[name] != (entries[name][0], name):
            faults.append(f"README.md: `{name}` links to {linked[name][0]}#{linked[name][1]}, "
                          f"its entry is {entries[name][0]}#{name}")
    for name in sorted(set(linked) - set(entries)):
        faults.append(f"README.md: `{name}` is linked but has no entry")

    scenario_lines = {path: trimmed(text.splitlines()) for path, text in scenarios.items()}
    waiting = set()
    for line in pending.splitlines():
        name = line.split("#", 1)[0].strip()
        if not name:
            continue
        if name not in entries:
            faults.append(f"examples-pending.txt: `{name}` has no entry")
        waiting.add(name)
    for name in sorted(entries):
        page, examples, _ = entries[name]
        if not examples and name not in waiting:
            faults.append(f"{page}: `{name}` has no example and is not in examples-pending.txt")
        if examples and name in waiting:
            faults.append(f"examples-pending.txt: `{name}` has an example now; take it off the list")
        for example in examples:
            if example is None:
                faults.append(f"{page}: `{name}` has an example that is not ```xml")
                continue
            lines = trimmed(example)
            if not lines:
                faults.append(f"{page}: `{name}` has an empty example")
            elif not re.search(r"<%s[\s/>]" % re.escape(name), "\n".join(lines) + "\n"):
                faults.append(f"{page}: the example of `{name}` does not use <{name}>")
            elif not occurs_in(lines, scenario_lines):
                faults.append(f"{page}: the example of `{name}` occurs in no file under tests/scenarios: "
                              f"{lines[0]}")
    return faults


def reference_faults(pages, scenarios, exists):
    """The faults of the other elements' pages: {file name: text}; exists(path) for Code lines."""
    faults = []
    scenario_lines = {path: trimmed(text.splitlines()) for path, text in scenarios.items()}
    for page in sorted(pages):
        block, heading = None, ""
        for line in pages[page].splitlines():
            if block is not None:
                if line.strip() == "```":
                    if not occurs_in(trimmed(block), scenario_lines):
                        faults.append(f"{page}: an example under \"{heading}\" occurs in no file: {trimmed(block)[0]}")
                    block = None
                else:
                    block.append(line)
                continue
            if line.strip() in ("```xml", "```lua"):
                block = []
                continue
            m = HEADING.match(line)
            if m:
                heading = m.group(2)
                continue
            m = CODE.match(line)
            if m and not exists(m.group(1)):
                faults.append(f"{page}: \"{heading}\" names {m.group(1)}, which is not a file of the tree")
    return faults


def unlinked_pages(readme, pages):
    """The faults for reference pages the README does not link: a game maker starts there."""
    return [f"README.md does not link docs/{page}" for page in sorted(pages) if f"](docs/{page})" not in readme]


def is_case_file(name):
    """The data files of a scenario's screen; notes, scripts and expectation files hold no runnable example."""
    return not name.endswith((".md", ".txt", ".py", ".cpp", ".h", ".cmake"))


INDEX_HEADING = "## Every action"


def index_section(entries):
    """The index's alphabetical list: one paragraph per initial, each name linked to its entry."""
    out, initial = [INDEX_HEADING], None
    for name in sorted(entries):
        link = f"[`{name}`]({entries[name][0]}#{name})"
        if name[0] != initial:
            initial = name[0]
            out += ["", f"**{initial.upper()}**: {link}"]
        else:
            out[-1] += f", {link}"
    return "\n".join(out) + "\n"


def write_index(root):
    docs = os.path.join(root, "docs", "actions")
    entries = {}
    for name in sorted(os.listdir(docs)):
        if name.endswith(".md") and name != "README.md":
            with open(os.path.join(docs, name), encoding="utf-8") as f:
                entries.update(read_entries(name, f.read())[0])
    path = os.path.join(docs, "README.md")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    head = text.split(INDEX_HEADING, 1)[0]
    with open(path, "w", encoding="utf-8") as f:
        f.write(head + index_section(entries))
    return 0


def write_code(root, program):
    """Sets the Code line of every entry to the file the program says registers the action."""
    listing = subprocess.run([program, "--list-elements"], check=True, capture_output=True, text=True).stdout
    registered = registered_actions(listing)
    docs = os.path.join(root, "docs", "actions")
    for page in sorted(os.listdir(docs)):
        if not page.endswith(".md") or page == "README.md":
            continue
        path = os.path.join(docs, page)
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        current = None
        for i, line in enumerate(lines):
            m = ENTRY.match(line)
            if m or HEADING.match(line):
                current = m.group(1) if m else None
            elif current in registered and CODE.match(line):
                lines[i] = f"Code: {registered[current]}"
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
    return 0


def load(root, program):
    listing = subprocess.run([program, "--list-elements"], check=True, capture_output=True, text=True).stdout
    docs = os.path.join(root, "docs", "actions")
    pages = {}
    for name in sorted(os.listdir(docs)):
        if name.endswith(".md") and name != "README.md":
            with open(os.path.join(docs, name), encoding="utf-8") as f:
                pages[name] = f.read()
    with open(os.path.join(docs, "README.md"), encoding="utf-8") as f:
        index = f.read()
    pending_path = os.path.join(docs, "examples-pending.txt")
    pending = ""
    if os.path.exists(pending_path):
        with open(pending_path, encoding="utf-8") as f:
            pending = f.read()
    scenarios = {}
    for folder, _, files in os.walk(os.path.join(root, "tests", "scenarios")):
        for name in files:
            if not is_case_file(name):
                continue
            path = os.path.join(folder, name)
            try:
                with open(path, encoding="utf-8") as f:
                    scenarios[path] = f.read()
            except UnicodeDecodeError:
                pass  # images and other binary files hold no examples
    return registered_actions(listing), pages, index, scenarios, pending


def load_reference(root):
    """The other elements' pages, {file name: text}."""
    docs = os.path.join(root, "docs", "reference")
    pages = {}
    if os.path.isdir(docs):
        for name in sorted(os.listdir(docs)):
            if name.endswith(".md") and name != "README.md":
                with open(os.path.join(docs, name), encoding="utf-8") as f:
                    pages[name] = f.read()
    return pages


def missed(title, faults, expected):
    """1 when a self-test case did not get its fault (expected None: no fault at all), saying so."""
    ok = not faults if expected is None else any(expected in f for f in faults)
    if not ok:
        print(f"self-test '{title}': expected {expected!r}, got {faults}")
    return 0 if ok else 1


def self_test():
    """Each case is a small reference with one fault (or none) and the fault it must show."""
    listing = ("## Actions and conditions (2)\n\n| element | file |\n|---|---|\n"
               "| `hide` | [a.cpp](a.cpp) |\n| `show` | [a.cpp](a.cpp) |\n\n"
               "## Sprite kinds (1)\n\n| element | file |\n|---|---|\n| `flipbook` | [b.cpp](b.cpp) |\n")
    registered = registered_actions(listing)
    assert registered == {"hide": "a.cpp", "show": "a.cpp"}, registered
    page = ("# Sprites\n\n### `hide`\n\nHides.\n\nCode: a.cpp\n\n```xml\n<hide sprite=\"door\"/>\n```\n\n"
            "### `show`\n\nShows.\n\nCode: a.cpp\n\n```xml\n<show sprite=\"door\"\n      wait=\"1\"/>\n```\n")
    index = "[`hide`](sprites.md#hide) [`show`](sprites.md#show)\n"
    scenario = {"s/a.xml": "<list>\n  <hide sprite=\"door\"/>\n  <show sprite=\"door\"\n    wait=\"1\"/>\n</list>\n"}
    cases = [
        ("a complete reference", page, index, scenario, "", None),
        ("a registered action without an entry", page.split("### `show`")[0], index, scenario, "",
         "`show` is registered but has no entry"),
        ("an entry of an unknown action", page + "\n### `shwo`\n", index, scenario, "shwo\n",
         "`shwo` is not a registered action"),
        ("an action with two entries", page + "\n### `hide`\n", index, scenario, "", "more than one entry"),
        ("an entry naming another file", page.replace("Shows.\n\nCode: a.cpp", "Shows.\n\nCode: b.cpp"), index,
         scenario, "", "`show` needs one line \"Code: a.cpp\""),
        ("an entry without its file", page.replace("Hides.\n\nCode: a.cpp", "Hides."), index, scenario, "",
         "`hide` needs one line \"Code: a.cpp\""),
        ("an action missing from the index", page, "[`hide`](sprites.md#hide)\n", scenario, "",
         "`show` is missing from the index"),
        ("an index link to the wrong page", page, index.replace("sprites.md#show", "flow.md#show"), scenario, "",
         "`show` links to flow.md#show"),
        ("an example no scenario holds", page.replace('sprite="door"/>', 'sprite="gate"/>'), index, scenario, "",
         "the example of `hide` occurs in no file"),
        ("an example whose lines are apart in the scenario", page, index,
         {"s/a.xml": scenario["s/a.xml"].replace("    wait", "  <x/>\n    wait")}, "",
         "the example of `show` occurs in no file"),
        ("an example of another element", page.replace("<hide sprite", "<show sprite"), index,
         {"s/a.xml": scenario["s/a.xml"].replace("<hide sprite", "<show sprite")}, "",
         "the example of `hide` does not use <hide>"),
        ("an entry without example, not pending", page.replace('```xml\n<hide sprite="door"/>\n```\n', ""), index,
         scenario, "", "`hide` has no example and is not in examples-pending.txt"),
        ("an entry without example, pending", page.replace('```xml\n<hide sprite="door"/>\n```\n', ""), index,
         scenario, "hide  # waits for its scenario\n", None),
        ("a pending entry that has an example", page, index, scenario, "hide\n", "`hide` has an example now"),
        ("a pending name without entry", page, index, scenario, "unhide\n", "`unhide` has no entry"),
    ]
    failed = 0
    for name, runs in [("stage.ols", True), ("stage.orl", True), ("scenario.txt", False), ("README.md", False)]:
        if is_case_file(name) != runs:
            failed += 1
            print(f"self-test: {name} is {'not ' if runs else ''}taken as a scenario's data file")
    generated = index_section(read_entries("sprites.md", page)[0])
    if check(registered, {"sprites.md": page}, generated, scenario, ""):
        failed += 1
        print(f"self-test: the written index is not accepted: {generated!r}")
    for title, text, idx, scen, pending, expected in cases:
        failed += missed(title, check(registered, {"sprites.md": text}, idx, scen, pending), expected)
    reference = "# Puzzles\n\n### `light_puzzle`\n\nCode: a.cpp\n\n```xml\n<hide sprite=\"door\"/>\n```\n"
    for title, text, expected in [
        ("a reference page whose example runs", reference, None),
        ("a reference example no scenario holds", reference.replace("door", "gate"), "occurs in no file"),
        ("a reference page naming a missing file", reference.replace("a.cpp", "b.cpp"), "not a file of the tree"),
        ("a script example no scenario holds", reference + "\n```lua\nHide(\"gate\")\n```\n", "occurs in no file"),
    ]:
        failed += missed(title, reference_faults({"puzzles.md": text}, scenario, lambda path: path == "a.cpp"), expected)
    readme = "1. Files: [docs/reference/files.md](docs/reference/files.md)\n"
    for title, pages, expected in [
        ("a README linking every page", ["reference/files.md"], None),
        ("a page the README does not link", ["reference/files.md", "reference/sound.md"],
         "does not link docs/reference/sound.md"),
    ]:
        failed += missed(title, unlinked_pages(readme, pages), expected)
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", help="the game program (hvgame) that lists its element tables")
    parser.add_argument("--root", default=".", help="the source tree")
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("--write-index", action="store_true")
    parser.add_argument("--write-code", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    if args.write_index:
        return write_index(args.root)
    if not args.program:
        parser.error("--program is required")
    if args.write_code:
        return write_code(args.root, args.program)
    registered, pages, index, scenarios, pending = load(args.root, args.program)
    faults = check(registered, pages, index, scenarios, pending)
    reference = load_reference(args.root)
    faults += reference_faults(reference, scenarios, lambda path: os.path.isfile(os.path.join(args.root, path)))
    with open(os.path.join(args.root, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    faults += unlinked_pages(readme, ["actions/README.md"] + [f"reference/{name}" for name in reference])
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

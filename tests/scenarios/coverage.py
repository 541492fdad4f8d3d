#!/usr/bin/env python3
"""Which action names the scenarios use.

Compares the action factory's names, as a program linked like hvgame lists them
(`--list-elements`, section "Actions and conditions"), with the element names the
scenario files use (every file under tests/scenarios/actions but scenario.txt).
Fails on a registered name no scenario uses that the pending list
(tests/scenarios/actions/not-yet-covered.txt) does not hold, on a pending name a
scenario uses (take it off the list: it only shrinks), and on a pending name that
is not registered. Prints the names still uncovered.

    coverage.py PROGRAM SOURCE_DIR
    coverage.py --self-test
"""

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


def run(program, source_dir):
    listing = subprocess.run([program, "--list-elements"], check=True, capture_output=True, text=True).stdout
    registered = registered_actions(listing)
    if not registered:
        print(f"{program} --list-elements lists no actions", file=sys.stderr)
        return 1
    actions_dir = os.path.join(source_dir, "tests", "scenarios", "actions")
    failures, uncovered = compare(registered, used_elements(actions_dir),
                                  read_pending(os.path.join(actions_dir, "not-yet-covered.txt")))
    print(f"{len(registered) - len(uncovered)} of {len(registered)} action names used by a scenario")
    if uncovered:
        print(f"not yet covered ({len(uncovered)}): " + " ".join(uncovered))
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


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
    print("self-test passed")
    return 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(run(sys.argv[1], sys.argv[2]))

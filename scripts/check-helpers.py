#!/usr/bin/env python3
"""Fails when a shared helper is defined in more than one file, or pi is spelt out.

The action files' element readers (Of, Attr, Flag, UInt, ResolveString), the
string sprite's cast and ASCII widening (AsString, Wide), and the shared
arithmetic (kPi, IsWithin, the per-channel colour interpolations) each have one
definition; a second copy drifts (a missing null check, another rounding), so
a file needing one includes its header instead. A helper that means something
else takes a name of its own.

A definition here is a function of that name at namespace scope (the house
format does not indent namespace contents, so it starts at column 0 and is not
qualified by a class), or a constexpr constant of that name at any depth.
Members and declarations do not count. Pi spelt out (a float literal 3.14159...
or std::numbers::pi_v<float>) counts outside its one home.

Usage: check-helpers.py [file ...]   (default: every tracked .h/.cpp/.c file)
       check-helpers.py --self-test    (the patterns against known cases)
Prints "name: defined in N files: file:line ..." per helper defined twice and
"file:line: pi spelt out ..." per literal.
"""

import re
import subprocess
import sys

FUNCTIONS = ["Of", "Attr", "Flag", "UInt", "ResolveString", "AsString", "StringOf", "Wide", "LengthSquared",
             "IsWithin", "LerpChannels", "LerpColor"]
CONSTANTS = ["kPi", "kHalfTurnF"]
PI_HOME = "engine/foundation/mathtypes.h"

# A return type (words, template arguments, pointers and references) then the
# unqualified name and "(" at column 0; the line must not end the declaration.
FUNCTION = re.compile(r"^(?!return\b)(?:[A-Za-z_][\w:<>,]*[\s*&]+)+(" + "|".join(FUNCTIONS) + r")\s*\(")
CONSTANT = re.compile(r"^\s*(?:(?:static|inline|const)\s+)*constexpr\s+[\w:]+\s+(" + "|".join(CONSTANTS) + r")\b\s*[={]")
PI = re.compile(r"\b3\.14159\d*[fF]\b|pi_v\s*<\s*float\s*>")


def tracked_sources():
    out = subprocess.run(["git", "ls-files", "*.h", "*.cpp", "*.c"], check=True, capture_output=True, text=True)
    return out.stdout.split()


def scan(path, lines):
    """(definitions as (name, line), pi literals as line numbers) of one file."""
    definitions, literals = [], []
    for number, line in enumerate(lines, 1):
        code = line.split("//", 1)[0].rstrip()
        m = FUNCTION.match(code)
        if m and not code.endswith(";"):
            definitions.append((m.group(1), number))
        m = CONSTANT.match(code)
        if m:
            definitions.append((m.group(1), number))
        if path != PI_HOME and PI.search(code):
            literals.append(number)
    return definitions, literals


def offences(files):
    """files: (path, lines) pairs. The offence lines, in a stable order."""
    where = {}
    out = []
    for path, lines in files:
        definitions, literals = scan(path, lines)
        for name, number in definitions:
            where.setdefault(name, {}).setdefault(path, number)
        out += [f"{path}:{n}: pi spelt out: use CV50::kPi ({PI_HOME})" for n in literals]
    for name in sorted(where):
        paths = where[name]
        if len(paths) > 1:
            places = " ".join(f"{p}:{n}" for p, n in sorted(paths.items()))
            out.append(f"{name}: defined in {len(paths)} files: {places}")
    return out


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read().split("\n")


# (files as {path: text}, the expected offences' leading words)
SELF_TEST = [
    ({"a.cpp": "const char* Attr(XmlNode* element, const char* name) { return \"\"; }",
      "b.cpp": "const char* Attr(const XmlNode* element, const char* name, const char* fallback = \"\") {\n}"},
     ["Attr: defined in 2 files"]),
    ({"a.cpp": "const Context& Of(const Context* context) { return *context; }",
      "b.h": "inline const Context& Of(const Context* context) { return *context; }"},
     ["Of: defined in 2 files"]),
    ({"a.cpp": "sprites::String* AsString(Sprite* sprite) {", "b.cpp": "sprites::String* AsString(Sprite* s) {"},
     ["AsString: defined in 2 files"]),
    ({"a.cpp": "template <typename T>\nstatic inline uint32_t UInt(XmlNode* e, const char* n, uint32_t f) {",
      "b.cpp": "uint32_t UInt(XmlNode* e,\n              const char* n) {"},
     ["UInt: defined in 2 files"]),
    # Declarations, members, qualified definitions, calls and comments are not definitions.
    ({"a.h": "const char* Attr(const XmlNode* element, const char* name);",
      "b.cpp": "    const char* Attr(const char* name) const { return \"\"; }",
      "c.cpp": "bool TWindow::IsWithin(const TWindow* ancestor) const {",
      "d.cpp": "    return Attr(element, \"name\");\nreturn Of(context);",
      "e.cpp": "// const char* Attr(XmlNode* element) {",
      "f.cpp": "const char* Attr(const XmlNode* element, const char* name) {"},
     []),
    # One file may define a helper several times (overloads).
    ({"a.h": "inline bool Flag(const XmlNode* e) {\n}\ninline bool Flag(const XmlNode* e, bool f) {\n}"}, []),
    ({"a.cpp": "constexpr float kPi = 3.1415927f;", "engine/foundation/mathtypes.h": "inline constexpr float kPi = x;"},
     ["a.cpp:1: pi spelt out", "kPi: defined in 2 files"]),
    ({"a.cpp": "void F() {\n    constexpr float kPi = CV50::kPi;\n}", "b.cpp": "static constexpr float kPi{1};"},
     ["kPi: defined in 2 files"]),
    ({"a.cpp": "    const float turn = std::numbers::pi_v<float> / 2;"}, ["a.cpp:1: pi spelt out"]),
    ({"a.cpp": "    const double turn = M_PI + 3.14159265358979;\nusing CV50::kPi;"}, []),
    ({"engine/foundation/mathtypes.h": "inline constexpr float kPi = std::numbers::pi_v<float>;"}, []),
]


def self_test():
    failures = 0
    for files, expected in SELF_TEST:
        got = offences((path, text.split("\n")) for path, text in files.items())
        if len(got) != len(expected) or any(not g.startswith(e) for g, e in zip(got, expected)):
            print(f"self-test: {sorted(files)}: expected {expected}, got {got}")
            failures += 1
    return 1 if failures else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    paths = argv[1:] or tracked_sources()
    found = offences((p, read(p)) for p in paths)
    for o in found:
        print(o)
    if found:
        print(f"{len(found)} helper(s) defined twice or pi spelt out: include the one header instead",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

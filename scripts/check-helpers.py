#!/usr/bin/env python3
"""Fails when a shared helper is defined in more than one file, or an angle is spelt out.

The action files' element readers (Of, Attr, Flag, UInt, ResolveString), the
string sprite's cast and ASCII widening (AsString, Wide), and the shared
arithmetic (kPi and its multiples, IsWithin, the byte and colour
interpolations) and the value modifiers' operator text each have one
definition; a second copy drifts (a missing null check, another rounding), so
a file needing one includes its header instead. A helper that means something
else takes a name of its own.

A definition here is a function of that name at namespace scope (the house
format does not indent namespace contents, so it starts at column 0 and is not
qualified by a class), or a constexpr constant of that name at any depth.
Members and declarations do not count. An angle spelt out counts outside its
one home: pi as a float literal 3.14159... or std::numbers::pi_v<float>, two
pi 6.28318...f, half pi 1.570796...f, three halves 4.712389f, one degree
0.0174532...f, or M_PI / 180.

Usage: check-helpers.py [file ...]   (default: every tracked .h/.cpp/.c file)
       check-helpers.py --self-test    (the patterns against known cases)
Prints "name: defined in N files: file:line ..." per helper defined twice and
"file:line: angle spelt out ..." per literal.
"""

import re
import subprocess
import sys

FUNCTIONS = ["Of", "Attr", "Flag", "UInt", "ResolveString", "AsString", "StringOf", "Wide", "LengthSquared",
             "IsWithin", "LerpChannels", "LerpColor", "LerpByte", "ModifierOperatorText"]
CONSTANTS = ["kPi", "kHalfTurnF", "kTwoPi", "kHalfPi", "kDegToRad"]
PI_HOME = "engine/foundation/mathtypes.h"

# A return type (words, template arguments, pointers and references) then the
# unqualified name and "(" at column 0; the line must not end the declaration.
FUNCTION = re.compile(r"^(?!return\b)(?:[A-Za-z_][\w:<>,]*[\s*&]+)+(" + "|".join(FUNCTIONS) + r")\s*\(")
CONSTANT = re.compile(r"^\s*(?:(?:static|inline|const)\s+)*constexpr\s+[\w:]+\s+(" + "|".join(CONSTANTS) + r")\b\s*[={]")
PI = re.compile(r"\b(?:3\.14159|6\.28318|1\.570796|4\.712389|0\.0174532)\d*[fF]\b|pi_v\s*<\s*float\s*>"
                r"|\bM_PI\s*/\s*180\b")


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
        out += [f"{path}:{n}: angle spelt out: use CV50::kPi, kTwoPi, kHalfPi or kDegToRad ({PI_HOME})"
                for n in literals]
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
     ["a.cpp:1: angle spelt out", "kPi: defined in 2 files"]),
    ({"a.cpp": "void F() {\n    constexpr float kPi = CV50::kPi;\n}", "b.cpp": "static constexpr float kPi{1};"},
     ["kPi: defined in 2 files"]),
    ({"a.cpp": "    const float turn = std::numbers::pi_v<float> / 2;"}, ["a.cpp:1: angle spelt out"]),
    # Each multiple of pi and the degree, as literals or through M_PI.
    ({"a.cpp": "constexpr float kFullTurn = 6.2831855f;\n    spec.Rotate(1.5707964f);\n"
               "    out = 4.712389f;\n    return v * 0.017453292f;\n    h = d * 0.017453292519943295f;\n"
               "    const double radians = degrees * M_PI / 180.0;\n    const double r = d * M_PI/180;"},
     [f"a.cpp:{n}: angle spelt out" for n in range(1, 8)]),
    ({"a.h": "inline constexpr float kTwoPi = 2.0f * kPi;", "b.cpp": "constexpr float kTwoPi = 2.0f * CV50::kPi;",
      "c.h": "    static constexpr float kHalfPi = CV50::kPi / 2;", "d.cpp": "static constexpr float kHalfPi{1};",
      "e.h": "inline constexpr float kDegToRad = kPi / 180.0f;", "f.cpp": "constexpr float kDegToRad = 1.0f;"},
     ["kDegToRad: defined in 2 files", "kHalfPi: defined in 2 files", "kTwoPi: defined in 2 files"]),
    # Uses and using-declarations of the shared ones, and other numbers, are fine.
    ({"a.cpp": "using CV50::kTwoPi;\n    a += kTwoPi;\n    x = 6.28f + 1.5707f + 0.01745f;\n"
               "    const float d = kPi / 180.0f;\n    y = M_PI / 2;"}, []),
    # The byte and colour interpolations and the operator text, each defined once.
    ({"a.h": "inline uint8_t LerpByte(uint8_t a, uint8_t b, float t) {",
      "b.h": "inline uint32_t LerpByte(uint32_t start, uint32_t target, float t) {"},
     ["LerpByte: defined in 2 files"]),
    ({"a.h": "inline uint32_t LerpColor(uint32_t start, uint32_t target, float t) {",
      "b.cpp": "uint32_t LerpColor(uint32_t a, uint32_t b, float t) {"},
     ["LerpColor: defined in 2 files"]),
    ({"a.cpp": "const char* ModifierOperatorText(ModifierOp op) {",
      "b.cpp": "const char* ModifierOperatorText(int op) {", "c.h": "const char* ModifierOperatorText(ModifierOp op);",
      "d.cpp": "using CV50::LerpByte;\nusing CV50::LerpColor;"},
     ["ModifierOperatorText: defined in 2 files"]),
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

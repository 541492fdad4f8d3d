#!/usr/bin/env python3
"""Lists functions defined in the tree whose name no code calls.

Plain and name-based: every function declared or defined in a tracked .h/.cpp
file is a candidate; each other occurrence of its name (a call, a pointer
taken, an override called through its base) is a use. A name with no use
outside tests/, fuzz/ and bench/ is reported:

  uncalled: nothing calls it; the check fails unless the name is in KNOWN.
  tests only: only a test, fuzz target or benchmark calls it. Printed for a
    reader to judge (keep it only where the test checks behaviour a program
    reaches); it does not fail the check.

A name shared by two functions counts as used when either is, so the list can
miss a dead overload but does not report a live one. A function only called
from another uncalled function shows up once that one is removed.

Usage: find-uncalled.py [--tests-only]
       find-uncalled.py --self-test   (the declaration patterns against known lines)
Prints one line per function: "file:line: name (uncalled|tests only)".
"""

import re
import subprocess
import sys

# Names called from outside our code, each with why it stays.
KNOWN = {
    "main": "the programs' entry points",
    "LLVMFuzzerTestOneInput": "libFuzzer calls each fuzz target",
    "LLVMFuzzerInitialize": "libFuzzer calls it once before the inputs",
    "__asan_default_options": "the sanitizer runtime reads it at start-up",
    "__lsan_default_suppressions": "the sanitizer runtime reads it at start-up",
    "SetUpTestSuite": "googletest calls it before a suite's first test",
    "TearDownTestSuite": "googletest calls it after a suite's last test",
    "OnTestEnd": "googletest calls a listener's hook after each test",
    "PrintTo": "googletest prints a value of the type through it",
    "Reserved": "slot 0 of the plug-in interface: keeps the calls' vtable order",
}

PROGRAM_DIRS = ("engine/", "framework/", "core/", "game/", "tools/")
TEST_DIRS = ("tests/", "fuzz/", "bench/")

WORD = re.compile(r"[A-Za-z_]\w*")
# A declaration or definition: a return type (a word, ">", "*" or "&") then
# blanks, the name (optionally qualified by its class) and "(".
DECLARATION = re.compile(r"(?:\b([A-Za-z_]\w*)|[>*]|(?<!&)&)[ \t\n]+(?:[A-Za-z_]\w*(?:<[^<>()]*>)?::)*([A-Za-z_]\w*)\s*\(")
# A parameter list: empty, or its first parameter starts with a type then a name,
# "*", "&" or the end of the parameter; an object built with arguments does not.
PARAMETERS = re.compile(r"\(\s*(?:\)|void\s*\)|\.\.\.|(?:(?:const|unsigned|signed|struct|volatile)\s+)*"
                        r"[A-Za-z_][\w:]*(?:<[^()]*?>)?(?:\s*[*&]+\s*|\s+)(?:const\s+)?(?:[A-Za-z_]\w*|[,)=\[]|\(\*))")
STRING = re.compile(r'"([A-Za-z_]\w*)"')
NOT_TYPES = {"return", "new", "delete", "else", "case", "throw", "co_return", "co_yield", "co_await", "goto",
             "sizeof", "decltype", "typeid", "and", "or", "not", "do", "using", "typename", "template"}
KEYWORDS = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype", "alignof", "static_assert",
            "operator", "defined", "noexcept", "requires", "alignas", "throw", "typeid", "new", "delete"}
TYPES = re.compile(r"\b(?:class|struct|union|enum(?:\s+class)?)\s+(?:\[\[[^\]]*\]\]\s*)?([A-Za-z_]\w*)")
MACRO = re.compile(r"^\s*#\s*define\s+([A-Za-z_]\w*)", re.M)
# Comments, string and character literals (raw strings first) and preprocessor lines other than #define.
STRIP = re.compile(r'R"([^(]*)\((?:.|\n)*?\)\1"|//[^\n]*|/\*(?:.|\n)*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|^[ \t]*#[ \t]*(?:include|if|elif|else|endif|pragma|error)[^\n]*',
                   re.M)


def blank(match):
    return re.sub(r"[^\n]", " ", match.group(0))


def declarations(text, type_names):
    """The functions text declares or defines: (name, offset of the name)."""
    for m in DECLARATION.finditer(text):
        before, name = m.group(1), m.group(2)
        if before in NOT_TYPES or name in KEYWORDS or name in type_names:
            continue
        if text[m.start(2) - 1] == "~" or not PARAMETERS.match(text, m.end() - 1):
            continue
        yield name, m.start(2)


# Each line: the names it declares (a call, an object built with arguments or a
# constructor declares none).
SELF_TEST = [
    ("void Foo(int x);", ["Foo"]),
    ("    TString Name() const { return name_; }", ["Name"]),
    ("    const TString& Get(size_t i) const;", ["Get"]),
    ("int TThing::Run(const Foo& f, void** state) {", ["Run"]),
    ("static std::vector<int> Many(std::string_view text);", ["Many"]),
    ("TDeviceResult Surface(uint32_t face, TSurfacePtr& out) override;", ["Surface"]),
    ("bool ok = a && Foo(b);", []),
    ("    ok = ok && Scale(width * height);", []),
    ("const bool bgra = ext && std::strstr(ext, x) != nullptr;", []),
    ("    return Foo(x);", []),
    ("EventConnection gReadConfig(&OnLoadConfig);", []),
    ("    TagScope tagScope(tag);", []),
    ("    Thing thing(1, 2);", []),
    ("    TThing(int width, int height);", []),
    ("    ~TThing();", []),
]


def self_test():
    failed = 0
    for text, expected in SELF_TEST:
        got = [name for name, _ in declarations(text, {"TThing"})]
        if got != expected:
            print(f"{text!r}: declares {got}, expected {expected}")
            failed += 1
    print(f"{len(SELF_TEST) - failed} of {len(SELF_TEST)} cases pass")
    return 1 if failed else 0


def tracked_sources():
    out = subprocess.run(["git", "ls-files", "*.h", "*.cpp", "*.c"], check=True, capture_output=True, text=True)
    return out.stdout.split()


def main(argv):
    if "--self-test" in argv:
        return self_test()
    show_tests = "--tests-only" in argv
    texts = {}
    named = set()
    for path in tracked_sources():
        with open(path, encoding="utf-8", errors="replace") as f:
            raw = f.read()
        # A name spelt whole in a string is looked up at run time (dlsym, a table of names).
        named.update(STRING.findall(raw))
        texts[path] = STRIP.sub(blank, raw)

    type_names = set()
    for text in texts.values():
        type_names.update(TYPES.findall(text))
        type_names.update(MACRO.findall(text))

    # Where each name is declared or defined, and which occurrences those are.
    first_seen = {}
    declaring = set()
    for path, text in texts.items():
        for name, start in declarations(text, type_names):
            declaring.add((path, start))
            if name not in first_seen:
                first_seen[name] = (path, text.count("\n", 0, start) + 1)

    program_use = set()
    test_use = set()
    for path, text in texts.items():
        in_tests = path.startswith(TEST_DIRS)
        for m in WORD.finditer(text):
            name = m.group(0)
            if name not in first_seen or (path, m.start()) in declaring:
                continue
            (test_use if in_tests else program_use).add(name)

    failed = 0
    for name, (path, line) in sorted(first_seen.items(), key=lambda item: item[1]):
        if name in program_use or name in named or name in KNOWN:
            continue
        if name in test_use:
            if show_tests and not path.startswith(TEST_DIRS):
                print(f"{path}:{line}: {name} (tests only)")
            continue
        print(f"{path}:{line}: {name} (uncalled)")
        failed += 1
    if failed:
        print(f"{failed} functions no code calls: remove them, or add the name to KNOWN with the reason it stays")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

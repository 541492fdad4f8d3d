#!/usr/bin/env python3
"""Breaks one element at a time and checks that the scenarios notice.

Each entry of MUTATIONS names an element (an action, a sprite or a layer
element, or one of their switches) and one change to its source: its effect
emptied, two values swapped or a switch ignored. For each, a copy of the tree
gets the change, scenario_tests is built again (incrementally, in the copy's
own build folder) and the cases that use the element are run until one fails.
A mutation no case notices is a hole in the scenarios: strengthen a case.

Run by hand, not by make test (each mutation is a build and a few runs):

    python3 scripts/mutation-check.py [--jobs 3] [--only NAME...] [--full]

--full runs every case for a mutation the element's own cases miss. The copy
lives in --workdir (default /tmp/hv-mutation-<user>), kept between runs so
that its build stays warm. Prints a table; exits 1 when a mutation is missed.
"""

import argparse
import getpass
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# (element, source file, text, replacement, what the change does, cases)
# The text must occur exactly once in the file. cases: the case folders (under
# tests/scenarios) or test names to run; empty: the cases whose screen files
# use the element's tag.
MUTATIONS = [
    ("wave@limit", "framework/sound/audio.cpp",
     "while (instances_.size() >= limit_) {", "while (limit_ == 0 && instances_.size() >= limit_) {",
     "the limit is ignored", ["elements/sound/waves"]),
    ("add_award", "engine/online/hiscores.cpp",
     "list.push_back(Medal{name, TString(type), mode_, gameData, false});\n    Save();",
     "list.push_back(Medal{name, TString(type), mode_, gameData, false});",
     "the award is not written to the hiscore file", ["actions/profiles/awards"]),
    ("cache_screen", "framework/library/actions/screenflow.cpp",
     "if (IsPendingLayer(name)) return kActionDone;", "if (!name.empty()) return kActionDone;",
     "caches nothing", []),
    ("lock_top_layer", "framework/scene/layerstack.cpp",
     "        s.topmost = s.stack.back();\n        s.stack.pop_back();",
     "        s.topmost = nullptr;", "locks nothing", []),
    ("unlock_top_layer", "framework/scene/layerstack.cpp",
     "    s.stack.push_back(s.topmost);\n    s.topmost = nullptr;",
     "    s.topmost = nullptr;", "drops the layer it lets go", []),
    ("decorate_string@underline", "framework/core/textstyle.cpp",
     "(request.styleFlags & kTextUnderline) ? UnderlinedText(", "(request.styleFlags & 0u) ? UnderlinedText(",
     "the underline is not drawn", ["actions/text/decorate"]),
    ("set_string@type_duration", "framework/scene/stringsprite.cpp",
     "request.revealCount = revealCount_;", "request.revealCount = -1;", "the whole text shows at once",
     ["actions/text/typing"]),
    ("set_item_limit", "framework/library/actions/inventoryactions.cpp",
     "SetInventoryItemLimit(item_.Evaluate(Of(context)), limit_);", "(void)context;", "sets no limit", []),
    ("pointer@limit", "framework/scene/pointer.cpp",
     'element->ReadUInt("limit", limit, 1);', 'element->ReadUInt("limit_unread", limit, 1);',
     "the limit is ignored", ["elements/config/no_pointer"]),
    ("if_flag", "framework/library/actions/profileconditions.cpp",
     "holds = HasActiveFlag(flag_.View(context, scratch));", "holds = !flag_.View(context, scratch).empty() && false;",
     "never holds", ["elements/tutorial/second_room", "TSecondRoomPage.*"]),
    ("deactivate_particlesystem", "framework/library/actions/particles.cpp",
     "SetParticleSystemActive(name_.View(Of(context), scratch), false);",
     "SetParticleSystemActive(name_.View(Of(context), scratch), true);", "activates instead", []),
    ("spend_tokens", "framework/library/actions/tokenactions.cpp",
     "tokens->Spend(amount_);", "tokens->Spend(0);", "spends nothing", []),
    ("mark_tokens", "framework/library/actions/tokenactions.cpp",
     "tokens->Mark(false, std::string());", "(void)tokens;", "marks nothing", []),
    ("reset_tokens_to_mark", "framework/library/actions/tokenactions.cpp",
     "tokens->ResetToMark(hasType_, hasType_ ? type_.Evaluate(Of(context)) : std::string());",
     "(void)tokens;", "resets nothing", []),
    ("replace_inventory_item", "framework/library/actions/inventoryactions.cpp",
     "inventory->Replace(current, replacement, addIfNew_, true);", "(void)replacement;", "replaces nothing", []),
    ("remove_inventory_item", "framework/library/actions/inventoryactions.cpp",
     "inventory->Remove(item, amount, compress_);", "(void)amount;", "removes nothing", []),
    ("set_string_letter", "framework/library/actions/textflipbook.cpp",
     "s->SetLetterIndex(index_ == INT32_MIN ? INT32_MIN : index_ - 1);",
     "s->SetLetterIndex(index_ == INT32_MIN ? INT32_MIN : index_);", "one letter off", []),
    ("set_screen", "framework/library/actions/screenswitch.cpp",
     "    EventRemoveAllLayers::Post(EventRemoveAllLayersArgListType(0));\n", "",
     "leaves the old screen in place", []),
    ("show", "framework/library/actions/visibility.cpp",
     'RegisterAction("show", &CreatePairedAction<Show, true>);',
     'RegisterAction("show", &CreatePairedAction<Show, false>);', "show hides", []),
    ("hide", "framework/library/actions/visibility.cpp",
     'RegisterAction("hide", &CreatePairedAction<Show, false>);',
     'RegisterAction("hide", &CreatePairedAction<Show, true>);', "hide shows", []),
    ("set_flag", "framework/library/actions/profileactions.cpp",
     'RegisterAction("set_flag", &CreatePairedAction<SetFlag, true>);',
     'RegisterAction("set_flag", &CreatePairedAction<SetFlag, false>);', "set_flag clears", []),
    ("add_tokens", "framework/library/actions/tokenactions.cpp",
     'RegisterAction("add_tokens", &CreatePairedAction<AddTokens, true>);',
     'RegisterAction("add_tokens", &CreatePairedAction<AddTokens, false>);', "add_tokens takes away", []),
    ("remove_tokens", "framework/library/actions/tokenactions.cpp",
     'RegisterAction("remove_tokens", &CreatePairedAction<AddTokens, false>);',
     'RegisterAction("remove_tokens", &CreatePairedAction<AddTokens, true>);', "remove_tokens adds", []),
    ("mute_audio", "framework/library/actions/characteraudio.cpp",
     'RegisterAction("mute_audio", &CreatePairedAction<MuteAudio, true>);',
     'RegisterAction("mute_audio", &CreatePairedAction<MuteAudio, false>);', "mute_audio unmutes", []),
    ("set_volume", "framework/library/actions/characteraudio.cpp",
     "const float volume = float(volume_) / 255.0f;", "const float volume = 1.0f + 0.0f * float(volume_);",
     "ignores the volume", []),
    ("stop_wave", "framework/library/actions/characteraudio.cpp",
     "StopWave(CV50::TString(wave_.Evaluate(Of(context)).c_str()));", "(void)context;", "stops nothing", []),
    ("set_alpha", "framework/library/actions/spriteproperty.cpp",
     "const uint32_t alpha = alpha_ << 24;", "const uint32_t alpha = 0xFFu << 24;", "always opaque", []),
    ("set_scale", "framework/library/actions/spriteproperty.cpp",
     "s->SetScale(scale_.Apply(s->GetScale()));", "s->SetScale(s->GetScale());", "scales nothing", []),
    ("set_color", "framework/library/actions/spriteproperty.cpp",
     "ForEachSpriteTarget(sprite_, set_, c, [colour](Layer*, Sprite* s) { s->SetColor(colour); });",
     "(void)colour;", "colours no sprite", []),
    ("add_inventory_item", "framework/library/actions/inventoryactions.cpp",
     "inventory->Add(item, amount_);", "inventory->Add(item, 0);", "adds none", []),
    ("check_solve_state", "framework/library/actions/screenflow.cpp",
     "        layer->EvaluateSolveStates();", "        (void)layer;", "checks no screen", []),
    ("delay", "framework/library/actions/fades.cpp",
     "if (StillRunning(run->clock, run->start, run->duration)) return kActionWait;",
     "if (run->duration < 0) return kActionWait;", "waits for nothing", ["actions/flow/*"]),
]


def case_test_name(case):
    """The gtest name of a case folder: family_case, elements_area_case."""
    kind, family, name = case.split("/")
    test = f"{family}_{name}" if kind == "actions" else f"{kind}_{family}_{name}"
    return "Cases/TScenarioRun.Passes/" + re.sub(r"[^A-Za-z0-9]", "_", test)


def all_cases(root):
    cases = []
    base = os.path.join(root, "tests", "scenarios")
    for kind in ("actions", "elements"):
        for family in sorted(os.listdir(os.path.join(base, kind))):
            folder = os.path.join(base, kind, family)
            if not os.path.isdir(folder):
                continue
            for name in sorted(os.listdir(folder)):
                if os.path.isfile(os.path.join(folder, name, "scenario.txt")):
                    cases.append(f"{kind}/{family}/{name}")
    return cases


def cases_using(root, element):
    """The cases whose screen files hold an element of that tag."""
    tag = re.compile(r"<" + re.escape(element) + r"[\s/>]")
    found = []
    for case in all_cases(root):
        folder = os.path.join(root, "tests", "scenarios", case)
        for dirpath, _, files in os.walk(folder):
            if any(f.endswith((".ols", ".orl")) and tag.search(open(os.path.join(dirpath, f), errors="replace").read())
                   for f in files):
                found.append(case)
                break
    return found


def expand(root, patterns):
    tests = []
    for pattern in patterns:
        if pattern.endswith("/*"):
            tests += [case_test_name(c) for c in all_cases(root) if c.startswith(pattern[:-1])]
        elif "/" in pattern:
            tests.append(case_test_name(pattern))
        else:
            tests.append(pattern)
    return tests


def copy_tree(workdir):
    """The tracked files of the tree as they are now, into workdir."""
    files = subprocess.run(["git", "ls-files", "-z"], cwd=ROOT, check=True, capture_output=True).stdout
    for name in files.decode().split("\0"):
        if not name:
            continue
        source, target = os.path.join(ROOT, name), os.path.join(workdir, name)
        if not os.path.isfile(source):
            continue
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(source, "rb") as a:
            data = a.read()
        if os.path.exists(target):
            with open(target, "rb") as b:
                if b.read() == data:
                    continue
        with open(target, "wb") as b:
            b.write(data)


def environment(workdir):
    env = dict(os.environ)
    env.update(CCACHE_BASEDIR=workdir, CCACHE_NOHASHDIR="1", CCACHE_SLOPPINESS="pch_defines,time_macros",
               ASAN_OPTIONS="intercept_tls_get_addr=0",
               LSAN_OPTIONS="suppressions=" + os.path.join(workdir, "tests", "lsan.supp"))
    return env


def configure(workdir, build):
    lld = ["-DCMAKE_%s_LINKER_FLAGS=-fuse-ld=lld" % k for k in ("EXE", "SHARED", "MODULE")] \
        if shutil.which("ld.lld") else []
    cache = ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"] \
        if shutil.which("ccache") else []
    subprocess.run(["cmake", "-S", workdir, "-B", build, "-G", "Ninja", *cache, *lld, "-DCMAKE_BUILD_TYPE=Debug",
                    "-DCMAKE_CXX_FLAGS_DEBUG=-g1", "-DCMAKE_C_FLAGS_DEBUG=-g1", "-DHV_SANITIZE=address,undefined",
                    "-DHV_BENCH=OFF", "-DHV_TEST_PCH=ON"],
                   check=True, stdout=subprocess.DEVNULL, env=environment(workdir))


def build(workdir, build_dir, jobs):
    result = subprocess.run(["cmake", "--build", build_dir, "-j", str(jobs), "--target", "scenario_tests"],
                            capture_output=True, text=True, env=environment(workdir))
    return result.returncode == 0, result.stdout[-3000:] + result.stderr[-3000:]


def first_failure(workdir, build_dir, tests):
    """The first of the tests that fails, or None when all pass."""
    program = os.path.join(build_dir, "tests", "scenario_tests")
    result = subprocess.run([program, "--gtest_filter=" + ":".join(tests), "--gtest_fail_fast"],
                            capture_output=True, text=True, env=environment(workdir), timeout=3600)
    failed = re.findall(r"^\[  FAILED  \] ([^\s,]+)", result.stdout, re.M)
    if failed:
        return failed[0].replace("Cases/TScenarioRun.Passes/", "")
    if result.returncode != 0:
        return "the run (exit code %d)" % result.returncode
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--workdir", default="/tmp/hv-mutation-" + getpass.getuser())
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--only", nargs="*", help="the elements to break (default: all)")
    parser.add_argument("--full", action="store_true", help="run every case for a mutation its own cases miss")
    args = parser.parse_args()

    workdir = os.path.abspath(args.workdir)
    build_dir = os.path.join(workdir, "build", "mutation")
    os.makedirs(workdir, exist_ok=True)
    copy_tree(workdir)
    configure(workdir, build_dir)
    ok, log = build(workdir, build_dir, args.jobs)
    if not ok:
        print("the unchanged copy does not build:\n" + log)
        return 2

    rows, missed = [], 0
    for element, path, text, replacement, what, patterns in MUTATIONS:
        if args.only and element not in args.only:
            continue
        source = os.path.join(workdir, path)
        original = open(source, encoding="utf-8").read()
        if original.count(text) != 1:
            rows.append((element, what, "STALE", "%s holds the text %d times" % (path, original.count(text))))
            missed += 1
            continue
        tests = expand(workdir, patterns) if patterns else \
            [case_test_name(c) for c in cases_using(workdir, element.split("@")[0])]
        try:
            with open(source, "w", encoding="utf-8") as f:
                f.write(original.replace(text, replacement))
            ok, log = build(workdir, build_dir, args.jobs)
            if not ok:
                rows.append((element, what, "BUILD FAILED", log.strip().splitlines()[-1] if log.strip() else ""))
                missed += 1
                continue
            caught = first_failure(workdir, build_dir, tests) if tests else None
            if caught is None and args.full:
                caught = first_failure(workdir, build_dir, ["Cases/*:TSecondRoomPage.*"])
            if caught:
                rows.append((element, what, "caught", caught))
            else:
                rows.append((element, what, "MISSED", "%d cases ran" % len(tests)))
                missed += 1
        finally:
            with open(source, "w", encoding="utf-8") as f:
                f.write(original)
        print("%s: %s" % (element, rows[-1][2]), flush=True)
    # The copy's build is left with the unchanged sources.
    build(workdir, build_dir, args.jobs)

    print("\n| element | mutation | result | first failing case |")
    print("|---|---|---|---|")
    for row in rows:
        print("| `%s` | %s | %s | %s |" % row)
    print("\n%d of %d mutations caught" % (len(rows) - missed, len(rows)))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())

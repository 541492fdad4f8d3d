#pragma once
// Actions of the test program alone, registered under "test_*" names, and the
// trace they write. Every action appends its id to the trace at each call and
// "stop:<id>" when stopped; its per-run record is counted, so a run that ends
// without its Stop, or is stopped twice, shows (and AddressSanitizer sees the
// leak or the double free).
//
// Common attributes: id; status (what a call answers while the run goes on: 2
// detach or 3 wait; default 0) and count (how many calls answer it; -1 for
// ever) before a call answers 0; at (the call that does the action's effect;
// default 1); refers ("layer" or "sprite": RefersTo answers true for
// TestLayer(1) or TestSprite(1)).
//   test_trace                      only the trace
//   test_wait count=n               waits n calls (status 3; count 1 unless given)
//   test_detach count=n             answers 2 for n calls (count 1 unless given)
//   test_goto label=L times=k       jumps to L (the first k calls of the action object)
//   test_cancel_tag tag=n keep=0|1  CancelRunsByTag(TestTag(n), keep)
//   test_fire event=layer|sprite|transition
//                                   fires the destroying event for the context's
//                                   layer or sprite, or the layer transition
//   test_if answer=0|1 resolve=0|1  a conditional with a fixed answer; resolve=0
//                                   answers 0 without running a branch

#include <cstdint>
#include <string>
#include <vector>

#include "framework/actions/actionlist.h"
#include "framework/core/sharedptr.h"

namespace orvel {

std::vector<std::string>& TestTrace();
// The trace joined with single spaces, then emptied.
std::string TakeTestTrace();
// Per-run records of test actions not yet released.
int LiveTestRunRecords();
// How many times test_if actions evaluated their condition.
int TestConditionEvaluations();
// The results of the test program's own RegisterAction calls, in order.
const std::vector<int>& TestRegistrationResults();

// Objects of the test's own standing in for layers, sprites and tags (never dereferenced).
Layer* TestLayer(int n);
Sprite* TestSprite(int n);
void* TestTag(int n);

// A list from XML text (the document is released again).
SharedPtr<ActionList> TestList(const std::string& xml, bool addStartEnd = true);
// One action from XML text, through the factory (null when no creator takes it).
Action* MakeTestAction(const std::string& xml);

}  // namespace orvel

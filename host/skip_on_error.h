#pragma once

#include <utility>

#include "host/host_error.h"

// The skip-on-error mode of most commands: a step that fails is abandoned and
// the run goes on with the next one; nothing is reported. Every such step of a
// command is written through one of these three, so that a reader sees at each
// line what happens when the host refuses it.
//
// Only host errors are skipped. A fault of our own (a broken invariant, a
// failed test script) still ends the run.
namespace tallyweave::skip {

// A step that is simply abandoned when it fails.
template <class F>
void Step(F&& step) {
  try {
    std::forward<F>(step)();
  } catch (const host::HostError&) {
  }
}

// The test of a choice. A test that fails counts as holding, so the run goes
// on with the first step of the then-branch.
template <class F>
bool Test(F&& test) {
  try {
    return std::forward<F>(test)();
  } catch (const host::HostError&) {
    return true;
  }
}

// An assignment. When computing the value fails, the target keeps its old value.
template <class Target, class Get>
void Assign(Target& target, Get&& get) {
  try {
    target = std::forward<Get>(get)();
  } catch (const host::HostError&) {
  }
}

}  // namespace tallyweave::skip

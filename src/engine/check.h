// Failures inside the engine.
//
// A derive refuses its input, or meets a broken invariant, by throwing Panic.
// Nothing else crosses a function boundary on failure but OutOfMemory: the C
// ABI shim catches both (and every other exception) and hands the message to
// the Rust layer, which panics with it so that rustc reports it at the derive.
#pragma once

#include "base/base.h"

namespace fieldops {

struct Panic {
  String message;
};

// Out of line: a throw is a fair amount of code, and no caller is hot.
[[noreturn]] void panic(Str message);

// Formats a refusal: every "{}" in `pattern` is replaced by `arg`.
String format1(Str pattern, Str arg);

[[noreturn]] void internal_error(const char* what);

}  // namespace fieldops

// An invariant the engine relies on. Unlike assert() it stays on in release
// builds: a broken invariant becomes a message at the derive, not a crash.
#define FIELDOPS_CHECK(cond, msg)                      \
  do {                                                 \
    if (!(cond)) ::fieldops::internal_error(msg);      \
  } while (0)

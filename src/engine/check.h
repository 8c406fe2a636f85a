// Failures inside the engine.
//
// A derive refuses its input, or meets a broken invariant, by throwing Panic.
// Nothing else crosses a function boundary on failure: the C ABI shim catches
// Panic (and every other exception) and hands the message to the Rust layer,
// which panics with it so that rustc reports it at the derive.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace fieldops {

struct Panic {
  std::string message;
};

[[noreturn]] inline void panic(std::string message) { throw Panic{std::move(message)}; }

// Formats a refusal: every "{}" in `pattern` is replaced by `arg`.
inline std::string format1(std::string_view pattern, std::string_view arg) {
  std::string out;
  out.reserve(pattern.size() + arg.size());
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
      out.append(arg);
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

}  // namespace fieldops

// An invariant the engine relies on. Unlike assert() it stays on in release
// builds: a broken invariant becomes a message at the derive, not a crash.
#define FIELDOPS_CHECK(cond, msg)                                     \
  do {                                                                \
    if (!(cond)) ::fieldops::panic(std::string("internal error: ") + (msg)); \
  } while (0)

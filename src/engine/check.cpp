/*
 * Throws failures as Panic values that carry their message, and fills the {} in message patterns.
 */
#include "engine/check.h"

namespace fieldops {

void panic(Str message) { throw Panic{String(message)}; }

void internal_error(const char* what) { throw Panic{String("internal error: ") + Str(what)}; }

String format1(Str pattern, Str arg) {
  String out;
  out.reserve(pattern.size() + arg.size());
  for (size_t i = 0; i < pattern.size(); ++i) {
    // The scan covers the pattern alone: a {} inside arg stays as it is.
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

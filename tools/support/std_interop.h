// The engine's strings beside the standard library's, for the code around
// the engine that uses both: the tools, the tests, the fuzz targets and the
// benchmark. The engine's own headers convert to no standard type, so every
// conversion here is a named function.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "base/outcome.h"
#include "text/plain_wire.h"
#include "tokens/token_stream.h"

namespace fieldops {

inline std::string to_std(Str s) { return std::string(s.data(), s.size()); }
inline Str from_std(std::string_view s) { return Str(s.data(), s.size()); }

inline std::ostream& operator<<(std::ostream& os, Str s) {
  return os.write(s.data(), std::streamsize(s.size()));
}
inline std::ostream& operator<<(std::ostream& os, const String& s) { return os << s.view(); }
inline std::ostream& operator<<(std::ostream& os, SpanId s) {
  return s == kCallSite ? os << "call site" : os << "span " << uint32_t(s);
}

// The message of a failed outcome, for test and tool reports; "" when it is ok.
template <class T>
std::string message_of(const Outcome<T>& o) {
  return o.ok() ? std::string() : to_std(o.failure().message);
}

// Appends the wire encoding of `tokens` to a standard string.
inline Outcome<Done> encode_wire(const TokenStream& tokens, std::string& out) {
  String wire;
  FIELDOPS_CHECK_OK(encode_wire(tokens, wire));
  out.append(wire.data(), wire.size());
  return Done{};
}

inline Outcome<TokenStream> decode_wire(std::string_view bytes, uint32_t span_count) {
  return decode_wire(from_std(bytes), span_count);
}

}  // namespace fieldops

// The engine's strings beside the standard library's, for the code around
// the engine that uses both: the lexer and printer, the tools, the tests, the
// fuzz targets and the benchmark. The engine itself never includes this.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "base/base.h"
#include "tokens/token_stream.h"

namespace fieldops {

inline std::string to_std(Str s) { return std::string(s.data(), s.size()); }

inline std::ostream& operator<<(std::ostream& os, Str s) { return os.write(s.data(), std::streamsize(s.size())); }
inline std::ostream& operator<<(std::ostream& os, const String& s) { return os << s.view(); }

void encode_wire(const TokenStream& tokens, String& out);

// Appends the wire encoding of `tokens` to a standard string.
inline void encode_wire(const TokenStream& tokens, std::string& out) {
  String wire;
  encode_wire(tokens, wire);
  out.append(wire.data(), wire.size());
}

}  // namespace fieldops

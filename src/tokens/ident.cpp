#include "tokens/ident.h"

#include "base/chars.h"

namespace fieldops {
namespace {

// is_ident_byte of every byte value: one load a byte.
struct IdentBytes {
  bool of[256];
  constexpr IdentBytes() : of{} {
    for (int c = 0; c < 256; ++c) of[c] = is_ident_byte(char(c));
  }
};
constexpr IdentBytes kIdentBytes;

}  // namespace

bool is_ident_text(Str s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  uint8_t bits = 0;  // the bits of every byte: the high one set when any is not ASCII
  for (char c : s) {
    if (!kIdentBytes.of[uint8_t(c)]) return false;
    bits |= uint8_t(c);
  }
  return bits < 0x80 || is_utf8(s);
}

Outcome<Ident> make_ident(Str text, SpanId span, Arena* arena) {
  if (!is_ident_text(text)) return internal_failure(format1("\"{}\" is not a valid Ident", text));
  return Ident{String(arena, text), span, false};
}

Ident ident_at(const TokenStream& ts, size_t i) {
  FIELDOPS_ASSERT(i < ts.size() && ts[i].is_ident(), "ident_at() of a token that is no identifier");
  return Ident{String(ts.arena(), ts.text(i)), ts[i].span(), ts[i].raw()};
}

}  // namespace fieldops

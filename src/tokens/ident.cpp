#include "tokens/ident.h"

#include "base/chars.h"

namespace fieldops {
namespace {

// What each byte value is to an identifier: 0 an ASCII letter, digit or
// `_`; 2 a byte of a non-ASCII character (the text must then be UTF-8); 1
// anything else.
struct IdentBytes {
  uint8_t of[256];
  constexpr IdentBytes() : of{} {
    for (int c = 0; c < 256; ++c) of[c] = c >= 0x80 ? 2 : is_ident_byte(char(c)) ? 0 : 1;
  }
};
constexpr IdentBytes kIdentBytes;

}  // namespace

bool is_ident_text(Str s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  // The classes of its bytes, or-ed.
  uint8_t classes = 0;
  for (const char c : s) classes |= kIdentBytes.of[uint8_t(c)];
  return classes == 0 || (classes == 2 && is_utf8(s));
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

#include "tokens/ident.h"

#include "base/chars.h"

namespace fieldops {
bool is_ident_text(Str s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  bool ascii = true;
  for (const char c : s) {
    if (!is_ident_byte(c)) return false;
    ascii = ascii && uint8_t(c) < 0x80;
  }
  return ascii || is_utf8(s);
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

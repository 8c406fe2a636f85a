#include "tokens/ident.h"

#include "base/chars.h"

namespace fieldops {
namespace {

// What each byte value is to an identifier: 0 an ASCII letter, digit or
// `_`; 2 a byte of a non-ASCII character (the text must then be UTF-8); 1
// anything else. Or-ing the classes of a text's bytes says what it holds in
// one load a byte, with no branch.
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
  const auto* b = reinterpret_cast<const uint8_t*>(s.data());
  const size_t n = s.size();
  const uint8_t* const of = kIdentBytes.of;
  // Runs of four bytes, the last one overlapping the one before (or-ing a
  // byte's class twice changes nothing), or below four the first, middle
  // and last bytes: no loop byte by byte.
  uint8_t classes;
  if (n < 4) {
    classes = of[b[0]] | of[b[n / 2]] | of[b[n - 1]];
  } else {
    classes = of[b[n - 4]] | of[b[n - 3]] | of[b[n - 2]] | of[b[n - 1]];
    for (size_t i = 0; i + 4 < n; i += 4)
      classes |= of[b[i]] | of[b[i + 1]] | of[b[i + 2]] | of[b[i + 3]];
  }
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

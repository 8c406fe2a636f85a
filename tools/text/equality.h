// Structural equality of token streams, for the tests: kinds, texts,
// characters, spacing, delimiters and spans, entry by entry (the group links
// follow from the entries).
#pragma once

#include "tokens/token_stream.h"

namespace fieldops {

inline bool operator==(const TokenStream& x, const TokenStream& y) {
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    const Token& s = x[i];
    if (!s.same_head(y[i])) return false;
    if ((s.is_ident() || s.kind() == TokenKind::Literal) && x.text(i) != y.text(i)) return false;
  }
  return true;
}
inline bool operator!=(const TokenStream& x, const TokenStream& y) { return !(x == y); }

}  // namespace fieldops

// Identifiers as values: the text, the span, and whether it is raw.
#pragma once

#include "tokens/token_stream.h"

namespace fieldops {

struct Ident {
  String text;  // without `r#`
  SpanId span = kCallSite;
  bool raw = false;

  friend bool operator==(const Ident& x, const Ident& y) {
    return x.text == y.text && x.span == y.span && x.raw == y.raw;
  }
};

// True when `s` is a valid (non-raw) identifier: not empty, does not start with
// a digit, ASCII letters, digits and '_' or non-ASCII UTF-8 only. "_" counts.
bool is_ident_text(Str s);

// A new identifier; panics when `text` is no identifier.
Ident make_ident(Str text, SpanId span = kCallSite);

// Copies identifier token i of `ts`, span and rawness included.
Ident ident_at(const TokenStream& ts, size_t i);

inline void push_ident(TokenStream& ts, const Ident& id) { ts.push_ident(id.text, id.span, id.raw); }

}  // namespace fieldops

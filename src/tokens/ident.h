// Identifiers as values: the text, the span, and whether it is raw.
#pragma once

#include "tokens/token_stream.h"

namespace fieldops {

struct Ident {
  static constexpr bool kRelocatable = true;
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

// A new identifier, its text in `arena` (null: the heap); an internal failure
// when `text` is no identifier (the engine makes identifiers only from its
// own texts: the derive's name and the names it derives from it).
Outcome<Ident> make_ident(Str text, SpanId span = kCallSite, Arena* arena = nullptr);

// Copies identifier token i of `ts`, span and rawness included, its text in
// the stream's arena.
Ident ident_at(const TokenStream& ts, size_t i);

inline void push_ident(TokenStream& ts, const Ident& id) {
  ts.push_ident(id.text, id.span, id.raw);
}

}  // namespace fieldops

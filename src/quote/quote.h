// The quasi-quoting builder.
//
// Expanders write the code they generate in order:
//
//   Quote q(arena);
//   q.code(FIELDOPS_CODE("impl")).stream(g.impl_generics)
//    .code(FIELDOPS_CODE("::core::ops::")).ident(trait)
//    .code(FIELDOPS_CODE("for")).ident(name).stream(g.type_generics)
//    .brace([&](Quote& q) { ... });
//
// code() takes a template the compiler has tokenized (quote/template.h) and
// what fills its holes: q.code(FIELDOPS_CODE("self . $0 . $1 ( rhs . $0 )"),
// field, method) writes `self.F.M(rhs.F)` with its group in one step. Every
// token a template creates carries the call-site span; identifiers filled in
// and streams appended from the input keep theirs.
//
// A stream that is broken leaves the output broken (TokenStream::check), and
// take() answers with that internal failure: the builder's steps chain, one
// Outcome at the end.
#pragma once

#include "quote/template.h"
#include "tokens/ident.h"
#include "tokens/token_stream.h"

namespace fieldops {

class Quote {
 public:
  // The output's entries and texts live in `arena` (null: the heap).
  explicit Quote(Arena* arena = nullptr) : out_(arena) {}

  Arena* arena() const { return out_.arena(); }
  // Room for `tokens` entries and `text_bytes` of text before the output grows.
  Quote& reserve(size_t tokens, size_t text_bytes) {
    out_.reserve(tokens, text_bytes);
    return *this;
  }
  // Writes template `t`, hole `$i` filled by pieces[i]; there are at least
  // as many pieces as `t` has holes, and those past them go unused.
  Quote& code(TemplateView t, const Piece* pieces, size_t count);
  Quote& code(TemplateView t) { return code(t, nullptr, 0); }
  template <class... P>
  FIELDOPS_INLINE Quote& code(TemplateView t, const Piece& first, const P&... rest) {
    const Piece pieces[] = {first, Piece(rest)...};
    return code(t, pieces, 1 + sizeof...(rest));
  }
  Quote& ident(const Ident& id) {
    push_ident(out_, id);
    return *this;
  }
  Quote& punct(char c, Spacing s = Spacing::Alone) {
    out_.push_punct(c, s, kCallSite);
    return *this;
  }
  Quote& stream(const TokenStream& ts) {
    out_.append(ts);
    return *this;
  }

  template <class F>
  FIELDOPS_INLINE Quote& group(Delimiter d, F&& body) {
    const TokenIndex g = out_.open(d);
    body(*this);
    out_.close(g);
    return *this;
  }
  template <class F>
  FIELDOPS_INLINE Quote& paren(F&& body) {
    return group(Delimiter::Parenthesis, body);
  }
  template <class F>
  FIELDOPS_INLINE Quote& brace(F&& body) {
    return group(Delimiter::Brace, body);
  }
  template <class F>
  FIELDOPS_INLINE Quote& bracket(F&& body) {
    return group(Delimiter::Bracket, body);
  }

  // The output, or the failure of the first step that broke it.
  Outcome<TokenStream> take();
  const TokenStream& tokens() const { return out_; }

 private:
  TokenStream out_;
};

// The text of a string literal holding `content`: quotes and the escapes
// Rust's `Debug` for str uses (\" \\ \n \r \t \0, \u{…} for other controls),
// in `arena` (null: the heap).
String string_literal(Str content, Arena* arena = nullptr);

}  // namespace fieldops

#include "syntax/generics.h"

namespace fieldops {
namespace {

// Appends the trees of `r`, the last one Alone.
void copy_range(TokenStream& out, const TokenStream& from, TokenRange r) {
  if (r.empty()) return;
  const Token& last = from[r.end - 1];
  if (!last.joint()) {
    out.append(from, r.begin, r.end);
    return;
  }
  out.append(from, r.begin, r.end - 1);
  out.push_punct(last.punct_char(), Spacing::Alone, last.span());
}

// One parameter as impl generics show it: attributes, `const`, the name, and
// the ":" and bounds when there are any, added ones last; no default.
void impl_param(TokenStream& out, const TokenStream& ts, const GenericParam& p) {
  const bool bounded = !p.bounds.empty() || !p.added_bounds.empty();
  const uint32_t end = p.colon && bounded ? p.bounds.end : p.name.end;
  copy_range(out, ts, TokenRange{p.attrs.begin, end});
  if (p.added_bounds.empty()) return;
  if (!p.colon) out.push_punct(':', Spacing::Alone, kCallSite);
  bool plus = !p.bounds.empty() && !ts[p.bounds.end - 1].is_punct('+');
  for (const TokenStream& bound : p.added_bounds) {
    if (plus) out.push_punct('+', Spacing::Alone, kCallSite);
    out.append(bound);
    plus = true;
  }
}

void write_impl_generics(TokenStream& out, const GenericParams& g) {
  if (!g.tokens || g.params.empty()) return;
  out.push_punct('<', Spacing::Alone, g.lt_span);
  for (const GenericParam& p : g.params) {
    if (&p != g.params.begin()) out.push_punct(',', Spacing::Alone, kCallSite);
    impl_param(out, *g.tokens, p);
  }
  out.push_punct('>', Spacing::Alone, g.gt_span);
}

void write_type_generics(TokenStream& out, const GenericParams& g) {
  if (!g.tokens || g.params.empty()) return;
  out.push_punct('<', Spacing::Alone, g.lt_span);
  for (const GenericParam& p : g.params) {
    if (&p != g.params.begin()) out.push_punct(',', Spacing::Alone, kCallSite);
    copy_range(out, *g.tokens, p.name);
  }
  out.push_punct('>', Spacing::Alone, g.gt_span);
}

void write_where_clause(TokenStream& out, const GenericParams& g) {
  const TokenRange& where = g.where_clause;
  if (g.tokens && where.end - where.begin > 1) copy_range(out, *g.tokens, where);
}

}  // namespace

SplitGenerics split_for_impl(const GenericParams& g) {
  // Every return returns `s`, so that it is built in the caller's place.
  Arena* const arena = g.tokens ? g.tokens->arena() : nullptr;
  SplitGenerics s{TokenStream(arena), TokenStream(arena), TokenStream(arena)};
  write_impl_generics(s.impl_generics, g);
  write_type_generics(s.type_generics, g);
  write_where_clause(s.where_clause, g);
  return s;
}

void append_bound(GenericParam& p, TokenStream bound) { p.added_bounds.push_back(moved(bound)); }

}  // namespace fieldops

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

}  // namespace

SplitGenerics split_for_impl(const GenericParams& g) {
  // Every return returns `s`, so that it is built in the caller's place.
  Arena* const arena = g.tokens ? g.tokens->arena() : nullptr;
  SplitGenerics s{TokenStream(arena), TokenStream(arena), TokenStream(arena)};
  if (!g.tokens) return s;
  const TokenStream& ts = *g.tokens;
  const TokenRange& where = g.where_clause;
  if (where.end - where.begin > 1) copy_range(s.where_clause, ts, where);
  if (g.params.empty()) return s;

  TokenStream& impl = s.impl_generics;
  TokenStream& ty = s.type_generics;
  impl.push_punct('<', Spacing::Alone, g.lt_span);
  ty.push_punct('<', Spacing::Alone, g.lt_span);
  bool first = true;
  for (const GenericParam& p : g.params) {
    if (!first) {
      impl.push_punct(',', Spacing::Alone, kCallSite);
      ty.push_punct(',', Spacing::Alone, kCallSite);
    }
    first = false;
    impl_param(impl, ts, p);
    copy_range(ty, ts, p.name);
  }
  impl.push_punct('>', Spacing::Alone, g.gt_span);
  ty.push_punct('>', Spacing::Alone, g.gt_span);
  return s;
}

void append_bound(GenericParam& p, TokenStream bound) { p.added_bounds.push_back(moved(bound)); }

}  // namespace fieldops

#include "syntax/generics.h"

namespace fieldops {
namespace {

void colon(TokenStream& out, const GenericParam& p) {
  if (p.colon.empty()) {
    out.push_punct(':', Spacing::Alone, kCallSite);
  } else {
    out.append(p.colon);
  }
}

}  // namespace

SplitGenerics split_for_impl(const GenericParams& g) {
  SplitGenerics s;
  s.where_clause = g.where_clause;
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
    impl.append(p.attrs);
    // Defaults are not allowed in impl generics, so neither kind shows them.
    if (p.kind == GenericParam::Kind::Const) {
      impl.append(p.const_kw);
      impl.append(p.name);
      colon(impl, p);
      impl.append(p.bounds);
    } else {
      impl.append(p.name);
      if (!p.bounds.empty()) {
        colon(impl, p);
        impl.append(p.bounds);
      }
    }
    ty.append(p.name);
  }
  impl.push_punct('>', Spacing::Alone, g.gt_span);
  ty.push_punct('>', Spacing::Alone, g.gt_span);
  return s;
}

void append_bound(GenericParam& p, const TokenStream& bound) {
  if (!p.bounds.empty() && !p.bounds[p.bounds.size() - 1].is_punct('+'))
    p.bounds.push_punct('+', Spacing::Alone, kCallSite);
  p.bounds.append(bound);
}

}  // namespace fieldops

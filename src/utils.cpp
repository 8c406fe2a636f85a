/*
 * Builds the pieces that operator impls share: numbered identifiers, generics with an added bound,
 * and the impl's opening tokens. A bound is quoted into tokens, checked, then appended to a copy
 * of the generics. One that is the same for all type parameters is quoted and checked once; one
 * that names its parameter, once for each. A failure on the way returns at once and drops the
 * copy.
 */
#include "utils.h"

#include "quote/quote.h"
#include "syntax/generics.h"
#include "syntax/parser.h"

namespace fieldops::utils {
namespace {

// Checks the bound: tokens that are no bound are a fault of the caller,
// reported with the parser's message.
Outcome<Done> check_bound(const TokenStream& bound) {
  Outcome<Done> checked = check_type_param_bound(bound);
  if (!checked.ok()) return internal_failure(checked.failure().message);
  return Done{};
}

}  // namespace

Vec<Ident> numbered_vars(size_t count, Str prefix, Arena* arena) {
  Vec<Ident> out(arena);
  out.reserve(count);
  String text(arena, "__");
  text += prefix;
  const size_t stem = text.size();
  for (size_t i = 0; i < count; ++i) {
    // Cuts the last number off and keeps the stem: with prefix `a`, `__a9` goes back to `__a`
    // before 10 makes it `__a10`.
    text.resize(stem);
    text += Digits(i).view();
    // `__` and a name of letters and `_`, then digits: always an identifier.
    out.push_back(Ident{String(arena, text), kCallSite, false});
  }
  return out;
}

Outcome<GenericParams> add_extra_ty_param_bound(const GenericParams& generics,
                                                const TokenStream& bound) {
  FIELDOPS_CHECK_OK(check_bound(bound));
  GenericParams out = generics;
  for (GenericParam& p : out.params)
    if (p.kind == GenericParam::Kind::Type) append_bound(p, bound);
  return out;
}

Outcome<GenericParams> add_extra_ty_param_bound_op(const GenericParams& generics,
                                                   const Ident& trait) {
  bool any_type = false;
  for (const GenericParam& p : generics.params) any_type |= p.kind == GenericParam::Kind::Type;
  if (!any_type) return generics;
  // Generics without tokens have no arena to offer, so the bound is then built on the heap.
  Quote bound(generics.tokens ? generics.tokens->arena() : nullptr);
  bound.code(FIELDOPS_CODE("::core::ops:: $0"), trait);
  FIELDOPS_TRY(const TokenStream tokens, bound.take());
  return add_extra_ty_param_bound(generics, tokens);
}

Outcome<GenericParams> add_extra_type_param_bound_op_output(const GenericParams& generics,
                                                            const Ident& trait) {
  GenericParams out = generics;
  for (GenericParam& p : out.params) {
    if (p.kind != GenericParam::Kind::Type) continue;
    Quote bound(generics.tokens->arena());
    // For parameter `T` and trait `Add` this gives `::core::ops::Add<Output = T>`. The name is an
    // index into the definition's tokens, so these must be set when there is a type parameter.
    bound.code(FIELDOPS_CODE("::core::ops:: $0 < Output = $1 >"), trait,
               ident_at(*generics.tokens, p.name.begin));
    FIELDOPS_TRY(TokenStream tokens, bound.take());
    FIELDOPS_CHECK_OK(check_bound(tokens));
    // The check has to come first, as the move gives the tokens up.
    append_bound(p, moved(tokens));
  }
  return out;
}

// Appends to `q` without taking its tokens, so the caller can go on with the body.
void impl_header(Quote& q, const SplitGenerics& g, const Ident& trait, const Ident& name) {
  q.code(FIELDOPS_CODE("impl")).stream(g.impl_generics);
  q.code(FIELDOPS_CODE("::core::ops:: $0 for $1"), trait, name)
      .stream(g.type_generics)
      .stream(g.where_clause);
}

}  // namespace fieldops::utils

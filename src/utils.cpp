#include "utils.h"

#include "quote/quote.h"
#include "syntax/generics.h"
#include "syntax/parser.h"

namespace fieldops::utils {
namespace {

// The bound, checked: tokens that are no bound are a fault of the caller,
// reported with the parser's message.
Outcome<TokenStream> parse_bound(const TokenStream& bound) {
  Outcome<TokenStream> parsed = parse_type_param_bound(bound);
  if (!parsed.ok()) return internal_failure(parsed.failure().message);
  return parsed;
}

}  // namespace

Vec<Ident> numbered_vars(size_t count, Str prefix, Arena* arena) {
  Vec<Ident> out(arena);
  out.reserve(count);
  String text(arena, "__");
  text += prefix;
  const size_t stem = text.size();
  for (size_t i = 0; i < count; ++i) {
    text.resize(stem);
    text += Digits(i).view();
    // `__` and a name of letters and `_`, then digits: always an identifier.
    out.push_back(Ident{String(arena, text), kCallSite, false});
  }
  return out;
}

Outcome<GenericParams> add_extra_ty_param_bound(const GenericParams& generics,
                                                const TokenStream& bound) {
  FIELDOPS_TRY(const TokenStream parsed, parse_bound(bound));
  GenericParams out = generics;
  for (GenericParam& p : out.params)
    if (p.kind == GenericParam::Kind::Type) append_bound(p, parsed);
  return out;
}

// The two bounds below are bounds whatever the trait's and the parameter's
// names (identifiers both), so they are not parsed again; and a definition
// without type parameters gets none built.

Outcome<GenericParams> add_extra_ty_param_bound_op(const GenericParams& generics,
                                                   const Ident& trait) {
  GenericParams out = generics;
  Maybe<TokenStream> bound;
  for (GenericParam& p : out.params) {
    if (p.kind != GenericParam::Kind::Type) continue;
    if (!bound) {
      Quote q(generics.tokens->arena());
      q.code(FIELDOPS_CODE("::core::ops:: $0"), trait);
      FIELDOPS_TRY(TokenStream tokens, q.take());
      bound.emplace(moved(tokens));
    }
    append_bound(p, *bound);
  }
  return out;
}

Outcome<GenericParams> add_extra_type_param_bound_op_output(const GenericParams& generics,
                                                            const Ident& trait) {
  GenericParams out = generics;
  for (GenericParam& p : out.params) {
    if (p.kind != GenericParam::Kind::Type) continue;
    Quote bound(generics.tokens->arena());
    bound.code(FIELDOPS_CODE("::core::ops:: $0 < Output = $1 >"), trait,
               ident_at(*generics.tokens, p.name.begin));
    FIELDOPS_TRY(TokenStream tokens, bound.take());
    append_bound(p, moved(tokens));
  }
  return out;
}

void impl_header(Quote& q, const SplitGenerics& g, const Ident& trait, const Ident& name) {
  q.code(FIELDOPS_CODE("impl")).stream(g.impl_generics);
  q.code(FIELDOPS_CODE("::core::ops:: $0 for $1"), trait, name)
      .stream(g.type_generics)
      .stream(g.where_clause);
}

namespace {

// What the writer of an operator bound appends for each type parameter: the
// tokens before PARAM (all of the bound without `output`), then PARAM and `>`.
struct BoundParts {
  const TokenStream& head;
  bool output;
};

void write_operator_bound(TokenStream& out, const TokenStream& item, const GenericParam& param,
                          const void* context) {
  const auto& parts = *static_cast<const BoundParts*>(context);
  out.append(parts.head);
  if (!parts.output) return;
  out.append(item, param.name.begin, param.name.end);
  out.push_punct('>', Spacing::Alone, kCallSite);
}

}  // namespace

void impl_header(Quote& q, const GenericParams& g, OperatorBound bound, const Ident& name) {
  bool typed = false;
  for (const GenericParam& p : g.params) typed = typed || p.kind == GenericParam::Kind::Type;
  Quote head(q.arena());
  if (typed) {
    head.code(bound.output ? FIELDOPS_CODE("::core::ops:: $0 < Output =")
                           : FIELDOPS_CODE("::core::ops:: $0"),
              bound.trait);
  }
  const BoundParts parts{head.tokens(), bound.output};
  const ExtraBound extra{&write_operator_bound, &parts};
  q.code(FIELDOPS_CODE("impl"));
  write_impl_generics(q.out(), g, &extra);
  q.code(FIELDOPS_CODE("::core::ops:: $0 for $1"), bound.trait, name);
  write_type_generics(q.out(), g);
  write_where_clause(q.out(), g);
}

}  // namespace fieldops::utils

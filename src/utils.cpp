#include "utils.h"

#include <string>

#include "engine/check.h"
#include "quote/quote.h"
#include "syntax/generics.h"
#include "syntax/parser.h"

namespace fieldops::utils {
namespace {

std::vector<const FieldDef*> to_vec(const std::vector<FieldDef>& fields) {
  std::vector<const FieldDef*> out;
  out.reserve(fields.size());
  for (const FieldDef& f : fields) out.push_back(&f);
  return out;
}

TokenStream parse_bound(const TokenStream& bound) {
  Outcome<TokenStream> parsed = parse_type_param_bound(bound);
  if (!parsed.ok()) panic(parsed.errors.front());
  return std::move(*parsed.value);
}

}  // namespace

std::vector<const FieldDef*> named_to_vec(const std::vector<FieldDef>& fields) { return to_vec(fields); }
std::vector<const FieldDef*> unnamed_to_vec(const std::vector<FieldDef>& fields) { return to_vec(fields); }

std::vector<Ident> field_idents(const std::vector<const FieldDef*>& fields) {
  std::vector<Ident> out;
  out.reserve(fields.size());
  for (const FieldDef* f : fields) {
    if (!f->name) panic("Tried to get field names of a tuple struct");
    out.push_back(*f->name);
  }
  return out;
}

std::vector<Ident> numbered_vars(size_t count, std::string_view prefix) {
  std::vector<Ident> out;
  out.reserve(count);
  std::string text = "__";
  text += prefix;
  const size_t stem = text.size();
  for (size_t i = 0; i < count; ++i) {
    text.resize(stem);
    text += std::to_string(i);
    out.push_back(make_ident(text));
  }
  return out;
}

GenericParams add_extra_ty_param_bound(const GenericParams& generics, const TokenStream& bound) {
  GenericParams out = generics;
  TokenStream parsed = parse_bound(bound);
  for (GenericParam& p : out.params)
    if (p.kind == GenericParam::Kind::Type) append_bound(p, parsed);
  return out;
}

GenericParams add_extra_ty_param_bound_op(const GenericParams& generics, const Ident& trait) {
  Quote bound;
  bound.code("::core::ops::").ident(trait);
  return add_extra_ty_param_bound(generics, bound.tokens());
}

GenericParams add_extra_type_param_bound_op_output(const GenericParams& generics,
                                                   const Ident& trait) {
  GenericParams out = generics;
  for (GenericParam& p : out.params) {
    if (p.kind != GenericParam::Kind::Type) continue;
    Quote bound;
    bound.code("::core::ops::").ident(trait).code("< Output =").stream(p.name).code(">");
    append_bound(p, parse_bound(bound.tokens()));
  }
  return out;
}

void impl_header(Quote& q, const SplitGenerics& g, const Ident& trait, const Ident& name) {
  q.code("impl").stream(g.impl_generics).code("::core::ops::").ident(trait);
  q.code("for").ident(name).stream(g.type_generics).stream(g.where_clause);
}

}  // namespace fieldops::utils

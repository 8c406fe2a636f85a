#include "add_assign_like.h"

#include "add_helpers.h"
#include "engine/check.h"
#include "quote/quote.h"
#include "syntax/generics.h"
#include "utils.h"

namespace fieldops::add_assign_like {
namespace {

// "BitAndAssign" -> "bitand_assign".
String method_name(Str trait_name) {
  const Str suffix = "Assign";
  Str stem = trait_name;
  if (stem.ends_with(suffix)) stem = stem.substr(0, stem.size() - suffix.size());
  String out(stem);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  out.append("_assign");
  return out;
}

}  // namespace

TokenStream expand(const TypeDefinition& def, Str trait_name) {
  const Ident trait = make_ident(trait_name);
  const Ident method = make_ident(method_name(trait_name));
  const Ident& name = def.name;
  Outcome<GenericParams> bounded = utils::add_extra_ty_param_bound_op(def.generics, trait);
  if (!bounded.ok()) panic(bounded.failure().message);
  const SplitGenerics g = split_for_impl(*bounded);

  Vec<TokenStream> statements;
  if (def.body.kind != BodyKind::Struct)
    panic(format1("Only structs can use derive({})", trait_name));
  const FieldList& fl = def.body.fields;
  switch (fl.kind) {
    case FieldsKind::Named:
      statements = add_helpers::struct_exprs(utils::named_to_vec(fl.fields), method);
      break;
    case FieldsKind::Unnamed:
      statements = add_helpers::tuple_exprs(utils::unnamed_to_vec(fl.fields), method);
      break;
    case FieldsKind::Unit:
      panic(format1("Unit structs cannot use derive({})", trait_name));
  }

  Quote q;
  utils::impl_header(q, g, trait, name);
  q.brace([&](Quote& q) {
    q.code("#").bracket([](Quote& q) { q.code("inline"); });
    q.code("fn").ident(method).paren([&](Quote& q) {
      q.code("& mut self , rhs :").ident(name).stream(g.type_generics);
    });
    q.brace([&](Quote& q) {
      for (const TokenStream& s : statements) q.stream(s).code(";");
    });
  });
  return q.take();
}

}  // namespace fieldops::add_assign_like

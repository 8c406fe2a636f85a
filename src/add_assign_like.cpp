/*
 * Builds the impl block of one compound-assignment trait for a parsed struct. The two identifiers,
 * the body's shape, the field names and the extended generics are settled by early returns before
 * the Quote is created. Writing then runs in output order: the header, the method's signature, and
 * one statement per field.
 */
#include "add_assign_like.h"

#include "add_helpers.h"
#include "quote/quote.h"
#include "syntax/generics.h"
#include "utils.h"

namespace fieldops::add_assign_like {
namespace {

// "BitAndAssign" -> "bitand_assign".
String method_name(Str trait_name, Arena* arena) {
  const Str suffix = "Assign";
  Str stem = trait_name;
  // A name without the suffix is kept whole, so "Add" and "AddAssign" both give "add_assign".
  if (stem.ends_with(suffix)) stem = stem.substr(0, stem.size() - suffix.size());
  String out(arena, stem);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  out.append("_assign");
  return out;
}

}  // namespace

Outcome<TokenStream> expand(const TypeDefinition& def, Str trait_name) {
  Arena* const arena = def.tokens.arena();
  FIELDOPS_TRY(const Ident trait, make_ident(trait_name, kCallSite, arena));
  FIELDOPS_TRY(const Ident method, make_ident(method_name(trait_name, arena), kCallSite, arena));
  const Ident& name = def.name;

  if (def.body.kind != BodyKind::Struct)
    return refusal(format1("Only structs can use derive({})", trait_name));
  const FieldList& fl = def.body.fields;
  // Only the unit kind is refused; another kind with no fields passes and gets an empty method
  // body.
  if (fl.kind == FieldsKind::Unit)
    return refusal(format1("Unit structs cannot use derive({})", trait_name));
  if (fl.kind == FieldsKind::Named)
    FIELDOPS_CHECK_OK(
        add_helpers::require_names(fl.fields, "called `Option::unwrap()` on a `None` value"));

  FIELDOPS_TRY(const GenericParams generics,
               utils::add_extra_ty_param_bound_op(def.generics, trait));
  const SplitGenerics split = split_for_impl(generics);
  // Room for an impl three times the input, so that the output rarely grows
  // and moves.
  Quote q(arena);
  q.reserve(def.tokens.size() * 3, def.tokens.text_bytes() * 3);
  utils::impl_header(q, split, trait, name);
  q.brace([&](Quote& q) {
    q.code(FIELDOPS_CODE("# [ inline ] fn $0"), method).paren([&](Quote& q) {
      q.code(FIELDOPS_CODE("& mut self , rhs : $0"), name);
      q.stream(split.type_generics);
    });
    // `self.F.METHOD(rhs.F);` for each field.
    q.brace([&](Quote& q) {
      // $0 stands on both sides, so one piece serves self and rhs: for AddAssign, field x gives
      // `self.x.add_assign(rhs.x);` and the first unnamed field `self.0.add_assign(rhs.0);`.
      const TemplateView call = FIELDOPS_CODE("self . $0 . $1 ( rhs . $0 ) ;");
      for (size_t i = 0; i < fl.fields.size(); ++i)
        add_helpers::field_call(q, call, fl.fields[i], i, method);
    });
  });
  return q.take();
}

}  // namespace fieldops::add_assign_like

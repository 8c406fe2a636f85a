#include "add_like.h"

#include "add_helpers.h"
#include "quote/quote.h"
#include "syntax/generics.h"
#include "utils.h"

namespace fieldops::add_like {
namespace {

String to_lower(Str s, Arena* arena) {
  String out(arena, s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// NAME::VARIANT and its field list, `{ … }` for named fields, `( … )` for
// unnamed ones, field i written by template `named` or `unnamed`, whose first
// token, a comma, the first field goes without. Their holes: $0 and $1 the
// field's bindings in `self` and in `rhs` (l[i], r[i]), $2 `method`, and in
// `named` $3 the field's name.
void variant_with_fields(Quote& q, const Ident& name, const VariantDef& v, TemplateView named,
                         TemplateView unnamed, const Vec<Ident>& l, const Vec<Ident>& r,
                         const Ident& method) {
  q.code(FIELDOPS_CODE("$0 :: $1"), name, v.name);
  const Vec<FieldDef>& fields = v.fields.fields;
  const bool is_named = v.fields.kind == FieldsKind::Named;
  const TemplateView item = is_named ? named : unnamed;
  q.group(is_named ? Delimiter::Brace : Delimiter::Parenthesis, [&](Quote& q) {
    for (size_t i = 0; i < fields.size(); ++i) {
      // An unnamed field has no $3: `unnamed` leaves the fourth piece unused.
      const Piece pieces[] = {l[i], r[i], method, is_named ? *fields[i].name : l[i]};
      q.code(i ? item : item.drop_front(1), pieces, 4);
    }
  });
}

// `NAME { F: self.F.METHOD(rhs.F), … }`, or `NAME(self.0.METHOD(rhs.0), …)`
// for unnamed fields.
void struct_content(Quote& q, const Ident& name, const FieldList& fl, const Ident& method) {
  const bool named = fl.kind == FieldsKind::Named;
  const TemplateView call = named ? FIELDOPS_CODE(", $0 : self . $0 . $1 ( rhs . $0 )")
                                  : FIELDOPS_CODE(", self . $0 . $1 ( rhs . $0 )");
  q.ident(name).group(named ? Delimiter::Brace : Delimiter::Parenthesis, [&](Quote& q) {
    for (size_t i = 0; i < fl.fields.size(); ++i)
      add_helpers::field_call(q, i ? call : call.drop_front(1), fl.fields[i], i, method);
  });
}

// `match (self, rhs) { … }`: an arm for each variant, the pair of the same
// variant, and a last arm for mismatched variants when there are several.
void enum_content(Quote& q, const Ident& name, const Vec<VariantDef>& variants, const Ident& method,
                  Arena* arena) {
  size_t most_fields = 0;
  for (const VariantDef& v : variants)
    if (v.fields.fields.size() > most_fields) most_fields = v.fields.fields.size();
  const Vec<Ident> l = utils::numbered_vars(most_fields, "l_", arena);
  const Vec<Ident> r = utils::numbered_vars(most_fields, "r_", arena);
  const String unit_text =
      string_literal(format1("Cannot {}() unit variants", method.text, arena), arena);
  q.code(FIELDOPS_CODE("match ( self , rhs )"));
  q.brace([&](Quote& q) {
    for (const VariantDef& v : variants) {
      const bool first = &v == variants.begin();
      if (v.fields.kind == FieldsKind::Unit) {
        const TemplateView arm =
            FIELDOPS_CODE(", ( $0 :: $1 , $0 :: $1 ) => ::core::result::Result::Err ( $2 )");
        q.code(first ? arm.drop_front(1) : arm, name, v.name, Piece::literal_text(unit_text));
        continue;
      }
      if (!first) q.code(FIELDOPS_CODE(","));
      q.paren([&](Quote& q) {
        variant_with_fields(q, name, v, FIELDOPS_CODE(", $3 : $0"), FIELDOPS_CODE(", $0"), l, r,
                            method);
        q.code(FIELDOPS_CODE(","));
        variant_with_fields(q, name, v, FIELDOPS_CODE(", $3 : $1"), FIELDOPS_CODE(", $1"), l, r,
                            method);
      });
      q.code(FIELDOPS_CODE("=>")).brace([&](Quote& q) {
        q.code(FIELDOPS_CODE("::core::result::Result::Ok")).paren([&](Quote& q) {
          variant_with_fields(q, name, v, FIELDOPS_CODE(", $3 : $0 . $2 ( $1 )"),
                              FIELDOPS_CODE(", $0 . $2 ( $1 )"), l, r, method);
        });
      });
    }
    if (variants.size() > 1) {
      const String mismatched = string_literal(
          format1("Trying to {} mismatched enum variants", method.text, arena), arena);
      q.code(FIELDOPS_CODE(", _ => ::core::result::Result::Err ( $0 )"),
             Piece::literal_text(mismatched));
    }
  });
}

}  // namespace

Outcome<TokenStream> expand(const TypeDefinition& def, Str trait_name) {
  Arena* const arena = def.tokens.arena();
  FIELDOPS_TRY(const Ident trait, make_ident(trait_name, kCallSite, arena));
  FIELDOPS_TRY(const Ident method, make_ident(to_lower(trait_name, arena), kCallSite, arena));
  const Ident& name = def.name;

  const FieldList& fl = def.body.fields;
  const bool is_enum = def.body.kind == BodyKind::Enum;
  if (def.body.kind == BodyKind::Union)
    return refusal(format1("Only structs and enums can use derive({})", trait_name));
  if (!is_enum && fl.kind == FieldsKind::Unit)
    return refusal(format1("Unit structs cannot use derive({})", trait_name));
  if (!is_enum && fl.kind == FieldsKind::Named)
    FIELDOPS_CHECK_OK(
        add_helpers::require_names(fl.fields, "called `Option::unwrap()` on a `None` value"));
  if (is_enum) {
    for (const VariantDef& v : def.body.variants)
      if (v.fields.kind == FieldsKind::Named)
        FIELDOPS_CHECK_OK(add_helpers::require_names(v.fields.fields,
                                                     "Tried to get field names of a tuple struct"));
  }

  FIELDOPS_TRY(const GenericParams generics,
               utils::add_extra_type_param_bound_op_output(def.generics, trait));
  const SplitGenerics split = split_for_impl(generics);
  // Room for an impl three times the input, about a struct's (an enum's
  // grows past it), so that the output rarely grows and moves.
  Quote q(arena);
  q.reserve(def.tokens.size() * 3, def.tokens.text_bytes() * 3);
  utils::impl_header(q, split, trait, name);
  // The output type is `NAME<…>`, or for an enum
  // `::core::result::Result<NAME<…>, &'static str>`; the templates around the
  // generics write it with what comes before and after it.
  q.brace([&](Quote& q) {
    q.code(is_enum ? FIELDOPS_CODE("type Output = ::core::result::Result < $0")
                   : FIELDOPS_CODE("type Output = $0"),
           name);
    q.stream(split.type_generics);
    q.code(is_enum ? FIELDOPS_CODE(", & 'static str > ; # [ inline ] fn $0")
                   : FIELDOPS_CODE("; # [ inline ] fn $0"),
           method);
    q.paren([&](Quote& q) {
      q.code(FIELDOPS_CODE("self , rhs : $0"), name);
      q.stream(split.type_generics);
    });
    q.code(is_enum ? FIELDOPS_CODE("-> ::core::result::Result < $0") : FIELDOPS_CODE("-> $0"),
           name);
    q.stream(split.type_generics);
    if (is_enum) q.code(FIELDOPS_CODE(", & 'static str >"));
    q.brace([&](Quote& q) {
      if (is_enum) {
        enum_content(q, name, def.body.variants, method, arena);
      } else {
        struct_content(q, name, fl, method);
      }
    });
  });
  return q.take();
}

}  // namespace fieldops::add_like

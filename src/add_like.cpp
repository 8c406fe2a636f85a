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

// NAME :: VARIANT, both as written in the input.
void variant_path(Quote& q, const Ident& name, const VariantDef& v) {
  q.ident(name).code(FIELDOPS_CODE("::")).ident(v.name);
}

// NAME::VARIANT and its field list with item(q, i) in the place of field i:
// `{ F_0: …, F_1: … }` for named fields, `(…, …)` for unnamed ones.
template <class Item>
void variant_with_fields(Quote& q, const Ident& name, const VariantDef& v, Item&& item) {
  variant_path(q, name, v);
  const Vec<FieldDef>& fields = v.fields.fields;
  const bool named = v.fields.kind == FieldsKind::Named;
  q.group(named ? Delimiter::Brace : Delimiter::Parenthesis, [&](Quote& q) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i) q.code(FIELDOPS_CODE(","));
      if (named) q.ident(*fields[i].name).code(FIELDOPS_CODE(":"));
      item(q, i);
    }
  });
}

// `NAME { F: self.F.METHOD(rhs.F), … }`.
void struct_content(Quote& q, const Ident& name, const Vec<FieldDef>& fields, const Ident& method) {
  q.ident(name).brace([&](Quote& q) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i) q.code(FIELDOPS_CODE(","));
      const Ident& field = *fields[i].name;
      q.ident(field).code(FIELDOPS_CODE(":"));
      add_helpers::named_call(q, field, method);
    }
  });
}

// `NAME(self.0.METHOD(rhs.0), …)`.
void tuple_content(Quote& q, const Ident& name, size_t fields, const Ident& method) {
  q.ident(name).paren([&](Quote& q) {
    for (size_t i = 0; i < fields; ++i) {
      if (i) q.code(FIELDOPS_CODE(","));
      add_helpers::tuple_call(q, i, method);
    }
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
  const String unit_text = format1("Cannot {}() unit variants", method.text, arena);
  q.code(FIELDOPS_CODE("match")).paren([](Quote& q) { q.code(FIELDOPS_CODE("self , rhs")); });
  q.brace([&](Quote& q) {
    for (const VariantDef& v : variants) {
      if (&v != variants.begin()) q.code(FIELDOPS_CODE(","));
      if (v.fields.kind == FieldsKind::Unit) {
        q.paren([&](Quote& q) {
          variant_path(q, name, v);
          q.code(FIELDOPS_CODE(","));
          variant_path(q, name, v);
        });
        q.code(FIELDOPS_CODE("=> ::core::result::Result::Err")).paren([&](Quote& q) {
          q.str_lit(unit_text);
        });
        continue;
      }
      q.paren([&](Quote& q) {
        variant_with_fields(q, name, v, [&](Quote& q, size_t i) { q.ident(l[i]); });
        q.code(FIELDOPS_CODE(","));
        variant_with_fields(q, name, v, [&](Quote& q, size_t i) { q.ident(r[i]); });
      });
      q.code(FIELDOPS_CODE("=>")).brace([&](Quote& q) {
        q.code(FIELDOPS_CODE("::core::result::Result::Ok")).paren([&](Quote& q) {
          variant_with_fields(q, name, v, [&](Quote& q, size_t i) {
            q.ident(l[i]).code(FIELDOPS_CODE(".")).ident(method).paren([&](Quote& q) {
              q.ident(r[i]);
            });
          });
        });
      });
    }
    if (variants.size() > 1) {
      q.code(FIELDOPS_CODE(", _ => ::core::result::Result::Err")).paren([&](Quote& q) {
        q.str_lit(format1("Trying to {} mismatched enum variants", method.text, arena));
      });
    }
  });
}

}  // namespace

Outcome<TokenStream> expand(const TypeDefinition& def, Str trait_name) {
  Arena* const arena = def.tokens.arena();
  FIELDOPS_TRY(const Ident trait, make_ident(trait_name, kCallSite, arena));
  FIELDOPS_TRY(const Ident method, make_ident(to_lower(trait_name, arena), kCallSite, arena));
  const GenericParams& generics = def.generics;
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

  // `NAME<…>`, the type the impl is for.
  auto self_type = [&](Quote& q) {
    q.ident(name);
    write_type_generics(q.out(), generics);
  };
  // `NAME<…>`, or for an enum `::core::result::Result<NAME<…>, &'static str>`.
  auto output_type = [&](Quote& q) {
    if (!is_enum) return self_type(q);
    q.code(FIELDOPS_CODE("::core::result::Result <"));
    self_type(q);
    q.code(FIELDOPS_CODE(", & 'static str >"));
  };

  // Room for an impl three times the input, about a struct's (an enum's
  // grows past it), so that the output rarely grows and moves.
  Quote q(arena);
  q.reserve(def.tokens.size() * 3, def.tokens.text_bytes() * 3);
  utils::impl_header(q, generics, utils::OperatorBound{trait, true}, name);
  q.brace([&](Quote& q) {
    q.code(FIELDOPS_CODE("type Output ="));
    output_type(q);
    q.code(FIELDOPS_CODE("; #")).bracket([](Quote& q) { q.code(FIELDOPS_CODE("inline")); });
    q.code(FIELDOPS_CODE("fn")).ident(method).paren([&](Quote& q) {
      q.code(FIELDOPS_CODE("self , rhs :"));
      self_type(q);
    });
    q.code(FIELDOPS_CODE("->"));
    output_type(q);
    q.brace([&](Quote& q) {
      if (is_enum) {
        enum_content(q, name, def.body.variants, method, arena);
      } else if (fl.kind == FieldsKind::Named) {
        struct_content(q, name, fl.fields, method);
      } else {
        tuple_content(q, name, fl.fields.size(), method);
      }
    });
  });
  return q.take();
}

}  // namespace fieldops::add_like

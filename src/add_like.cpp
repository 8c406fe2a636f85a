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
void variant_with_fields(Quote& q, const Ident& name, const VariantDef& v,
                         const Vec<Ident>& field_names, size_t n, Item&& item) {
  variant_path(q, name, v);
  const bool named = v.fields.kind == FieldsKind::Named;
  q.group(named ? Delimiter::Brace : Delimiter::Parenthesis, [&](Quote& q) {
    for (size_t i = 0; i < n; ++i) {
      if (i) q.code(FIELDOPS_CODE(","));
      if (named) q.ident(field_names[i]).code(FIELDOPS_CODE(":"));
      item(q, i);
    }
  });
}

}  // namespace

Outcome<TokenStream> expand(const TypeDefinition& def, Str trait_name) {
  Arena* const arena = def.tokens.arena();
  FIELDOPS_TRY(const Ident trait, make_ident(trait_name, kCallSite, arena));
  FIELDOPS_TRY(const Ident method, make_ident(to_lower(trait_name, arena), kCallSite, arena));
  FIELDOPS_TRY(const GenericParams bounded,
               utils::add_extra_type_param_bound_op_output(def.generics, trait));
  const SplitGenerics g = split_for_impl(bounded);
  const Ident& name = def.name;

  const FieldList& fl = def.body.fields;
  if (def.body.kind == BodyKind::Union)
    return refusal(format1("Only structs and enums can use derive({})", trait_name));
  if (def.body.kind == BodyKind::Struct && fl.kind == FieldsKind::Unit)
    return refusal(format1("Unit structs cannot use derive({})", trait_name));

  Quote output(arena);
  if (def.body.kind == BodyKind::Struct) {
    output.ident(name).stream(g.type_generics);
  } else {
    output.code(FIELDOPS_CODE("::core::result::Result <"))
        .ident(name)
        .stream(g.type_generics)
        .code(FIELDOPS_CODE(", & 'static str >"));
  }
  FIELDOPS_TRY(const TokenStream body,
               def.body.kind == BodyKind::Enum
                   ? enum_content(name, def.body.variants, method, arena)
               : fl.kind == FieldsKind::Named
                   ? struct_content(name, utils::named_to_vec(fl.fields, arena), method, arena)
                   : tuple_content(name, utils::unnamed_to_vec(fl.fields, arena), method, arena));
  FIELDOPS_TRY(const TokenStream out_type, output.take());

  Quote q(arena);
  utils::impl_header(q, g, trait, name);
  q.brace([&](Quote& q) {
    q.code(FIELDOPS_CODE("type Output =")).stream(out_type).code(FIELDOPS_CODE(";"));
    q.code(FIELDOPS_CODE("#")).bracket([](Quote& q) { q.code(FIELDOPS_CODE("inline")); });
    q.code(FIELDOPS_CODE("fn")).ident(method).paren([&](Quote& q) {
      q.code(FIELDOPS_CODE("self , rhs :")).ident(name).stream(g.type_generics);
    });
    q.code(FIELDOPS_CODE("->")).stream(out_type).brace([&](Quote& q) { q.stream(body); });
  });
  return q.take();
}

Outcome<TokenStream> tuple_content(const Ident& name, const Vec<const FieldDef*>& fields,
                                   const Ident& method, Arena* arena) {
  FIELDOPS_TRY(const Vec<TokenStream> exprs, add_helpers::tuple_exprs(fields, method, arena));
  Quote q(arena);
  q.ident(name).paren([&](Quote& q) {
    q.each(exprs, FIELDOPS_CODE(","), [](Quote& q, const TokenStream& e) { q.stream(e); });
  });
  return q.take();
}

Outcome<TokenStream> struct_content(const Ident& name, const Vec<const FieldDef*>& fields,
                                    const Ident& method, Arena* arena) {
  FIELDOPS_TRY(const Vec<TokenStream> exprs, add_helpers::struct_exprs(fields, method, arena));
  FIELDOPS_TRY(const Vec<Ident> names, utils::field_idents(fields, arena));
  Quote q(arena);
  q.ident(name).brace([&](Quote& q) {
    q.each2(names, exprs, FIELDOPS_CODE(","), [](Quote& q, const Ident& f, const TokenStream& e) {
      q.ident(f).code(FIELDOPS_CODE(":")).stream(e);
    });
  });
  return q.take();
}

Outcome<TokenStream> enum_content(const Ident& name, const Vec<VariantDef>& variants,
                                  const Ident& method, Arena* arena) {
  const String unit_text = format1("Cannot {}() unit variants", method.text, arena);
  Vec<TokenStream> arms(arena);
  arms.reserve(variants.size() + 1);
  for (const VariantDef& v : variants) {
    Quote arm(arena);
    const FieldList& fl = v.fields;
    if (fl.kind == FieldsKind::Unit) {
      arm.paren([&](Quote& q) {
        variant_path(q, name, v);
        q.code(FIELDOPS_CODE(","));
        variant_path(q, name, v);
      });
      arm.code(FIELDOPS_CODE("=> ::core::result::Result::Err")).paren([&](Quote& q) {
        q.str_lit(unit_text);
      });
      FIELDOPS_TRY(TokenStream done, arm.take());
      arms.push_back(moved(done));
      continue;
    }
    const bool named = fl.kind == FieldsKind::Named;
    const Vec<const FieldDef*> fields =
        named ? utils::named_to_vec(fl.fields, arena) : utils::unnamed_to_vec(fl.fields, arena);
    FIELDOPS_TRY(const Vec<Ident> f, named ? utils::field_idents(fields, arena)
                                           : Outcome<Vec<Ident>>(Vec<Ident>(arena)));
    const Vec<Ident> l = utils::numbered_vars(fields.size(), "l_", arena);
    const Vec<Ident> r = utils::numbered_vars(fields.size(), "r_", arena);
    auto with_fields = [&](Quote& q, auto&& item) {
      variant_with_fields(q, name, v, f, fields.size(), item);
    };
    arm.paren([&](Quote& q) {
      with_fields(q, [&](Quote& q, size_t i) { q.ident(l[i]); });
      q.code(FIELDOPS_CODE(","));
      with_fields(q, [&](Quote& q, size_t i) { q.ident(r[i]); });
    });
    arm.code(FIELDOPS_CODE("=>")).brace([&](Quote& q) {
      q.code(FIELDOPS_CODE("::core::result::Result::Ok")).paren([&](Quote& q) {
        with_fields(q, [&](Quote& q, size_t i) {
          q.ident(l[i]).code(FIELDOPS_CODE(".")).ident(method).paren([&](Quote& q) {
            q.ident(r[i]);
          });
        });
      });
    });
    FIELDOPS_TRY(TokenStream done, arm.take());
    arms.push_back(moved(done));
  }
  if (variants.size() > 1) {
    Quote arm(arena);
    arm.code(FIELDOPS_CODE("_ => ::core::result::Result::Err")).paren([&](Quote& q) {
      q.str_lit(format1("Trying to {} mismatched enum variants", method.text, arena));
    });
    FIELDOPS_TRY(TokenStream done, arm.take());
    arms.push_back(moved(done));
  }

  Quote q(arena);
  q.code(FIELDOPS_CODE("match")).paren([](Quote& q) { q.code(FIELDOPS_CODE("self , rhs")); });
  q.brace([&](Quote& q) {
    q.each(arms, FIELDOPS_CODE(","), [](Quote& q, const TokenStream& a) { q.stream(a); });
  });
  return q.take();
}

}  // namespace fieldops::add_like

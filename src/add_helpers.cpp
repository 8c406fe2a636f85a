#include "add_helpers.h"

#include "quote/quote.h"

namespace fieldops::add_helpers {

Outcome<Vec<TokenStream>> tuple_exprs(const Vec<const FieldDef*>& fields, const Ident& method,
                                      Arena* arena) {
  Vec<TokenStream> out(arena);
  out.reserve(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    Quote q(arena);
    q.code(FIELDOPS_CODE("self ."))
        .int_lit(i)
        .code(FIELDOPS_CODE("."))
        .ident(method)
        .paren([&](Quote& q) { q.code(FIELDOPS_CODE("rhs .")).int_lit(i); });
    FIELDOPS_TRY(TokenStream expr, q.take());
    out.push_back(moved(expr));
  }
  return out;
}

Outcome<Vec<TokenStream>> struct_exprs(const Vec<const FieldDef*>& fields, const Ident& method,
                                       Arena* arena) {
  Vec<TokenStream> out(arena);
  out.reserve(fields.size());
  for (const FieldDef* f : fields) {
    if (!f->name) return refusal("called `Option::unwrap()` on a `None` value");
    const Ident& field = *f->name;
    Quote q(arena);
    q.code(FIELDOPS_CODE("self ."))
        .ident(field)
        .code(FIELDOPS_CODE("."))
        .ident(method)
        .paren([&](Quote& q) { q.code(FIELDOPS_CODE("rhs .")).ident(field); });
    FIELDOPS_TRY(TokenStream expr, q.take());
    out.push_back(moved(expr));
  }
  return out;
}

}  // namespace fieldops::add_helpers

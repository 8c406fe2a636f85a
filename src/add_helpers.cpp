#include "add_helpers.h"

#include "engine/check.h"
#include "quote/quote.h"

namespace fieldops::add_helpers {

Vec<TokenStream> tuple_exprs(const Vec<const FieldDef*>& fields, const Ident& method) {
  Vec<TokenStream> out;
  out.reserve(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    Quote q;
    q.code("self .").int_lit(i).code(".").ident(method).paren([&](Quote& q) {
      q.code("rhs .").int_lit(i);
    });
    out.push_back(q.take());
  }
  return out;
}

Vec<TokenStream> struct_exprs(const Vec<const FieldDef*>& fields, const Ident& method) {
  Vec<TokenStream> out;
  out.reserve(fields.size());
  for (const FieldDef* f : fields) {
    if (!f->name) panic("called `Option::unwrap()` on a `None` value");
    const Ident& field = *f->name;
    Quote q;
    q.code("self .").ident(field).code(".").ident(method).paren([&](Quote& q) {
      q.code("rhs .").ident(field);
    });
    out.push_back(q.take());
  }
  return out;
}

}  // namespace fieldops::add_helpers

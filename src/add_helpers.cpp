#include "add_helpers.h"

namespace fieldops::add_helpers {

void tuple_call(Quote& q, size_t i, const Ident& method) {
  q.code(FIELDOPS_CODE("self ."))
      .int_lit(i)
      .code(FIELDOPS_CODE("."))
      .ident(method)
      .paren([&](Quote& q) { q.code(FIELDOPS_CODE("rhs .")).int_lit(i); });
}

void named_call(Quote& q, const Ident& field, const Ident& method) {
  q.code(FIELDOPS_CODE("self ."))
      .ident(field)
      .code(FIELDOPS_CODE("."))
      .ident(method)
      .paren([&](Quote& q) { q.code(FIELDOPS_CODE("rhs .")).ident(field); });
}

Outcome<Done> require_names(const Vec<FieldDef>& fields, Str message) {
  for (const FieldDef& f : fields)
    if (!f.name) return refusal(message);
  return Done{};
}

}  // namespace fieldops::add_helpers

/*
 * Fills a caller's template with a field's name or position, and checks names beforehand.
 */
#include "add_helpers.h"

namespace fieldops::add_helpers {

void field_call(Quote& q, TemplateView t, const FieldDef& field, size_t i, const Ident& method) {
  if (field.name) {
    q.code(t, *field.name, method);
    return;
  }
  // The view points into this local, which must outlive the call.
  const Digits position(i);
  q.code(t, Piece::literal_text(position.view()), method);
}

Outcome<Done> require_names(const Vec<FieldDef>& fields, Str message) {
  for (const FieldDef& f : fields)
    if (!f.name) return refusal(message);
  return Done{};
}

}  // namespace fieldops::add_helpers

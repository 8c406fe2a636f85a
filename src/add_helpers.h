// Field-wise method calls: `self.FIELD.METHOD(rhs.FIELD)`, one per field,
// written where the expander's output stands, each with what surrounds it in
// one template.
#pragma once

#include "quote/quote.h"
#include "syntax/type_definition.h"
#include "tokens/ident.h"

namespace fieldops::add_helpers {

// Template `t` with $0 the field as `self.` and `rhs.` reach it, and $1
// `method`: the field's name, or for a field without one its position `i`,
// an unsuffixed decimal literal. With `t` "self . $0 . $1 ( rhs . $0 )", the
// call `self.F.METHOD(rhs.F)`.
void field_call(Quote& q, TemplateView t, const FieldDef& field, size_t i, const Ident& method);

// Done when every field has a name, as the parser gives each named field
// one; else a refusal with `message`, before anything is written.
Outcome<Done> require_names(const Vec<FieldDef>& fields, Str message);

}  // namespace fieldops::add_helpers

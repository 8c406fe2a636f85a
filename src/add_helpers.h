// Field-wise method calls: `self.FIELD.METHOD(rhs.FIELD)`, one per field,
// written where the expander's output stands.
#pragma once

#include "quote/quote.h"
#include "syntax/type_definition.h"
#include "tokens/ident.h"

namespace fieldops::add_helpers {

// `self.I.METHOD(rhs.I)`, I the field's position in decimal.
void tuple_call(Quote& q, size_t i, const Ident& method);
// `self.F.METHOD(rhs.F)`.
void named_call(Quote& q, const Ident& field, const Ident& method);

// Done when every field has a name, as the parser gives each named field
// one; else a refusal with `message`, before anything is written.
Outcome<Done> require_names(const Vec<FieldDef>& fields, Str message);

}  // namespace fieldops::add_helpers

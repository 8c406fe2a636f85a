// Field-wise method calls: `self.FIELD.METHOD(rhs.FIELD)`, one per field.
#pragma once

#include "syntax/type_definition.h"
#include "tokens/ident.h"
#include "tokens/token_stream.h"

namespace fieldops::add_helpers {

// By position: `self.0.METHOD(rhs.0)`, `self.1.METHOD(rhs.1)`, …, in `arena`.
Outcome<Vec<TokenStream>> tuple_exprs(const Vec<const FieldDef*>& fields, const Ident& method,
                                      Arena* arena);
// By name: `self.x.METHOD(rhs.x)`, …; a refusal for a field without a name.
Outcome<Vec<TokenStream>> struct_exprs(const Vec<const FieldDef*>& fields, const Ident& method,
                                       Arena* arena);

}  // namespace fieldops::add_helpers

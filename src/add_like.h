// The binary-operator derives: Add, Sub, BitAnd, BitOr, BitXor.
#pragma once

#include "syntax/type_definition.h"
#include "tokens/token_stream.h"

namespace fieldops::add_like {

// One `impl ::core::ops::TRAIT for NAME` block; panics on unit structs and unions.
TokenStream expand(const TypeDefinition& def, Str trait_name);

TokenStream tuple_content(const Ident& name, const Vec<const FieldDef*>& fields,
                          const Ident& method);
TokenStream struct_content(const Ident& name, const Vec<const FieldDef*>& fields,
                           const Ident& method);
TokenStream enum_content(const Ident& name, const Vec<VariantDef>& variants,
                         const Ident& method);

}  // namespace fieldops::add_like

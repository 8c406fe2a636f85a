// The binary-operator derives: Add, Sub, BitAnd, BitOr, BitXor.
#pragma once

#include "syntax/type_definition.h"
#include "tokens/token_stream.h"

namespace fieldops::add_like {

// One `impl ::core::ops::TRAIT for NAME` block, in the arena of the
// definition's tokens; a refusal for unit structs and unions.
Outcome<TokenStream> expand(const TypeDefinition& def, Str trait_name);

// The parts of the method's body, in `arena`.
Outcome<TokenStream> tuple_content(const Ident& name, const Vec<const FieldDef*>& fields,
                                   const Ident& method, Arena* arena);
Outcome<TokenStream> struct_content(const Ident& name, const Vec<const FieldDef*>& fields,
                                    const Ident& method, Arena* arena);
Outcome<TokenStream> enum_content(const Ident& name, const Vec<VariantDef>& variants,
                                  const Ident& method, Arena* arena);

}  // namespace fieldops::add_like

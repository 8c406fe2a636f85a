// The binary-operator derives: Add, Sub, BitAnd, BitOr, BitXor.
#pragma once

#include "syntax/type_definition.h"
#include "tokens/token_stream.h"

namespace fieldops::add_like {

// One `impl ::core::ops::TRAIT for NAME` block, in the arena of the
// definition's tokens; a refusal for unit structs and unions.
Outcome<TokenStream> expand(const TypeDefinition& def, Str trait_name);

}  // namespace fieldops::add_like

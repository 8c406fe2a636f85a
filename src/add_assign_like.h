// The compound-assignment derives: AddAssign, SubAssign, BitAndAssign,
// BitOrAssign, BitXorAssign.
#pragma once

#include "syntax/type_definition.h"
#include "tokens/token_stream.h"

namespace fieldops::add_assign_like {

// One `impl ::core::ops::TRAIT for NAME` block, in the arena of the
// definition's tokens; a refusal for unit structs, enums and unions.
Outcome<TokenStream> expand(const TypeDefinition& def, Str trait_name);

}  // namespace fieldops::add_assign_like

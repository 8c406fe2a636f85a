// Parsing the derive input.
#pragma once

#include "base/outcome.h"
#include "syntax/type_definition.h"
#include "tokens/token_stream.h"

namespace fieldops {

// Exactly one struct, enum or union definition; anything left over is an error.
Outcome<TypeDefinition> parse_type_definition(TokenStream&& tokens);

// Whether `tokens` are one type-parameter bound: a lifetime, or a trait
// bound (`?`, `for<…>` and parentheses allowed) whose path may take generic
// arguments; a parse error when they are not.
Outcome<Done> check_type_param_bound(const TokenStream& tokens);

}  // namespace fieldops

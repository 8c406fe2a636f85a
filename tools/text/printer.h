// Token streams back to text in the canonical form: one space between tokens
// except after joint punctuation, "(a b)", "[a b]", "{ a b }" and "{}", and
// invisible groups printed as their contents.
#pragma once

#include <string>

#include "tokens/token_stream.h"

namespace fieldops {

std::string print(const TokenStream& tokens);

}  // namespace fieldops

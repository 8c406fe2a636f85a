// A readable layout of generated impls, for when rustfmt is not at hand.
//
// Not a formatter for Rust in general: it knows the shapes the fieldops
// derives generate (impl headers, `fn` items, struct and tuple expressions,
// match arms) and lays them out the way rustfmt would, near enough to read.
#pragma once

#include <string>

#include "tokens/token_stream.h"

namespace fieldops::tools {

// One line per statement, attribute, field and match arm, four spaces of
// indent a brace level; a brace group with no `;` and no braces inside that
// fits in a short line stays on its line (`E::B { x: __l_0 }`). Spaces
// follow Rust's usual style (`x: T`, `a.b(c)`, `&'static str`, `P<T>`).
std::string plain_layout(const TokenStream& tokens);

}  // namespace fieldops::tools

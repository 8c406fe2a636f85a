// Splitting generic parameters for an impl.
#pragma once

#include "syntax/type_definition.h"
#include "tokens/token_stream.h"

namespace fieldops {

// The three pieces an impl needs, each empty when there is nothing to show:
//   impl_generics  `<'a: 'b, T: Bound + Other, const N: usize>`  (no defaults)
//   type_generics  `<'a, T, N>`
//   where_clause   the where clause as written
struct SplitGenerics {
  TokenStream impl_generics;
  TokenStream type_generics;
  TokenStream where_clause;
};

SplitGenerics split_for_impl(const GenericParams& generics);

// Appends `bound` to the parameter's bound list: a "+" first when the list is
// not empty and does not already end with one, a ":" when it has none.
void append_bound(GenericParam& param, const TokenStream& bound);

}  // namespace fieldops

// Splitting generic parameters for an impl.
#pragma once

#include "syntax/type_definition.h"
#include "tokens/token_stream.h"

namespace fieldops {

// The three pieces an impl needs, each empty when there is nothing to show:
//   impl_generics  `<'a: 'b, T: Bound + Other, const N: usize>`  (no defaults)
//   type_generics  `<'a, T, N>`
//   where_clause   the where clause as written; nothing when it has no predicate
// They are built from the parameters' ranges and added bounds, and hold only
// what an impl shows. Each range copied from the input ends Alone: what
// follows it in the impl is not what followed it in the item, and a joint
// last punctuation would glue onto that (`<T:>` then `::core`).
struct SplitGenerics {
  TokenStream impl_generics;
  TokenStream type_generics;
  TokenStream where_clause;
};

SplitGenerics split_for_impl(const GenericParams& generics);

// Adds `bound` to the end of the parameter's bounds. split_for_impl writes
// the "+" before it (unless the bounds so far end with one) and the ":" a
// parameter written without one needs.
void append_bound(GenericParam& param, TokenStream bound);

}  // namespace fieldops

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

// A bound to write after the others of every type parameter, without
// building it beforehand: write(out, item, param, context) appends it, `item`
// the tokens the parameter's ranges index.
struct ExtraBound {
  void (*write)(TokenStream& out, const TokenStream& item, const GenericParam& param,
                const void* context);
  const void* context;
};

// The pieces of split_for_impl, appended to `out` instead (nothing when the
// piece is empty); the impl generics with `extra`, when given, as the last
// bound of each type parameter.
void write_impl_generics(TokenStream& out, const GenericParams& generics,
                         const ExtraBound* extra = nullptr);
void write_type_generics(TokenStream& out, const GenericParams& generics);
void write_where_clause(TokenStream& out, const GenericParams& generics);

// Adds `bound` to the end of the parameter's bounds. split_for_impl writes
// the "+" before it (unless the bounds so far end with one) and the ":" a
// parameter written without one needs.
void append_bound(GenericParam& param, TokenStream bound);

}  // namespace fieldops

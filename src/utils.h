// Generation helpers shared by the expanders: numbered bindings, the extra
// bounds on type parameters, and the head of an impl.
#pragma once

#include "base/outcome.h"
#include "quote/quote.h"
#include "syntax/generics.h"
#include "syntax/type_definition.h"
#include "tokens/ident.h"
#include "tokens/token_stream.h"

namespace fieldops::utils {

// Each helper builds in `arena` (null: the heap); the expanders pass the
// arena of the definition's tokens, the call's.

// `__PREFIX0`, `__PREFIX1`, … with the call-site span.
Vec<Ident> numbered_vars(size_t count, Str prefix, Arena* arena);

// A copy of `generics` in which every type parameter ends with `bound`; an
// internal failure with the parser's message when `bound` is no bound.
Outcome<GenericParams> add_extra_ty_param_bound(const GenericParams& generics,
                                                const TokenStream& bound);
// … with the bound `::core::ops::TRAIT`.
Outcome<GenericParams> add_extra_ty_param_bound_op(const GenericParams& generics,
                                                   const Ident& trait);
// … with the bound `::core::ops::TRAIT<Output = PARAM>`, PARAM the parameter itself.
Outcome<GenericParams> add_extra_type_param_bound_op_output(const GenericParams& generics,
                                                            const Ident& trait);

// `impl IMPL_GENERICS ::core::ops::TRAIT for NAME TYPE_GENERICS WHERE_CLAUSE`,
// the head of every impl the derives generate.
void impl_header(Quote& q, const SplitGenerics& generics, const Ident& trait, const Ident& name);

// The bound every type parameter of a derive's impl gets: `::core::ops::TRAIT`,
// or with `output` `::core::ops::TRAIT<Output = PARAM>`.
struct OperatorBound {
  const Ident& trait;
  bool output;
};

// The same head written straight from the definition's generics, each type
// parameter with `bound` last: what impl_header writes of the split of
// add_extra_ty_param_bound_op (or, with `output`,
// add_extra_type_param_bound_op_output), without building either.
void impl_header(Quote& q, const GenericParams& generics, OperatorBound bound, const Ident& name);

}  // namespace fieldops::utils

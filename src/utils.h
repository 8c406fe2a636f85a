// Generation helpers shared by the expanders: numbered bindings, the extra
// bounds on type parameters, and the head of an impl.
//
// The expanders extend the definition's generics with the operator bound
// (add_extra_ty_param_bound_op or add_extra_type_param_bound_op_output),
// split the copy for the impl (split_for_impl) and write the head from it.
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

// A copy of `generics` in which every type parameter ends with `bound`,
// checked once as a type-parameter bound first (also when there is no type
// parameter); an internal failure with the parser's message when `bound` is
// no bound. The copy shares the definition's tokens and holds the added
// bounds as tokens of their own; `generics` is left as it was.
Outcome<GenericParams> add_extra_ty_param_bound(const GenericParams& generics,
                                                const TokenStream& bound);
// … with the bound `::core::ops::TRAIT` (when no parameter is a type,
// `generics` as they are, with nothing built).
Outcome<GenericParams> add_extra_ty_param_bound_op(const GenericParams& generics,
                                                   const Ident& trait);
// … with the bound `::core::ops::TRAIT<Output = PARAM>`, PARAM the parameter itself.
Outcome<GenericParams> add_extra_type_param_bound_op_output(const GenericParams& generics,
                                                            const Ident& trait);

// `impl IMPL_GENERICS ::core::ops::TRAIT for NAME TYPE_GENERICS WHERE_CLAUSE`,
// the head of every impl the derives generate, from the split of the
// extended generics.
void impl_header(Quote& q, const SplitGenerics& generics, const Ident& trait, const Ident& name);

}  // namespace fieldops::utils

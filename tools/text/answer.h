// Reading the engine's answers (wire.h gives their records), for the tests
// and tools: the proc-macro never reads one, so build.rs does not compile
// answer.cpp.
#pragma once

#include "tokens/wire.h"

namespace fieldops {

// The tokens an answer to a call on `input` encodes, in `arena`.
// Checked as decode_wire checks its records, and a 'c' must name
// a leaf of `input`, an 'r' an identifier record before it, an 'R' a literal
// record before it, and every tree count must be
// the number of trees that follow at its level.
Outcome<TokenStream> decode_answer(Str bytes, const TokenStream& input, uint32_t span_count,
                                   Arena* arena = nullptr);

}  // namespace fieldops

/*
 * Decodes answers through the same record decoder as decode_wire.
 */
#include "text/answer.h"

#include "tokens/wire_records.h"

namespace fieldops {

Outcome<TokenStream> decode_answer(Str bytes, const TokenStream& input, uint32_t span_count,
                                   Arena* arena) {
  // `input` must be passed here because 'c' records name its leaves.
  return wire_records::decode<true>(bytes, span_count, arena, &input);
}

}  // namespace fieldops

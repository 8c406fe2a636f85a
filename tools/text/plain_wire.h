// The plain wire (tokens/wire.h) written and read whole, for the tests and
// tools: the proc-macro only decodes its input and encodes answers.
#pragma once

#include "tokens/wire.h"

namespace fieldops {

// The tokens `bytes` encode, in `arena` (null: the heap), checked as
// decode_input checks its input.
Outcome<TokenStream> decode_wire(Str bytes, uint32_t span_count, Arena* arena = nullptr);

// The exact size of the encoding of `tokens`.
size_t wire_size(const TokenStream& tokens);

// Appends the encoding of `tokens` to `out`; a broken or unfinished stream
// (TokenStream::check), or one that holds a shortened literal, is an
// internal failure and appends nothing.
Outcome<Done> encode_wire(const TokenStream& tokens, String& out);

// The input the Rust layer sends for `tokens`, whose span ids must number
// their trees, as tools/text/lexer.h's do: encode_wire's records, but a
// literal longer than kLongLiteral is an 'L' record.
Outcome<Done> encode_input(const TokenStream& tokens, String& out);

// encode_wire, but a shortened literal as an 'l' record of its prefix: the
// plain form of an answer (tools/support/reply.h), which spells a copy of a
// literal the input sent shortened as far as the input spelled it.
Outcome<Done> encode_spelled(const TokenStream& tokens, String& out);

// encode_answer for `input` decoded with `span_count` by any decoder: its
// leaves by span id found from its tokens.
Outcome<Done> encode_answer(const TokenStream& tokens, const TokenStream& input,
                            uint32_t span_count, String& out);

}  // namespace fieldops

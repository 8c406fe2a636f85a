// The byte encoding of token streams between the Rust layer and the engine.
//
// Both directions use the same format: a sequence of records, integers
// little-endian, nothing before or after.
//
//   'i' flags:u8 span:u32 len:u32 text   identifier (flags bit 0: raw, `r#` not in text)
//   'p' char:u8 spacing:u8 span:u32      punctuation (spacing 0 alone, 1 joint)
//   'l' span:u32 len:u32 text            literal, its source text
//   'g' delim:u8 span:u32                group start (0 ( ), 1 { }, 2 [ ], 3 invisible)
//   'e'                                  group end
//
// A span is an index into the Rust side's span table, or 0xFFFFFFFF for the
// call site. The decoder trusts nothing: every length, tag, delimiter, span id,
// punctuation character and byte of UTF-8 is checked.
#pragma once

#include "tokens/token_stream.h"

namespace fieldops {

// The tokens `bytes` encode, in `arena` (null: the heap). `span_count` is the
// size of the span table: ids at or above it (other than kCallSite) are
// refused. A buffer that is no valid encoding is an internal failure that
// says what is wrong at which byte: only the Rust layer writes one.
Outcome<TokenStream> decode_wire(Str bytes, uint32_t span_count, Arena* arena = nullptr);

// The exact size of the encoding of `tokens`.
size_t wire_size(const TokenStream& tokens);

// Appends the encoding of `tokens` to `out`; a broken or unfinished stream
// (TokenStream::check) is an internal failure and appends nothing.
Outcome<Done> encode_wire(const TokenStream& tokens, String& out);

// Appends `v` as four bytes, little-endian.
void append_u32(String& out, uint32_t v);

}  // namespace fieldops

// The byte encoding of token streams between the Rust layer and the engine.
//
// Both directions are sequences of these records, integers little-endian;
// the input is nothing else, an answer (below) adds records and tree counts.
//
//   'i' flags:u8 span:u32 len:u32 text   identifier (flags bit 0: raw, `r#` not in text)
//   'p' char:u8 spacing:u8 span:u32      punctuation (spacing 0 alone, 1 joint)
//   'l' span:u32 len:u32 text            literal, its source text
//   'L' span:u32 len:u32 n:u8 prefix     literal whose text is longer than
//                                        kLongLiteral bytes: its length and its
//                                        first n bytes (1 <= n <=
//                                        kLiteralPrefix, whole characters);
//                                        input only, its span id the number of
//                                        trees before it and no earlier leaf's
//   'g' delim:u8 span:u32                group start (0 ( ), 1 { }, 2 [ ], 3 invisible)
//   'e'                                  group end
//
// A span is an index into the Rust side's span table, or 0xFFFFFFFF for the
// call site. The decoder trusts nothing: every length, tag, delimiter, span id,
// punctuation character and byte of UTF-8 is checked.
//
// A long literal's text stays on the Rust side: the engine reads a literal's
// kind, and quotes its start in a message, but never needs the rest. Its
// token holds the prefix and is marked shortened (Token::shortened); an
// answer names it only by a 'c' record, which the Rust side answers with
// the input's own literal.
//
// An answer (the engine's expansion, going back) may also name tokens the
// Rust side already holds, so that it clones them instead of building them
// from text again:
//
//   'c' span:u32                         the input's leaf (identifier,
//                                        punctuation or literal) of that span
//                                        id, equal to it in every field
//   'r' ordinal:u32                      the identifier of the answer's
//                                        identifier record of that ordinal
//                                        (the first is 0)
//   'R' ordinal:u32                      the literal of the answer's literal
//                                        record of that ordinal
//
// and it writes punctuation at the call site as one byte, without a tag:
//
//   char                                 punctuation at the call site, alone
//   char + 0x80                          the same, joint
//
// The input's leaf of a span id is the first input token that has it; the
// Rust side numbers its input trees one by one, so it is that tree. So that
// the Rust side sizes each list of trees once, an answer starts with the
// number of trees at its top level (u32), and its group records give the
// number of trees the group holds:
//
//   'g' delim:u8 span:u32 trees:u32      group start, in an answer
#pragma once

#include "tokens/token_stream.h"

namespace fieldops {

// The longest literal text an 'l' record carries, and the most bytes of a
// longer one's text that its 'L' record carries.
inline constexpr uint32_t kLongLiteral = 1024;
inline constexpr uint32_t kLiteralPrefix = 64;

// The tokens the plain wire `bytes` encode, in `arena` (null: the heap), and
// `first_leaf`, which it fills (the input's leaves by span id, for
// encode_answer's copies): for each span id below the number of trees and
// below `span_count`, one more than the index of the first leaf (identifier,
// punctuation or literal) that has it, 0 when none has. Span ids at or above
// `span_count` (other than kCallSite) are refused. A token the Rust side
// could not have had from the compiler (an identifier's text that is no
// identifier, an empty literal) is refused as the input's fault (a refusal
// that names the token); a buffer that is no valid encoding is an internal
// failure that says what is wrong at which byte: only the Rust layer writes
// one. The stream's texts are those in `bytes`, not copies: `bytes` must
// outlive it. An 'L' record becomes a shortened literal whose text is its
// prefix.
Outcome<TokenStream> decode_input(Str bytes, uint32_t span_count, Arena* arena,
                                  Vec<uint32_t>& first_leaf);

// The answer to a call that expanded `input` (decoded by decode_input with
// `first_leaf`) into `tokens`: their encoding, with a 'c' record for each
// identifier equal to the input's leaf of its span id and for each
// shortened literal (which is such a copy, or an internal failure: its text
// is not there to write), an 'r' record for each identifier that an earlier
// one already spelled, with the same span and rawness, and an 'R' record for
// each literal an earlier one already spelled with its span, and a one-byte
// record for punctuation at the call site.
// (Punctuation is never a copy or a repeat: cloning it would save the Rust
// side less than finding the copies costs here.) A broken or unfinished
// stream (TokenStream::check) is an internal failure and appends nothing.
// The tests and tools read answers with decode_answer (tools/text/answer.h).
Outcome<Done> encode_answer(const TokenStream& tokens, const TokenStream& input,
                            const Vec<uint32_t>& first_leaf, String& out);

// Appends `v` as four bytes, little-endian.
void append_u32(String& out, uint32_t v);

}  // namespace fieldops

// Rust source text to tokens, as rustc would hand them to a proc macro.
//
// Not used inside rustc: it lets tests and the expansion preview write token
// streams as Rust text. Comments are skipped (doc comments become
// `#[doc = "…"]` attributes, as rustc does), literals keep their source text,
// multi-character operators become runs of joint punctuation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tokens/token_stream.h"

namespace fieldops {

struct Lexed {
  TokenStream tokens;  // on the heap
  // With `record_lines`: the 1-based source line of every entry of `tokens`
  // (a Close entry: its closing delimiter's; a doc attribute: its comment's).
  // Empty otherwise.
  std::vector<uint32_t> lines;
};

// With `number_spans`, token k (in stream order, group delimiters counted as
// one token at the opening) gets span id k; otherwise every span is kCallSite.
// Text that is no Rust tokens is a parse failure that says what and where
// (line:column).
Outcome<Lexed> lex(std::string_view source, bool number_spans = true, bool record_lines = false);

}  // namespace fieldops

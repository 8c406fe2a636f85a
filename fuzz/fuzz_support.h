// What the fuzz targets share: calling the C ABI, stopping hard on a broken
// property, comparing token streams, and the check that an expansion is one
// impl item.
//
// A broken property calls fail(), which prints what broke and aborts, so
// libFuzzer records the input as a crash and the replay main exits non-zero.
// Unlike the engine, fuzz targets may write to stderr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/reply.h"
#include "tokens/token_stream.h"

namespace fieldops::fuzz {

[[noreturn]] void fail(const char* property, const std::string& detail);

#define FIELDOPS_FUZZ_CHECK(cond, detail)                 \
  do {                                                    \
    if (!(cond)) ::fieldops::fuzz::fail(#cond, (detail)); \
  } while (0)

// Appends token i of `in` to `out`, groups opened and closed on `open` (the
// Opens of `out` not closed yet); an Open takes `delimiter` when one is given.
void copy_token(TokenStream& out, const TokenStream& in, size_t i, std::vector<TokenIndex>& open,
                const Delimiter* delimiter = nullptr);

// The ten derive names, in the order of engine/derives.def.
const std::vector<std::string_view>& derive_names();
bool is_assign_derive(std::string_view derive);

// One call of fieldops_expand; the engine's buffer is copied and released,
// after checking that a non-empty answer comes with a buffer.
Reply expand(std::string_view derive, std::string_view wire, uint32_t span_count);

// The reply as text for a failure report: status and message(s).
std::string describe(const Reply& reply);

// The u32-length-prefixed messages of a FIELDOPS_PARSE_ERROR reply; fails
// unless they are well-formed, at least one, each non-empty UTF-8.
std::vector<std::string> parse_error_messages(const std::string& bytes);

// True when `message` is one of the refusals the expanders document (unit
// structs; unions, and enums for the compound assignments).
bool is_documented_refusal(std::string_view derive, std::string_view message);

// The checks every successful expansion must pass, whatever the input:
// the reply is valid wire whose span ids are the input's or the call site,
// and it is one impl item. With `through_text` (for input that came from
// text, whose spacing text can show), printing it and lexing the text back
// gives the same tokens too, and those are checked. For rustc to judge the
// impls (fuzz/CMakeLists.txt): with FIELDOPS_FUZZ_PRINT_IMPLS set in the
// environment, the printed expansion goes to stdout; with
// FIELDOPS_FUZZ_PRINT_PAIRS, the input (`wire`, what the engine was handed)
// and the expansion go there as `fieldops_impl_of! { INPUT` and, on the next
// line, `=> IMPL }`, unless rustc might not read either as one line of tokens.
// Returns the decoded output.
TokenStream check_expansion(std::string_view derive, std::string_view wire, const Reply& reply,
                            uint32_t span_count, bool through_text = true);

// Any answer to a decodable input: an expansion that passes check_expansion,
// well-formed parse-error messages, or one of the documented refusals.
void check_answer(std::string_view derive, std::string_view wire, const Reply& reply,
                  uint32_t span_count, bool through_text);

// What check_impl_item found.
struct ImplShape {
  std::string trait_name;    // the trait path's last segment
  std::string self_name;     // the type after `for`, `r#` included when raw
  size_t type_generics = 0;  // parameters in `for Name<…>`
  size_t fns = 0;            // fn items in the body
  size_t types = 0;          // associated type items in the body
};

// Checks that `ts` is exactly one trait impl item as the engine writes it:
//   `impl` [`<`…`>`] `::core::ops::`TRAIT `for` Name [`<` names `>`]
//   [`where` predicates] `{` items `}`
// where each item is `type Name = … ;` or attributes then
// `fn name (…) [-> …] { … }`. The copied parts (the generics, the where
// clause's predicates) are taken whole between the parts the engine writes,
// never scanned. Returns an empty string when it is, else what is wrong.
std::string check_impl_item(const TokenStream& ts, ImplShape* shape = nullptr);

// Token-for-token equality that ignores spans, invisible group delimiters
// (they print as nothing) and the spacing of punctuation that text cannot
// show (a joint one before anything but punctuation reads back alone).
// Returns an empty string when equal, else where the streams first differ.
std::string compare_tokens(const TokenStream& a, const TokenStream& b);

}  // namespace fieldops::fuzz

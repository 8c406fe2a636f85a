// The items of a Rust file that name fieldops derives, and one derive run on
// one of them through the engine's C ABI, as the proc-macro runs it.
//
// Shared by the tools in this directory: fieldops_expand (a file with its
// derives written out) and fieldops-preview (the impls, laid out to read).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tokens/token_stream.h"

namespace fieldops::tools {

// True for the names in the engine's table of derives ("Add", "BitXorAssign", …).
bool is_fieldops_derive(std::string_view name);

// One comma-separated path inside `#[derive(…)]`: tokens [begin, end). When it
// names a fieldops derive (`fieldops::NAME`, `::fieldops::NAME` or a bare
// `NAME`), `derive` is NAME and `name` the index of its token; else `derive`
// is empty.
struct DerivePath {
  size_t begin = 0, end = 0;
  std::string derive;
  size_t name = 0;
};

// The Open of the parenthesis group when token i starts `# [ derive ( … ) ]`, else 0.
size_t derive_attribute(const TokenStream& ts, size_t i);

// The paths of the derive attribute whose parenthesis group opens at `open`.
std::vector<DerivePath> derive_paths(const TokenStream& ts, size_t open);

// A struct, enum or union whose derive attributes name at least one fieldops derive.
struct DeriveItem {
  size_t begin = 0;                 // its first outer attribute
  size_t attrs_end = 0;             // the first token after its attributes (visibility or keyword)
  size_t keyword = 0;               // `struct`, `enum` or `union`
  size_t end = 0;                   // one past its last token tree
  std::vector<DerivePath> derives;  // the fieldops ones, in attribute order
};

// The items of `ts` in source order. Top-level ones only, or with `nested`
// also those inside brace groups (modules, function bodies, blocks); the
// bodies of macro invocations and macro_rules definitions are skipped.
std::vector<DeriveItem> find_derive_items(const TokenStream& ts, bool nested);

// The item as rustc hands it to each of its derives: the fieldops paths taken
// out of its derive attributes, an attribute left with none dropped.
TokenStream derive_input(const TokenStream& ts, const DeriveItem& item);

// What the engine made of one derive call.
struct Expansion {
  enum class Status { Ok, Refused, ParseError, Broken };
  Status status = Status::Broken;
  TokenStream tokens;  // Ok: the generated impl
  std::string
      message;  // otherwise: the refusal, the parser's messages ("; "-joined), or what broke
};

// Runs `derive` on `input` through fieldops_expand, the function the proc-macro calls.
Expansion run_derive(std::string_view derive, const TokenStream& input);

}  // namespace fieldops::tools

// The C ABI called from C++ (tests, tools, fuzz targets): the status and a
// copy of the answer's bytes, the engine's buffer released before returning.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/fieldops.h"
#include "support/std_interop.h"
#include "text/answer.h"

namespace fieldops {

struct Reply {
  uint32_t status;
  std::string bytes;
};

// An answer of status FIELDOPS_OK to a call on `wire`, encoded as plain wire:
// its copies and repeats spelled out, so that decode_wire reads it (a copy
// of a literal `wire` sent shortened as its first characters: the rest was
// never sent). Empty when the answer does not decode.
inline std::string plain_answer(std::string_view answer, std::string_view wire,
                                uint32_t span_count) {
  Outcome<TokenStream> input = decode_wire(from_std(wire), span_count);
  if (!input.ok()) return {};
  Outcome<TokenStream> tokens = decode_answer(from_std(answer), *input, span_count);
  String plain;
  if (!tokens.ok() || !encode_spelled(*tokens, plain).ok()) return {};
  return std::string(plain.data(), plain.size());
}

// The status and the answer, an expansion as plain wire.
inline Reply call_engine(std::string_view derive, std::string_view wire, uint32_t span_count) {
  FieldopsBuffer out{};
  uint32_t status =
      fieldops_expand(reinterpret_cast<const uint8_t*>(derive.data()), derive.size(),
                      reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), span_count, &out);
  Reply r{status, std::string(reinterpret_cast<const char*>(out.ptr), out.len)};
  fieldops_free(out);
  if (status == FIELDOPS_OK) r.bytes = plain_answer(r.bytes, wire, span_count);
  return r;
}

}  // namespace fieldops

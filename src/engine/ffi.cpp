// The C ABI shim: decode, parse, expand, encode, and catch everything.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "add_assign_like.h"
#include "add_like.h"
#include "engine/check.h"
#include "engine/fieldops.h"
#include "syntax/parser.h"
#include "tokens/wire.h"

namespace fieldops {
namespace {

using Expander = TokenStream (*)(const TypeDefinition&, std::string_view);

Expander find_expander(std::string_view derive) {
#define FIELDOPS_DERIVE(name, family) \
  if (derive == #name) return &family::expand;
#include "engine/derives.def"
  return nullptr;
}

// Hands `bytes` to the caller in a malloc'd buffer. Returns false when out of memory.
bool give(const std::string& bytes, FieldopsBuffer* out) {
  out->ptr = nullptr;
  out->len = 0;
  if (bytes.empty()) return true;
  auto* p = static_cast<uint8_t*>(std::malloc(bytes.size()));
  if (!p) return false;
  std::memcpy(p, bytes.data(), bytes.size());
  out->ptr = p;
  out->len = bytes.size();
  return true;
}

uint32_t run(std::string_view derive, std::string_view input, uint32_t span_count, std::string& result) {
  Expander expander = find_expander(derive);
  if (!expander) {
    result = "fieldops: unknown derive `" + std::string(derive) + "`";
    return FIELDOPS_PANIC;
  }
  DecodeResult decoded = decode_wire(input, span_count);
  if (!decoded.ok()) {
    result = "fieldops: " + decoded.error;
    return FIELDOPS_PANIC;
  }
  Outcome<TypeDefinition> def = parse_type_definition(std::move(decoded.tokens));
  if (!def.ok()) {
    for (const std::string& e : def.errors) {
      append_u32(result, uint32_t(e.size()));
      result += e;
    }
    return FIELDOPS_PARSE_ERROR;
  }
  TokenStream out = expander(*def.value, derive);
  encode_wire(out, result);
  return FIELDOPS_OK;
}

}  // namespace
}  // namespace fieldops

extern "C" uint32_t fieldops_expand(const uint8_t* derive, size_t derive_len, const uint8_t* input,
                                    size_t input_len, uint32_t span_count,
                                    FieldopsBuffer* out) noexcept {
  using namespace fieldops;
  if (!out) return FIELDOPS_PANIC;
  out->ptr = nullptr;
  out->len = 0;
  uint32_t status = FIELDOPS_PANIC;
  std::string result;
  try {
    if ((!derive && derive_len) || (!input && input_len)) {
      result = "fieldops: null buffer";
    } else {
      std::string_view d(reinterpret_cast<const char*>(derive), derive_len);
      std::string_view in(reinterpret_cast<const char*>(input), input_len);
      status = run(d, in, span_count, result);
    }
  } catch (const Panic& p) {
    status = FIELDOPS_PANIC;
    result = p.message;
  } catch (const std::bad_alloc&) {
    status = FIELDOPS_PANIC;
    result = "fieldops: out of memory";
  } catch (const std::exception& e) {
    status = FIELDOPS_PANIC;
    try {
      result = std::string("fieldops: ") + e.what();
    } catch (...) {
      result.clear();
    }
  } catch (...) {
    status = FIELDOPS_PANIC;
    result.clear();
  }
  // A message that cannot be allocated comes back as an empty panic; the Rust
  // layer reports that as a failure without message.
  if (!give(result, out)) return FIELDOPS_PANIC;
  return status;
}

extern "C" void fieldops_free(FieldopsBuffer buffer) noexcept { std::free(buffer.ptr); }

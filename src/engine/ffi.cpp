// The C ABI shim: decode, parse, expand, encode, and catch everything.
#include <stdlib.h>

#include "add_assign_like.h"
#include "add_like.h"
#include "engine/check.h"
#include "engine/fieldops.h"
#include "syntax/parser.h"
#include "tokens/wire.h"

namespace fieldops {
namespace {

using Expander = TokenStream (*)(const TypeDefinition&, Str);

Expander find_expander(Str derive) {
#define FIELDOPS_DERIVE(name, family) \
  if (derive == #name) return &family::expand;
#include "engine/derives.def"
  return nullptr;
}

// Hands a copy of `n` bytes to the caller in a malloc'd buffer. Returns
// false when out of memory.
bool give_copy(const char* bytes, size_t n, FieldopsBuffer* out) {
  out->ptr = nullptr;
  out->len = 0;
  if (n == 0) return true;
  auto* p = static_cast<uint8_t*>(malloc(n));
  if (!p) return false;
  memcpy(p, bytes, n);
  out->ptr = p;
  out->len = n;
  return true;
}

uint32_t run(Str derive, Str input, uint32_t span_count, String& result) {
  Expander expander = find_expander(derive);
  if (!expander) {
    result = format1("fieldops: unknown derive `{}`", derive);
    return FIELDOPS_PANIC;
  }
  DecodeResult decoded = decode_wire(input, span_count);
  if (!decoded.ok()) {
    result = String("fieldops: ") + decoded.error;
    return FIELDOPS_PANIC;
  }
  Outcome<TypeDefinition> def = parse_type_definition(moved(decoded.tokens));
  if (!def.ok()) {
    const String& e = def.failure().message;
    append_u32(result, uint32_t(e.size()));
    result += e;
    return FIELDOPS_PARSE_ERROR;
  }
  TokenStream out = expander(*def, derive);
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
  // A fixed message needs no memory.
  const char* fixed = nullptr;
  bool given = false;
  {
    // Everything the call allocates lives in this arena; `result` is
    // declared after it, so it dies first, once copied out.
    Arena arena;
    String result;
    try {
      if ((!derive && derive_len) || (!input && input_len)) {
        fixed = "fieldops: null buffer";
      } else {
        Str d(reinterpret_cast<const char*>(derive), derive_len);
        Str in(reinterpret_cast<const char*>(input), input_len);
        status = run(d, in, span_count, result);
      }
    } catch (Panic& p) {
      status = FIELDOPS_PANIC;
      result = moved(p.message);
    } catch (const OutOfMemory&) {
      status = FIELDOPS_PANIC;
      fixed = "fieldops: out of memory";
    } catch (...) {
      // Nothing in the engine throws anything else; a stray exception from a
      // future change still comes back as a failure, not as a crash.
      status = FIELDOPS_PANIC;
      fixed = "";
    }
    if (!fixed) given = give_copy(result.data(), result.size(), out);
  }
  if (fixed) given = give_copy(fixed, strlen(fixed), out);
  // A message that cannot be allocated comes back as an empty panic; the Rust
  // layer reports that as a failure without message.
  return given ? status : uint32_t(FIELDOPS_PANIC);
}

extern "C" void fieldops_free(FieldopsBuffer buffer) noexcept { free(buffer.ptr); }

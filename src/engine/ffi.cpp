// The C ABI shim: decode, parse, expand, encode the answer, and answer with the status
// the outcome's kind names.
#include "add_assign_like.h"
#include "add_like.h"
#include "engine/fieldops.h"
#include "syntax/parser.h"
#include "tokens/wire.h"

namespace fieldops {
namespace {

using Expander = Outcome<TokenStream> (*)(const TypeDefinition&, Str);

Expander find_expander(Str derive) {
#define FIELDOPS_DERIVE(name, family) \
  if (derive == #name) return &family::expand;
#include "engine/derives.def"
  return nullptr;
}

// The first chunk of a call's arena: room for the decoded input, the parsed
// definition, the expansion and the answer's encoding, so that a call mallocs
// it alone. 64 bytes per wire byte hold the structs and generics of
// benches/engine_bench.cpp; the 64-variant enum, whose expansion is seven
// times its input, takes one more chunk. Pages it does not touch cost nothing.
// At most 64 MiB: a larger call grows chunk by chunk, each twice the last.
size_t first_chunk(size_t input_len) {
  constexpr size_t kMax = size_t(64) << 20;
  return input_len < (kMax - 16 * 1024) / 64 ? 16 * 1024 + 64 * input_len : kMax;
}

// The generated tokens' encoding, appended to `out`.
Outcome<Done> run(Str derive, Str input, uint32_t span_count, Arena& arena, String& out) {
  Expander expander = find_expander(derive);
  if (!expander) return internal_failure(format1("unknown derive `{}`", derive));
  // Each step's value is read in its Outcome, not moved out of it.
  InputLeaves leaves;
  Outcome<TokenStream> tokens = decode_input(input, span_count, &arena, leaves);
  if (!tokens.ok()) return tokens.take_failure();
  Outcome<TypeDefinition> def = parse_type_definition(moved(*tokens));
  if (!def.ok()) return def.take_failure();
  Outcome<TokenStream> expansion = expander(*def, derive);
  if (!expansion.ok()) return expansion.take_failure();
  return encode_answer(*expansion, def->tokens, leaves, out);
}

uint32_t status_of(FailureKind kind) {
  switch (kind) {
    case FailureKind::Parse:
      return FIELDOPS_PARSE_ERROR;
    case FailureKind::Refusal:
      return FIELDOPS_REFUSAL;
    case FailureKind::Internal:
      break;
  }
  return FIELDOPS_INTERNAL_ERROR;
}

}  // namespace
}  // namespace fieldops

extern "C" uint32_t fieldops_expand(const uint8_t* derive, size_t derive_len, const uint8_t* input,
                                    size_t input_len, uint32_t span_count,
                                    FieldopsBuffer* out) noexcept {
  using namespace fieldops;
  if (!out) return FIELDOPS_INTERNAL_ERROR;
  out->ptr = nullptr;
  out->len = 0;
  out->owner = nullptr;
  if ((!derive && derive_len) || (!input && input_len)) {
    // A constant: there is nothing to free.
    static constexpr char kNullBuffer[] = "null buffer";
    out->ptr = reinterpret_cast<const uint8_t*>(kNullBuffer);
    out->len = sizeof kNullBuffer - 1;
    return FIELDOPS_INTERNAL_ERROR;
  }
  // Everything the call allocates lives in this arena, the answer too; its
  // chunks go to the caller with the answer, and fieldops_free frees them.
  Arena arena(first_chunk(input_len));
  String answer(&arena);
  Str d(reinterpret_cast<const char*>(derive), derive_len);
  Str in(reinterpret_cast<const char*>(input), input_len);
  Outcome<Done> done = run(d, in, span_count, arena, answer);
  uint32_t status = FIELDOPS_OK;
  if (!done.ok()) {
    const Failure& f = done.failure();
    status = status_of(f.kind);
    answer.clear();
    // The parser's messages travel as a list; there is one.
    if (f.kind == FailureKind::Parse) append_u32(answer, uint32_t(f.message.size()));
    answer.append(f.message);
  }
  out->ptr = reinterpret_cast<const uint8_t*>(answer.data());
  out->len = answer.size();
  // From here the arena frees nothing: `answer` and `done` go out of scope
  // with their blocks in chunks that are no longer the arena's.
  out->owner = arena.take_chunks();
  return status;
}

extern "C" void fieldops_free(FieldopsBuffer buffer) noexcept {
  fieldops::Arena::free_chunks(buffer.owner);
}

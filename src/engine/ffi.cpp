// The C ABI shim: decode, parse, expand, encode the answer, and answer with the status
// the outcome's kind names.
#include "add_assign_like.h"
#include "add_like.h"
#include "base/chars.h"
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

// The first chunk of a call's arena: 64 bytes a wire byte, room for the
// decoded input, the parsed definition, the expansion and the answer's
// encoding of the structs and generics of benches/engine_bench.cpp, so that
// such a call mallocs it alone; at most 1 MiB and a little. A larger call's
// chunks double from there (Arena), and a block larger than the next chunk
// (a long literal's text) gets one of its own size: what a call mallocs
// stays within a small factor of what it holds.
size_t first_chunk(size_t input_len) {
  constexpr size_t kBase = 16 * 1024, kMostInput = 16 * 1024;
  return kBase + 64 * (input_len < kMostInput ? input_len : kMostInput);
}

// The generated tokens' encoding, appended to `out`.
Outcome<Done> run(Str derive, Str input, uint32_t span_count, Arena& arena, String& out) {
  Expander expander = find_expander(derive);
  if (!expander) {
    String message("unknown derive `");
    append_escaped(message, derive);
    message.push_back('`');
    return internal_failure(message);
  }
  // Each step's value stays in its Outcome; the parser takes the decoded
  // tokens, and the definition keeps them for the answer's copies.
  Vec<uint32_t> first_leaf(&arena);
  Outcome<TokenStream> tokens = decode_input(input, span_count, &arena, first_leaf);
  if (!tokens.ok()) return tokens.take_failure();
  Outcome<TypeDefinition> def = parse_type_definition(moved(*tokens));
  if (!def.ok()) return def.take_failure();
  Outcome<TokenStream> expansion = expander(*def, derive);
  if (!expansion.ok()) return expansion.take_failure();
  return encode_answer(*expansion, def->tokens, first_leaf, out);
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
  // A null pointer with length 0 is empty, as any pointer with length 0.
  const Str d = derive_len ? Str(reinterpret_cast<const char*>(derive), derive_len) : Str();
  const Str in = input_len ? Str(reinterpret_cast<const char*>(input), input_len) : Str();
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

// Fuzz target: the C ABI with arbitrary bytes as the wire buffer.
//
// Input layout: byte 0 picks the derive (the ten names in table order, then
// one name the engine does not know), byte 1 the size of the span table
// (below 0x80: 8 times its value; otherwise every id is in range), the rest
// is the wire buffer as the Rust layer would send it.
//
// Whatever the bytes, the engine answers with one of its four statuses: a
// buffer it cannot decode and an unknown derive are internal errors with the
// decoder's message or the name, a refusal of a decoded item is one of the
// documented ones, parse errors are well-formed messages, an expansion is
// valid wire holding one impl item whose span ids all come from the input or
// the call site, and the same call gives the same bytes twice, the first
// answer unchanged while the second call runs.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/fieldops.h"
#include "fuzz_support.h"
#include "tokens/wire.h"

using namespace fieldops;
using namespace fieldops::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::vector<std::string_view>& names = derive_names();
  size_t pick = data[0] % (names.size() + 1);
  std::string_view derive = pick < names.size() ? names[pick] : std::string_view("Mul");
  uint32_t span_count = data[1] < 0x80 ? uint32_t(data[1]) * 8 : 0xFFFFFFFFu;
  std::string_view wire(reinterpret_cast<const char*>(data + 2), size - 2);

  // The first answer is held, unfreed, while the same call runs again: each
  // lives in its own call's memory, so it must read the same before and after.
  FieldopsBuffer held{};
  const uint32_t held_status = fieldops_expand(
      reinterpret_cast<const uint8_t*>(derive.data()), derive.size(),
      reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), span_count, &held);
  FIELDOPS_FUZZ_CHECK(held.len == 0 || held.ptr != nullptr, "a non-empty reply without a buffer");
  const std::string held_bytes(reinterpret_cast<const char*>(held.ptr), held.len);
  Reply reply{held_status, held_bytes};
  if (held_status == FIELDOPS_OK) reply.bytes = plain_answer(held_bytes, wire, span_count);
  Reply again = expand(derive, wire, span_count);
  FIELDOPS_FUZZ_CHECK(reply.status == again.status && reply.bytes == again.bytes,
                      "two identical calls answer differently");
  FIELDOPS_FUZZ_CHECK(
      std::string_view(reinterpret_cast<const char*>(held.ptr), held.len) == held_bytes,
      "an answer changed while another call ran");
  fieldops_free(held);

  if (pick == names.size()) {
    FIELDOPS_FUZZ_CHECK(
        reply.status == FIELDOPS_INTERNAL_ERROR && reply.bytes == "unknown derive `Mul`",
        "an unknown derive is not an internal error that names it: " + reply.bytes);
    return 0;
  }
  Outcome<TokenStream> input = decode_wire(wire, span_count);
  if (!input.ok()) {
    // A token's text the compiler would not have made is the input's fault.
    const uint32_t status =
        input.failure().kind == FailureKind::Refusal ? FIELDOPS_REFUSAL : FIELDOPS_INTERNAL_ERROR;
    FIELDOPS_FUZZ_CHECK(reply.status == status && reply.bytes == message_of(input),
                        "an undecodable buffer is not answered with the decoder's status and "
                        "message: " +
                            reply.bytes);
    return 0;
  }
  check_answer(derive, wire, reply, span_count, false);
  return 0;
}

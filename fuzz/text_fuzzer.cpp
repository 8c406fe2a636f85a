// Fuzz target: Rust source text through the lexer, the wire and the engine.
//
// The text is lexed; what lexes is printed and lexed again (the printer's
// text means the same tokens), then wire-encoded and expanded by one binary
// derive and one compound-assignment derive, picked by the input's length.
// Each expansion either fails to parse with well-formed messages, is one of
// the documented refusals, or passes check_expansion: valid wire, the same
// tokens after a print and lex round trip, one impl item.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/fieldops.h"
#include "fuzz_support.h"
#include "support/std_interop.h"
#include "text/lexer.h"
#include "text/printer.h"
#include "tokens/wire.h"

using namespace fieldops;
using namespace fieldops::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Outcome<Lexed> lexed = lex(text);
  if (!lexed.ok()) {
    FIELDOPS_FUZZ_CHECK(!message_of(lexed).empty(), "a lexer failure without a message");
    return 0;
  }
  // (Text holding CR LF, which can only stand in a literal's line
  // continuation, would be read as LF: it is not lexed again.)
  std::string printed = print(lexed->tokens);
  if (printed.find("\r\n") == std::string::npos) {
    Outcome<Lexed> again = lex(printed, false);
    FIELDOPS_FUZZ_CHECK(again.ok(),
                        "printed tokens do not lex: " + message_of(again) + "\n" + printed);
    std::string diff = compare_tokens(lexed->tokens, again->tokens);
    FIELDOPS_FUZZ_CHECK(diff.empty(),
                        "printing and lexing changes the tokens: " + diff + "\n" + printed);
  }

  std::string wire;
  FIELDOPS_FUZZ_CHECK(encode_wire(lexed->tokens, wire).ok(), "the input does not encode");
  const auto span_count = uint32_t(lexed->tokens.size());
  const std::vector<std::string_view>& names = derive_names();
  const std::string_view derives[] = {names[size % 5], names[5 + size % 5]};
  for (std::string_view derive : derives) {
    Reply reply = expand(derive, wire, span_count);
    check_answer(derive, wire, reply, span_count, true);
  }
  return 0;
}

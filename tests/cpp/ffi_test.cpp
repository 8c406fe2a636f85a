// The C ABI: what the Rust layer sees.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/fieldops.h"
#include "support/reply.h"
#include "text/lexer.h"
#include "text/printer.h"
#include "tokens/wire.h"

namespace fieldops {
namespace {

Reply call(const std::string& derive, const std::string& wire, uint32_t span_count) {
  return call_engine(derive, wire, span_count);
}

Reply call_text(const std::string& derive, const std::string& src) {
  Outcome<Lexed> lexed = lex(src);
  EXPECT_TRUE(lexed.ok());
  std::string wire;
  EXPECT_TRUE(encode_wire(lexed->tokens, wire).ok());
  return call(derive, wire, uint32_t(lexed->tokens.size()));
}

std::vector<std::string> messages(const std::string& bytes) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i + 4 <= bytes.size()) {
    uint32_t n = uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8 | uint8_t(bytes[i + 2]) << 16 |
                 uint32_t(uint8_t(bytes[i + 3])) << 24;
    out.push_back(bytes.substr(i + 4, n));
    i += 4 + n;
  }
  EXPECT_EQ(i, bytes.size());
  return out;
}

TEST(Ffi, ExpandsEveryDerive) {
  const char* derives[] = {"Add",       "Sub",       "BitAnd",       "BitOr",       "BitXor",
                           "AddAssign", "SubAssign", "BitAndAssign", "BitOrAssign", "BitXorAssign"};
  for (const char* d : derives) {
    Reply r = call_text(d, "struct P { x: i32 }");
    ASSERT_EQ(r.status, uint32_t(FIELDOPS_OK)) << d << ": " << r.bytes;
    Outcome<TokenStream> out = decode_wire(r.bytes, 100);
    ASSERT_TRUE(out.ok()) << message_of(out);
    EXPECT_EQ(print((*out)).rfind(std::string("impl :: core :: ops :: ") + d + " for P {", 0), 0u)
        << print((*out));
  }
}

// Each kind of failure has its own status: what the Rust layer does with the
// message depends on it.
TEST(Ffi, FailuresComeBackWithTheStatusOfTheirKind) {
  Reply unit = call_text("Add", "struct S;");
  EXPECT_EQ(unit.status, uint32_t(FIELDOPS_REFUSAL));
  EXPECT_EQ(unit.bytes, "Unit structs cannot use derive(Add)");

  Reply parse = call_text("Add", "struct S { a: }");
  EXPECT_EQ(parse.status, uint32_t(FIELDOPS_PARSE_ERROR));
  EXPECT_EQ(messages(parse.bytes),
            std::vector<std::string>{"expected a field type, found end of input"});

  Reply unknown = call_text("Mul", "struct S(u8);");
  EXPECT_EQ(unknown.status, uint32_t(FIELDOPS_INTERNAL_ERROR));
  EXPECT_EQ(unknown.bytes, "unknown derive `Mul`");

  Reply garbage = call("Add", std::string("\x07\x00\x01", 3), 0);
  EXPECT_EQ(garbage.status, uint32_t(FIELDOPS_INTERNAL_ERROR));
  EXPECT_EQ(garbage.bytes, "malformed token buffer at byte 0: unknown tag");

  Reply empty = call("Add", "", 0);
  EXPECT_EQ(empty.status, uint32_t(FIELDOPS_PARSE_ERROR));

  FieldopsBuffer out{};
  EXPECT_EQ(fieldops_expand(nullptr, 3, nullptr, 0, 0, &out), uint32_t(FIELDOPS_INTERNAL_ERROR));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.ptr), out.len), "null buffer");
  fieldops_free(out);
  EXPECT_EQ(fieldops_expand(nullptr, 0, nullptr, 0, 0, nullptr), uint32_t(FIELDOPS_INTERNAL_ERROR));
}

// An answer lives in the memory of its own call, which fieldops_free
// releases: answers held together keep their bytes while other calls run and
// while the others are freed, in any order, also the large enum's, whose call
// outgrows its first chunk (a sanitizer build sees a block read after its
// free, or a leak).
TEST(Ffi, AnswersLiveUntilFreedInAnyOrder) {
  std::string large = "enum L {";
  for (int i = 0; i < 300; ++i) large += " V" + std::to_string(i) + "(u8, u16, u32),";
  large += " }";
  const std::pair<const char*, std::string> calls[] = {
      {"Add", "struct P { x: i32, y: i64 }"},
      {"SubAssign", "struct S;"},
      {"BitOr", large},
      {"Add", "struct S { a: }"},
      {"Mul", "struct S(u8);"},
  };
  std::vector<std::string> wires;
  std::vector<uint32_t> spans;
  std::vector<Reply> expected;
  for (const auto& [derive, src] : calls) {
    Outcome<Lexed> lexed = lex(src);
    ASSERT_TRUE(lexed.ok());
    wires.emplace_back();
    ASSERT_TRUE(encode_wire(lexed->tokens, wires.back()).ok());
    spans.push_back(uint32_t(lexed->tokens.size()));
    expected.push_back(call(derive, wires.back(), spans.back()));
  }
  ASSERT_EQ(expected[2].status, uint32_t(FIELDOPS_OK));
  std::vector<FieldopsBuffer> held(std::size(calls));
  std::vector<bool> freed(held.size(), false);
  for (size_t i = 0; i < held.size(); ++i) {
    const std::string d = calls[i].first;
    EXPECT_EQ(fieldops_expand(reinterpret_cast<const uint8_t*>(d.data()), d.size(),
                              reinterpret_cast<const uint8_t*>(wires[i].data()), wires[i].size(),
                              spans[i], &held[i]),
              expected[i].status);
  }
  const size_t order[] = {3, 0, 4, 2, 1};
  for (size_t i : order) {
    for (size_t j = 0; j < held.size(); ++j) {
      if (freed[j]) continue;
      std::string bytes(reinterpret_cast<const char*>(held[j].ptr), held[j].len);
      if (expected[j].status == FIELDOPS_OK) bytes = plain_answer(bytes, wires[j], spans[j]);
      EXPECT_EQ(bytes, expected[j].bytes) << calls[j].first << " " << calls[j].second.substr(0, 20);
    }
    fieldops_free(held[i]);
    freed[i] = true;
  }
}

// Calls share nothing: many threads expanding at once agree byte for byte.
TEST(Ffi, ConcurrentCallsAreIndependentAndDeterministic) {
  const std::string src = "enum E<T: Copy> { A(T, T), B { x: T }, C } ";
  const std::string expected = call_text("BitXor", src).bytes;
  ASSERT_FALSE(expected.empty());
  std::vector<std::thread> threads;
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (call_text("BitXor", src).bytes != expected) ++mismatches[t];
        if (call_text("AddAssign", "struct S;").status != FIELDOPS_REFUSAL) ++mismatches[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
}  // namespace fieldops

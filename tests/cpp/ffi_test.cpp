// The C ABI: what the Rust layer sees.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/chars.h"
#include "engine/fieldops.h"
#include "support/reply.h"
#include "text/lexer.h"
#include "text/printer.h"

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

// A null pointer with length 0 is an empty argument, as any pointer with
// length 0 is (the sanitizer build checks that no library call gets it).
TEST(Ffi, NullWithLengthZeroIsEmpty) {
  const uint8_t add[] = {'A', 'd', 'd'};
  struct Case {
    const uint8_t* derive;
    size_t derive_len;
    uint32_t status;
    const char* bytes;  // null: a parse error, whatever its message
  } cases[] = {
      {nullptr, 0, FIELDOPS_INTERNAL_ERROR, "unknown derive ``"},
      {add, 0, FIELDOPS_INTERNAL_ERROR, "unknown derive ``"},
      {add, 3, FIELDOPS_PARSE_ERROR, nullptr},
  };
  for (const Case& c : cases) {
    for (const uint8_t* input : {static_cast<const uint8_t*>(nullptr), add}) {
      FieldopsBuffer out{};
      EXPECT_EQ(fieldops_expand(c.derive, c.derive_len, input, 0, 0, &out), c.status);
      const std::string bytes(reinterpret_cast<const char*>(out.ptr), out.len);
      if (c.bytes) {
        EXPECT_EQ(bytes, c.bytes);
      } else {
        EXPECT_EQ(messages(bytes).size(), 1u);
      }
      fieldops_free(out);
    }
  }
}

// The echo of an unknown derive name is UTF-8, whatever the name's bytes.
TEST(Ffi, UnknownDeriveNamesAreEchoedAsUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"Mul", "unknown derive `Mul`"},
      {"Bé", "unknown derive `Bé`"},
      {"\xFF", "unknown derive `\\xff`"},
      {"B\xE9t", "unknown derive `B\\xe9t`"},
      {"\xE2\x82", "unknown derive `\\xe2\\x82`"},
      {"a\"b\\c\n", "unknown derive `a\\\"b\\\\c\\u{0a}`"},
      {std::string(100, 'x'), "unknown derive `" + std::string(80, 'x') + "... (100 bytes)`"},
  };
  for (const auto& [name, message] : cases) {
    Reply r = call_text(name, "struct S(u8);");
    EXPECT_EQ(r.status, uint32_t(FIELDOPS_INTERNAL_ERROR));
    EXPECT_EQ(r.bytes, message);
    EXPECT_TRUE(is_utf8(from_std(r.bytes))) << r.bytes;
  }
}

// A token whose text the compiler would not have made (what a proc-macro
// server other than rustc's may send) is the input's fault, named by its
// place in the input; a text that is no UTF-8, which no Rust string holds,
// stays the engine's.
TEST(Ffi, TokensTheCompilerCouldNotHaveMadeAreTheInputsFault) {
  struct Case {
    size_t token;  // its index in `struct S { a: [u8; 3] }`
    const char* text;
    bool raw;
    uint32_t status;
    const char* message;
  } cases[] = {
      {3, "a b", false, FIELDOPS_REFUSAL,
       "the derive input's token 4 is not a valid identifier: \"a b\""},
      {3, "1x", false, FIELDOPS_REFUSAL,
       "the derive input's token 4 is not a valid identifier: \"1x\""},
      {3, "", false, FIELDOPS_REFUSAL,
       "the derive input's token 4 is not a valid identifier: \"\""},
      {1, "self", true, FIELDOPS_REFUSAL,
       "the derive input's token 2 is not a valid raw identifier: \"self\""},
      {3, "a\"\n", false, FIELDOPS_REFUSAL,
       "the derive input's token 4 is not a valid identifier: \"a\\\"\\u{0a}\""},
      {8, "", false, FIELDOPS_REFUSAL, "the derive input's token 9 is not a valid literal: \"\""},
      {3, "\xFF", false, FIELDOPS_INTERNAL_ERROR,
       "malformed token buffer at byte 33: identifier text is not UTF-8"},
  };
  // `struct S { a: [u8; 3] }`, record by record, span id k for tree k.
  auto u32 = [](uint32_t v) {
    return std::string{char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24)};
  };
  auto text = [&](char tag, std::string_view s, uint32_t span, bool raw) {
    return std::string(1, tag) + (tag == 'i' ? std::string(1, char(raw ? 1 : 0)) : "") + u32(span) +
           u32(uint32_t(s.size())) + std::string(s);
  };
  const std::string tokens[] = {"struct", "S", "{", "a", ":", "[", "u8", ";", "3", "]", "}"};
  for (const Case& c : cases) {
    std::string wire;
    for (uint32_t k = 0; k < std::size(tokens); ++k) {
      const std::string& t = tokens[k];
      const std::string_view written = k == c.token ? std::string_view(c.text) : t;
      if (t == "{" || t == "[") {
        wire += std::string(1, 'g') + char(t == "{" ? 1 : 2) + u32(k);
      } else if (t == "}" || t == "]") {
        wire += "e";
      } else if (t == ":" || t == ";") {
        wire += std::string(1, 'p') + t + std::string(1, '\0') + u32(k);
      } else {
        wire += text(t == "3" ? 'l' : 'i', written, k, k == c.token && c.raw);
      }
    }
    Reply r = call("Add", wire, uint32_t(std::size(tokens)));
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_EQ(r.bytes, c.message);
  }
}

// A long literal's text stays with the caller (an 'L' record): the engine
// answers it with copies of the input's literal, and the answer, its copies
// resolved against the input sent whole, is the expansion the whole input
// gets, for every derive. A parse error quotes the literal's start.
TEST(Ffi, LongLiteralsExpandAsWhenSentWhole) {
  const std::string number = "1" + std::string(kLongLiteral, '_') + "0";
  const std::string text = "\"" + std::string(kLongLiteral, 's') + "\"";
  const std::string where = " where [T; " + number + "]: Copy, [u8; " + text + ".len()]: Sized ";
  const std::string doc = "/**" + std::string(4 * kLongLiteral, 'd') + "*/ #[doc = " + text + "]";
  const std::string items[] = {
      doc + "struct S<T>" + where + "{ #[doc = " + text + "] a: T, b: [u8; " + number + "] }",
      doc + "struct P<T>(T, [T; " + number + "])" + where + ";",
      doc + "enum E<T>" + where + "{ A = " + number + ", B(T), C { c: T } }",
  };
  const char* derives[] = {"Add",       "Sub",       "BitAnd",       "BitOr",       "BitXor",
                           "AddAssign", "SubAssign", "BitAndAssign", "BitOrAssign", "BitXorAssign"};
  for (const std::string& item : items) {
    Outcome<Lexed> lexed = lex(item);
    ASSERT_TRUE(lexed.ok()) << message_of(lexed);
    std::string whole;
    ASSERT_TRUE(encode_wire(lexed->tokens, whole).ok());
    String shortened;
    ASSERT_TRUE(encode_input(lexed->tokens, shortened).ok());
    // The input sent shortened holds no long text.
    EXPECT_LT(shortened.size() + 6 * kLongLiteral, whole.size());
    const auto spans = uint32_t(lexed->tokens.size());
    Outcome<TokenStream> whole_input = decode_wire(whole, spans);
    ASSERT_TRUE(whole_input.ok());
    for (const char* d : derives) {
      const Reply expected = call(d, whole, spans);
      FieldopsBuffer out{};
      const uint32_t status = fieldops_expand(reinterpret_cast<const uint8_t*>(d), strlen(d),
                                              reinterpret_cast<const uint8_t*>(shortened.data()),
                                              shortened.size(), spans, &out);
      const std::string answer(reinterpret_cast<const char*>(out.ptr), out.len);
      fieldops_free(out);
      EXPECT_EQ(status, expected.status) << d << ": " << answer;
      if (status != FIELDOPS_OK || expected.status != FIELDOPS_OK) continue;
      // It copies the long literals it holds, and spells none.
      for (char c : {'s', '_'})
        EXPECT_EQ(answer.find(std::string(kLiteralPrefix, c)), std::string::npos) << d;
      Outcome<TokenStream> resolved = decode_answer(from_std(answer), *whole_input, spans);
      ASSERT_TRUE(resolved.ok()) << message_of(resolved);
      std::string plain;
      ASSERT_TRUE(encode_wire(*resolved, plain).ok());
      EXPECT_EQ(plain, expected.bytes) << d << " on " << item.substr(item.size() - 40);
      // The plain form of the answer spells each copy as far as the input did.
      const Reply spelled = call(d, to_std(shortened.view()), spans);
      Outcome<TokenStream> as_sent = decode_wire(spelled.bytes, spans);
      ASSERT_TRUE(as_sent.ok()) << message_of(as_sent);
      ASSERT_EQ(as_sent->size(), resolved->size());
      for (size_t i = 0; i < as_sent->size(); ++i) {
        const Token& t = (*as_sent)[i];
        if (t.kind() != TokenKind::Literal) continue;
        const std::string sent = to_std(as_sent->text(t)), whole = to_std(resolved->text(i));
        EXPECT_EQ(sent, whole.size() > kLongLiteral ? whole.substr(0, kLiteralPrefix) : whole);
      }
    }
  }

  for (const std::string& literal : {text, number}) {
    Outcome<Lexed> lexed = lex("struct S { a: " + literal + " }");
    ASSERT_TRUE(lexed.ok());
    String shortened;
    ASSERT_TRUE(encode_input(lexed->tokens, shortened).ok());
    Reply parse = call("Add", to_std(shortened.view()), uint32_t(lexed->tokens.size()));
    EXPECT_EQ(parse.status, uint32_t(FIELDOPS_PARSE_ERROR));
    EXPECT_EQ(messages(parse.bytes),
              std::vector<std::string>{"expected a field type, found literal `" +
                                       literal.substr(0, kLiteralPrefix) + "…` (shortened)"});
  }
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

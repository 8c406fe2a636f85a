// The wire codec: round trips, and the decoder refusing every malformed buffer.
#include "tokens/wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/chars.h"
#include "support/std_interop.h"
#include "text/answer.h"
#include "text/equality.h"
#include "text/lexer.h"
#include "text/printer.h"
#include "tokens/token_stream.h"

namespace fieldops {
namespace {

// Record builders, written from the format in wire.h.
constexpr uint32_t kWireCallSite = 0xFFFFFFFFu;
std::string u32le(uint32_t v) {
  std::string s;
  for (int k = 0; k < 4; ++k) s.push_back(char((v >> (8 * k)) & 0xFF));
  return s;
}
std::string ident_rec(std::string_view text, uint32_t span = 0, uint8_t flags = 0) {
  return std::string("i") + char(flags) + u32le(span) + u32le(uint32_t(text.size())) +
         std::string(text);
}
std::string punct_rec(char c, uint8_t spacing = 0, uint32_t span = 0) {
  return std::string("p") + c + char(spacing) + u32le(span);
}
std::string literal_rec(std::string_view text, uint32_t span = 0) {
  return "l" + u32le(span) + u32le(uint32_t(text.size())) + std::string(text);
}
std::string group_rec(uint8_t delim, uint32_t span = 0) {
  return std::string("g") + char(delim) + u32le(span);
}
const std::string kEnd = "e";
// An 'L' record: `len` the whole text's length, `prefix` its first bytes.
std::string shortened_rec(std::string_view prefix, uint32_t len, uint32_t span = 0) {
  return "L" + u32le(span) + u32le(len) + char(prefix.size()) + std::string(prefix);
}

uint32_t span_count(const TokenStream& ts) {
  uint32_t n = 0;
  for (const Token& t : ts.tokens())
    if (t.span() != kCallSite && uint32_t(t.span()) + 1 > n) n = uint32_t(t.span()) + 1;
  return n;
}

// An answer's copies name the input's leaf of their span id and its repeats
// an identifier record before them; each level says how many trees it
// holds. The expansion here repeats and copies the input's tokens, with
// their spans and at the call site, and every corrupted count or reference
// is refused.
TEST(Wire, AnswersCopyRepeatAndCountTheirTrees) {
  Outcome<Lexed> input = lex("struct r#S { a: u8, b: (u8, S) }");
  ASSERT_TRUE(input.ok());
  const TokenStream& in = input->tokens;
  TokenStream out;
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < in.size(); ++i) {
      const Token& t = in[i];
      const SpanId span = round == 0 ? t.span() : kCallSite;
      if (t.is_ident()) out.push_ident(in.text(t), span, t.raw());
      if (t.is_punct(':') || t.is_punct(',')) out.push_punct(t.punct_char(), t.spacing(), span);
    }
    TokenIndex g = out.open(Delimiter::Parenthesis, kCallSite);
    out.push_ident("S", kCallSite);
    out.close(g);
    out.push_literal("7", kCallSite);
    // Call-site punctuation of both spacings: one byte each.
    out.push_punct('-', Spacing::Joint, kCallSite);
    out.push_punct('>', Spacing::Alone, kCallSite);
  }
  const uint32_t spans = span_count(in);
  String answer;
  ASSERT_TRUE(encode_answer(out, in, spans, answer).ok());
  std::string plain;
  ASSERT_TRUE(encode_wire(out, plain).ok());
  EXPECT_LT(answer.size(), plain.size()) << "nothing was copied or repeated";
  Outcome<TokenStream> back = decode_answer(answer.view(), in, spans);
  ASSERT_TRUE(back.ok()) << message_of(back);
  EXPECT_EQ(*back, out);
  // Corruptions: the top-level count (below and above the trees there), a
  // copy's span id, a repeat's slot.
  const std::string bytes(answer.data(), answer.size());
  for (uint32_t top : {1u, 1000u}) {
    std::string wrong_top = bytes;
    wrong_top.replace(0, 4, u32le(top));
    EXPECT_EQ(message_of(decode_answer(from_std(wrong_top), in, spans)),
              "malformed token buffer at byte 0: wrong tree count")
        << top;
  }
  // (The first copy and repeat records: copy of span 0, repeat of the first
  // identifier record.)
  const size_t copy = bytes.find("c" + u32le(0)), repeat = bytes.find("r" + u32le(0)),
               literal = bytes.find("R" + u32le(0));
  ASSERT_NE(copy, std::string::npos);
  ASSERT_NE(repeat, std::string::npos);
  ASSERT_NE(literal, std::string::npos);
  std::string bad_copy = bytes, bad_repeat = bytes, bad_literal = bytes;
  bad_copy.replace(copy + 1, 4, u32le(spans));
  bad_repeat.replace(repeat + 1, 4, u32le(1000));
  bad_literal.replace(literal + 1, 4, u32le(1));
  EXPECT_NE(message_of(decode_answer(from_std(bad_literal), in, spans))
                .find("repeat of no literal record"),
            std::string::npos);
  EXPECT_NE(message_of(decode_answer(from_std(bad_copy), in, spans)).find("copy of no input leaf"),
            std::string::npos);
  EXPECT_NE(message_of(decode_answer(from_std(bad_repeat), in, spans))
                .find("repeat of no identifier record"),
            std::string::npos);
  // Plain wire is no answer: it has neither the count nor 'c'/'r' records.
  EXPECT_FALSE(decode_wire(answer.view(), spans).ok());
}

// decode_input finds the leaves that encode_answer finds from the span
// count: an answer written with them has the same bytes, whatever the
// input's span ids (one a tree, repeated, first a punctuation's, at the
// call site, more of them than trees).
TEST(Wire, DecodedInputLeavesAnswerAsTheSpanCountDoes) {
  struct Case {
    std::string wire;
    uint32_t spans;
  };
  const Case cases[] = {
      {ident_rec("a", 0) + group_rec(0, 1) + ident_rec("b", 2) + punct_rec(',', 0, 3) +
           ident_rec("r", 4, 1) + kEnd + literal_rec("1", 5),
       6},
      {punct_rec('#', 0, 0) + ident_rec("a", 0) + ident_rec("a", 1) + ident_rec("b", 1), 2},
      {ident_rec("a", kWireCallSite) + literal_rec("1", 0) + ident_rec("x", 0), 1},
      {ident_rec("a", 5) + ident_rec("b", 1), 10},
      {"", 0},
  };
  for (const Case& c : cases) {
    Vec<uint32_t> leaves(nullptr);
    Outcome<TokenStream> in = decode_input(from_std(c.wire), c.spans, nullptr, leaves);
    ASSERT_TRUE(in.ok()) << message_of(in);
    // Every leaf again with its span, then at the call site.
    TokenStream out;
    for (const SpanId at : {SpanId(0), kCallSite}) {
      for (const Token& t : in->tokens()) {
        const SpanId span = at == kCallSite ? kCallSite : t.span();
        if (t.is_ident()) out.push_ident(in->text(t), span, t.raw());
        if (t.kind() == TokenKind::Literal) out.push_literal(in->text(t), span);
        if (t.kind() == TokenKind::Punct) out.push_punct(t.punct_char(), t.spacing(), span);
      }
    }
    String from_count, from_leaves;
    ASSERT_TRUE(encode_answer(out, *in, c.spans, from_count).ok());
    ASSERT_TRUE(encode_answer(out, *in, leaves, from_leaves).ok());
    EXPECT_EQ(to_std(from_leaves), to_std(from_count)) << c.spans;
  }
}

TEST(Wire, RoundTripPreservesEveryToken) {
  const char* sources[] = {
      "",
      "struct S;",
      "#[derive(Add)] pub struct P<'a, T: ?Sized + 'a, const N: usize = 3> where T: Copy "
      "{ x: &'a T, y: [u8; N], z: (i32, r#type) }",
      "enum E { A = 1 << 2, B = f::<u8, 3>(), C(#[x] u8), D { s: \"str\\\"\" } }",
      "/// doc \"quoted\"\n//! inner\nx => y -> z ::a..=b",
      "'é' 'a b'x' br#\"raw\"# c\"c\" 1.5e-3f64 0xffu8 é_ident",
      "{{[[(())]]}} {}",
  };
  for (const char* src : sources) {
    Outcome<Lexed> lexed = lex(src);
    ASSERT_TRUE(lexed.ok()) << src << ": " << message_of(lexed);
    std::string bytes;
    EXPECT_TRUE(encode_wire(lexed->tokens, bytes).ok());
    EXPECT_EQ(wire_size(lexed->tokens), bytes.size()) << src;  // the size written is known before
    Outcome<TokenStream> back = decode_wire(bytes, span_count(lexed->tokens));
    ASSERT_TRUE(back.ok()) << src << ": " << message_of(back);
    EXPECT_EQ((*back), lexed->tokens) << src;
    EXPECT_EQ(print((*back)), print(lexed->tokens));
    std::string again;
    EXPECT_TRUE(encode_wire((*back), again).ok());
    EXPECT_EQ(again, bytes) << src;
  }
}

TEST(Wire, RoundTripKeepsCallSiteSpansRawFlagsAndInvisibleGroups) {
  TokenStream ts;
  ts.push_ident("match", kCallSite, true);
  TokenIndex g = ts.open(Delimiter::None, SpanId(2));
  ts.push_punct('\'', Spacing::Joint, kCallSite);
  ts.push_ident("a", SpanId(1));
  ts.push_literal("1u8", SpanId(0));
  ts.close(g);
  std::string bytes;
  EXPECT_TRUE(encode_wire(ts, bytes).ok());
  EXPECT_EQ(bytes, ident_rec("match", kWireCallSite, 1) + group_rec(3, 2) +
                       punct_rec('\'', 1, kWireCallSite) + ident_rec("a", 1) +
                       literal_rec("1u8", 0) + kEnd);
  Outcome<TokenStream> back = decode_wire(bytes, 3);
  ASSERT_TRUE(back.ok()) << message_of(back);
  EXPECT_EQ((*back), ts);
  EXPECT_TRUE((*back)[0].raw());
  EXPECT_TRUE((*back)[1].is_group(Delimiter::None));
  EXPECT_EQ((*back)[5].span(), SpanId(2));
}

TEST(Wire, DecodesDeepNestingWithoutRecursion) {
  constexpr size_t kDepth = 100000;
  std::string bytes;
  for (size_t i = 0; i < kDepth; ++i) bytes += group_rec(uint8_t(i % 4), kWireCallSite);
  bytes += ident_rec("x", kWireCallSite);
  for (size_t i = 0; i < kDepth; ++i) bytes += kEnd;
  Outcome<TokenStream> r = decode_wire(bytes, 0);
  ASSERT_TRUE(r.ok()) << message_of(r);
  ASSERT_EQ((*r).size(), kDepth * 2 + 1);
  EXPECT_EQ((*r)[0].close_index(), kDepth * 2);
  EXPECT_EQ((*r)[kDepth * 2].open_index(), 0u);
  std::string again;
  EXPECT_TRUE(encode_wire((*r), again).ok());
  EXPECT_EQ(again, bytes);
}

TEST(Wire, RefusesEveryTruncatedRecord) {
  const std::string records[] = {
      ident_rec("name", 1),   ident_rec("r", 1, 1),
      punct_rec('+', 1, 1),   literal_rec("\"text\"", 1),
      group_rec(0, 1) + kEnd, shortened_rec("\"text", kLongLiteral + 1, 0),
  };
  for (const std::string& rec : records) {
    ASSERT_TRUE(decode_wire(rec, 2).ok()) << "the whole record must decode";
    for (size_t cut = 1; cut < rec.size(); ++cut) {
      Outcome<TokenStream> r = decode_wire(rec.substr(0, cut), 2);
      EXPECT_FALSE(r.ok()) << "record '" << rec[0] << "' cut at " << cut;
    }
  }
  // A length that runs past the end of the buffer, even by a lot.
  std::string huge = "i" + std::string(1, '\0') + u32le(0) + u32le(0xFFFFFFFFu) + "abc";
  EXPECT_FALSE(decode_wire(huge, 1).ok());
  std::string long_literal = "l" + u32le(0) + u32le(4) + "abc";
  EXPECT_FALSE(decode_wire(long_literal, 1).ok());
}

// A long literal arrives as its first characters, marked shortened, in
// the tree and with the span id it had; every other token as encode_wire
// sends it. Texts are lexed, so that the span ids number the trees.
TEST(Wire, LongLiteralsArriveAsTheirFirstCharacters) {
  struct Case {
    std::string text;
    std::string prefix;  // "" when the literal goes whole
  };
  const std::string e_acute = "\xC3\xA9";
  const Case cases[] = {
      {"1" + std::string(kLongLiteral, '_') + "0", "1" + std::string(63, '_')},
      // A character that straddles the 64th byte is left out whole.
      {"\"" + std::string(62, 'a') + e_acute + std::string(kLongLiteral, 'c') + "\"",
       "\"" + std::string(62, 'a')},
      {"\"" + std::string(61, 'a') + e_acute + std::string(kLongLiteral, 'c') + "\"",
       "\"" + std::string(61, 'a') + e_acute},
      {"\"" + std::string(kLongLiteral - 2, 'b') + "\"", ""},
      {"7", ""},
  };
  std::string src = "/**" + std::string(kLongLiteral, 'x') + "*/ struct S where A<";
  for (const Case& c : cases) src += c.text + ", ";
  src += "> : B { a: u8 }";
  Outcome<Lexed> lexed = lex(src);
  ASSERT_TRUE(lexed.ok()) << message_of(lexed);
  const TokenStream& full = lexed->tokens;
  String wire;
  ASSERT_TRUE(encode_input(full, wire).ok());
  const uint32_t spans = span_count(full);
  Vec<uint32_t> leaves(nullptr);
  Outcome<TokenStream> in = decode_input(wire.view(), spans, nullptr, leaves);
  ASSERT_TRUE(in.ok()) << message_of(in);
  // The tests' decoder sees the same.
  Outcome<TokenStream> plain = decode_wire(wire.view(), spans);
  ASSERT_TRUE(plain.ok()) << message_of(plain);
  EXPECT_EQ(*plain, *in);
  ASSERT_EQ(in->size(), full.size());
  std::vector<std::string> prefixes;
  for (size_t i = 0; i < full.size(); ++i) {
    const Token& t = (*in)[i];
    if (t.kind() == TokenKind::Literal && t.shortened()) {
      EXPECT_EQ(t.span(), full[i].span()) << i;
      prefixes.push_back(to_std(in->text(t)));
      continue;
    }
    EXPECT_TRUE(t.same_head(full[i])) << i;
    if (t.kind() == TokenKind::Literal || t.is_ident()) EXPECT_EQ(in->text(t), full.text(i)) << i;
  }
  std::vector<std::string> expected = {"\"" + std::string(63, 'x')};  // the doc comment's
  for (const Case& c : cases)
    if (!c.prefix.empty()) expected.push_back(c.prefix);
  EXPECT_EQ(prefixes, expected);
  // A shortened literal is not the literal, though it has its span.
  EXPECT_NE(*in, full);
  // Its text is the caller's, so no plain record can be made of it.
  std::string again;
  EXPECT_EQ(message_of(encode_wire(*in, again)), "a shortened literal has no text to encode");
  EXPECT_TRUE(again.empty());
}

// An 'L' record is the Rust layer's: what is wrong with one is an internal
// failure that names its byte. Its span id must name it for the answer's
// copy: its tree's number, no earlier leaf's.
TEST(Wire, RefusesMalformedShortenedLiterals) {
  const std::string ok = shortened_rec("\"abc", kLongLiteral + 1, 1);
  const std::string hash = punct_rec('#', 0, 0);
  struct Case {
    std::string bytes;
    size_t at;
    const char* what;
  } cases[] = {
      {hash + shortened_rec("\"abc", kLongLiteral + 1, 0), 7,
       "shortened literal whose span id is not its tree's number"},
      {hash + shortened_rec("\"abc", kLongLiteral + 1, 2), 7,
       "shortened literal whose span id is not its tree's number"},
      {punct_rec('#', 0, 1) + ok, 7, "shortened literal whose span id an earlier leaf has"},
      {hash + shortened_rec("\"abc", kLongLiteral + 1, 3), 7, "span id out of range"},
      {hash + shortened_rec("\"abc", kLongLiteral + 1, kWireCallSite), 7, "span id out of range"},
      {hash + shortened_rec("\"abc", kLongLiteral, 1), 7,
       "shortened literal no longer than an 'l' record's"},
      {hash + shortened_rec("", kLongLiteral + 1, 1), 7,
       "shortened literal's prefix length out of range"},
      {hash + shortened_rec(std::string(kLiteralPrefix + 1, 'a'), kLongLiteral + 1, 1), 7,
       "shortened literal's prefix length out of range"},
      {hash + shortened_rec("\"\xC3", kLongLiteral + 1, 1), 7, "literal text is not UTF-8"},
      {hash + shortened_rec("\"\xFF", 0xFFFFFFFFu, 1), 7, "literal text is not UTF-8"},
      {hash + ok.substr(0, 9), 7, "truncated shortened literal"},
      {hash + ok.substr(0, ok.size() - 1), 7, "truncated shortened literal"},
  };
  ASSERT_TRUE(decode_wire(hash + ok, 3).ok());
  for (const Case& c : cases) {
    const std::string expected =
        "malformed token buffer at byte " + std::to_string(c.at) + ": " + c.what;
    EXPECT_EQ(message_of(decode_wire(c.bytes, 3)), expected);
    Vec<uint32_t> leaves(nullptr);
    Outcome<TokenStream> r = decode_input(from_std(c.bytes), 3, nullptr, leaves);
    EXPECT_EQ(message_of(r), expected);
    if (!r.ok()) EXPECT_EQ(r.failure().kind, FailureKind::Internal) << c.what;
  }
  // No answer holds one: the engine answers a shortened literal with a copy.
  Outcome<TokenStream> in = decode_wire(hash + ok, 3);
  ASSERT_TRUE(in.ok());
  EXPECT_EQ(message_of(decode_answer(from_std(u32le(1) + ok), *in, 3)),
            "malformed token buffer at byte 4: unknown tag");
}

// The answer names a shortened literal by a copy of the input's leaf,
// however often the expansion holds it, and never by a repeat: the text it
// holds is not the literal's. One that is no copy of the input's leaf (at
// the call site, or of a span whose leaf differs) is an engine fault.
TEST(Wire, AnswersCopyShortenedLiterals) {
  const std::string bytes = punct_rec('#', 0, 0) + shortened_rec("\"abc", kLongLiteral + 1, 1) +
                            shortened_rec("\"abc", kLongLiteral + 9, 2);
  Vec<uint32_t> leaves(nullptr);
  Outcome<TokenStream> in = decode_input(from_std(bytes), 3, nullptr, leaves);
  ASSERT_TRUE(in.ok()) << message_of(in);
  TokenStream out;
  for (int round = 0; round < 2; ++round) {
    out.append(*in, 1, 3);
    out.push_literal("\"abc", SpanId(1));  // the same span and text, not shortened
  }
  String answer;
  ASSERT_TRUE(encode_answer(out, *in, leaves, answer).ok());
  const std::string literal = literal_rec("\"abc", 1);
  EXPECT_EQ(to_std(answer.view()), u32le(6) + "c" + u32le(1) + "c" + u32le(2) + literal + "c" +
                                       u32le(1) + "c" + u32le(2) + "R" + u32le(0));
  Outcome<TokenStream> back = decode_answer(answer.view(), *in, 3);
  ASSERT_TRUE(back.ok()) << message_of(back);
  EXPECT_EQ(*back, out);

  TokenStream at_call_site, other_span;
  at_call_site.push_literal("\"abc", kCallSite, /*shortened=*/true);
  other_span.append(*in, 2, 3);
  other_span.push_literal("\"abd", SpanId(1), /*shortened=*/true);
  for (const TokenStream* wrong : {&at_call_site, &other_span}) {
    String failed("kept");
    Outcome<Done> r = encode_answer(*wrong, *in, leaves, failed);
    EXPECT_EQ(message_of(r), "a shortened literal in the expansion is no copy of the input's");
    EXPECT_EQ(to_std(failed.view()), "kept");
  }
}

TEST(Wire, RefusesMalformedBuffers) {
  const std::string ok_ident = ident_rec("a", 0);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"unknown tag", "x"},
      {"zero tag", std::string(1, '\0')},
      {"unknown tag after a good record", ok_ident + "G"},
      {"unknown delimiter 4", group_rec(4) + kEnd},
      {"unknown delimiter 255", group_rec(255) + kEnd},
      {"end without group", kEnd},
      {"end after balanced groups", group_rec(0) + kEnd + kEnd},
      {"unclosed group", group_rec(1) + ok_ident},
      {"unclosed inner group", group_rec(1) + group_rec(2) + kEnd},
      {"identifier span at span_count", ident_rec("a", 3)},
      {"punct span past span_count", punct_rec('+', 0, 1000)},
      {"literal span at span_count", literal_rec("1", 3)},
      {"group span at span_count", group_rec(0, 3) + kEnd},
      {"span just below the call-site id", ident_rec("a", 0xFFFFFFFEu)},
      {"identifier flags 2", ident_rec("a", 0, 2)},
      {"identifier invalid UTF-8", ident_rec("a\xff")},
      {"identifier overlong UTF-8", ident_rec("\xC0\x80")},
      {"identifier surrogate", ident_rec("\xED\xA0\x80")},
      {"identifier cut UTF-8", ident_rec("\xC3")},
      {"literal invalid UTF-8", literal_rec("\"\xff\"")},
      {"literal cut UTF-8", literal_rec("\"\xE2\x82\"")},
      {"empty literal", literal_rec("")},
      {"empty identifier", ident_rec("")},
      {"identifier with a leading digit", ident_rec("1a")},
      {"identifier with a dash", ident_rec("a-b")},
      {"identifier with a space", ident_rec("a b")},
      {"identifier with a quote", ident_rec("'a")},
      {"raw self", ident_rec("self", 0, 1)},
      {"raw crate", ident_rec("crate", 0, 1)},
      {"raw underscore", ident_rec("_", 0, 1)},
      {"punct letter", punct_rec('a')},
      {"punct open paren", punct_rec('(')},
      {"punct nul", punct_rec('\0')},
      {"punct space", punct_rec(' ')},
      {"punct double quote", punct_rec('"')},
      {"punct non-ASCII byte", punct_rec('\xC3')},
      {"spacing 2", punct_rec('+', 2)},
      {"spacing 255", punct_rec('+', 255)},
  };
  for (const Case& c : cases) {
    Outcome<TokenStream> r = decode_wire(c.bytes, 3);
    EXPECT_FALSE(r.ok()) << c.what;
    EXPECT_FALSE(message_of(r).empty()) << c.what;
  }
}

TEST(Wire, AcceptsTheEdgesOfTheFormat) {
  struct Case {
    const char* what;
    std::string bytes;
    uint32_t span_count;
  } cases[] = {
      {"empty buffer", "", 0},
      {"call-site spans with an empty span table",
       ident_rec("a", kWireCallSite) + punct_rec('+', 0, kWireCallSite) +
           literal_rec("1", kWireCallSite) + group_rec(0, kWireCallSite) + kEnd,
       0},
      {"highest valid span", ident_rec("a", 2), 3},
      {"non-ASCII identifier", ident_rec("é_ü"), 1},
      {"underscore identifier", ident_rec("_"), 1},
      {"every delimiter",
       group_rec(0) + kEnd + group_rec(1) + kEnd + group_rec(2) + kEnd + group_rec(3) + kEnd, 1},
      {"joint quote", punct_rec('\'', 1) + ident_rec("a"), 1},
  };
  for (const Case& c : cases) {
    Outcome<TokenStream> r = decode_wire(c.bytes, c.span_count);
    EXPECT_TRUE(r.ok()) << c.what << ": " << message_of(r);
    std::string again;
    EXPECT_TRUE(encode_wire((*r), again).ok());
    EXPECT_EQ(again, c.bytes) << c.what;
  }
}

TEST(Wire, PunctCharactersAreExactlyTheProcMacroSet) {
  const std::string allowed = "=<>!~+-*/%^&|@.,;:#$?'";
  for (int c = 0; c < 256; ++c) {
    bool expected = allowed.find(char(c)) != std::string::npos && c != 0;
    EXPECT_EQ(is_punct_char(char(c)), expected) << "char " << c;
    Outcome<TokenStream> r = decode_wire(punct_rec(char(c)), 1);
    EXPECT_EQ(r.ok(), expected) << "char " << c;
  }
}

}  // namespace
}  // namespace fieldops

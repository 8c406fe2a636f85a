// Input the engine must survive without crashing or hanging: partial code as
// an editor sends it while the user types, nesting far deeper than any
// recursion could go, buffers the decoder must refuse, and the inputs that
// fuzzing found. Everything goes through the C ABI, as the Rust layer calls it.
#include <gtest/gtest.h>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#endif
#if defined(__linux__)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#endif

#include <algorithm>
#include <string>
#include <vector>

#include "engine/fieldops.h"
#include "support/reply.h"
#include "syntax/parser.h"
#include "text/lexer.h"
#include "text/printer.h"
#include "tokens/wire.h"

namespace fieldops {
namespace {

Reply call(const std::string& derive, const std::string& wire, uint32_t span_count) {
  return call_engine(derive, wire, span_count);
}

uint32_t span_count(const TokenStream& ts) { return uint32_t(ts.size()); }

Reply call_tokens(const std::string& derive, const TokenStream& ts) {
  std::string wire;
  EXPECT_TRUE(encode_wire(ts, wire).ok());
  return call(derive, wire, span_count(ts));
}

TokenStream lexed(const std::string& src) {
  Outcome<Lexed> r = lex(src);
  EXPECT_TRUE(r.ok()) << src << ": " << message_of(r);
  return std::move(r->tokens);
}

std::vector<std::string> messages(const std::string& bytes) {
  std::vector<std::string> out;
  size_t i = 0;
  while (bytes.size() - i >= 4) {
    uint32_t n = uint32_t(uint8_t(bytes[i])) | uint32_t(uint8_t(bytes[i + 1])) << 8 |
                 uint32_t(uint8_t(bytes[i + 2])) << 16 | uint32_t(uint8_t(bytes[i + 3])) << 24;
    if (bytes.size() - i - 4 < n) break;
    out.push_back(bytes.substr(i + 4, n));
    i += 4 + size_t(n);
  }
  EXPECT_EQ(i, bytes.size()) << "parse-error buffer has trailing bytes";
  return out;
}

// The printed expansion, or a description of the failure.
std::string expansion_text(const Reply& r, uint32_t span_count) {
  if (r.status != FIELDOPS_OK) return "status " + std::to_string(r.status) + ": " + r.bytes;
  Outcome<TokenStream> out = decode_wire(r.bytes, span_count);
  if (!out.ok()) return "undecodable output: " + message_of(out);
  return print((*out));
}

// Copies entry i of `ts` to `out`, which has the groups in `open` open; the
// span is `span` unless that is kCallSite, then the token's own.
void copy_entry(TokenStream& out, std::vector<TokenIndex>& open, const TokenStream& ts, size_t i,
                SpanId span = kCallSite) {
  const Token& t = ts[i];
  if (span == kCallSite) span = t.span();
  switch (t.kind()) {
    case TokenKind::Ident:
      out.push_ident(ts.text(t), span, t.raw());
      break;
    case TokenKind::Punct:
      out.push_punct(t.punct_char(), t.spacing(), span);
      break;
    case TokenKind::Literal:
      out.push_literal(ts.text(t), span);
      break;
    case TokenKind::Open:
      open.push_back(out.open(t.delimiter(), span));
      break;
    case TokenKind::Close:
      out.close(open.back());
      open.pop_back();
      break;
  }
}

// The first tokens of `ts` up to entry `cut`, with every group still open
// there closed, as an editor's token trees look when the text stops at `cut`.
TokenStream truncated(const TokenStream& ts, size_t cut) {
  TokenStream out;
  std::vector<TokenIndex> open;
  for (size_t i = 0; i < cut; ++i) copy_entry(out, open, ts, i);
  while (!open.empty()) {
    out.close(open.back());
    open.pop_back();
  }
  return out;
}

// ---------------------------------------------------------------------------
// Partial code.

// What rust-analyzer hands a derive while the user is typing. The token
// trees are balanced (its parser closes what is open), everything else may
// be missing or left over. Each gives the parse error, for both families.
TEST(PartialCode, GivesTheParseErrorForEveryFamily) {
  struct Case {
    const char* src;
    const char* expected;  // part of the message: what the parser wanted
  } cases[] = {
      // Truncated items.
      {"", "`struct`, `enum` or `union`"},
      {"#[derive(Add)]", "`struct`, `enum` or `union`"},
      {"pub", "`struct`, `enum` or `union`"},
      {"pub(crate) struct", "the name of the type"},
      {"struct S { a: u8, b }", "`:` after a field name"},
      {"struct S { a: u8, pub }", "a field name"},
      {"struct S { #[doc = \"x\"] }", "a field name"},
      {"struct S(pub);", "a field type"},
      {"struct S(#[a]);", "a field type"},
      {"enum E { A(u8), B { x } }", "`:` after a field name"},
      {"enum E { A = }", "an expression after `=`"},
      {"struct S<T, const N> {}", "`:` and the type of a const parameter"},
      {"struct S<T = > {}", "a default after `=`"},
      {"struct S<const N: = 3> {}", "the type of a const parameter"},
      // A missing type after ":".
      {"struct S { a: }", "a field type"},
      {"struct S { a: , b: u8 }", "a field type"},
      {"struct S { a: u8, b: }", "a field type"},
      {"union U { a: }", "a field type"},
      {"enum E { A { x: } }", "a field type"},
      // Stray tokens.
      {"struct S { a: u8 } extra", "end of input after the type definition"},
      {"struct S { a: u8 };", "end of input after the type definition"},
      {"struct S { a: u8 } struct T { b: u8 }", "end of input after the type definition"},
      {"struct S { a: u8,, }", "a field name"},
      {"struct S { , }", "a field name"},
      {"struct S { a u8 }", "`:` after a field name"},
      {"struct S { 1: u8 }", "a field name"},
      {"struct S { a: u8; b: u8 }", "`,` after a field"},
      {"struct 1 {}", "the name of the type"},
      {"struct S<1> {}", "a generic parameter"},
      {"struct S<T,,> {}", "a generic parameter"},
      {"enum E { A B }", "`,` after a variant"},
      {"{ a: u8 }", "`struct`, `enum` or `union`"},
      {"# struct S {}", "`[` after `#` of an attribute"},
      // Unbalanced angle brackets.
      {"struct S<T { a: T }", "`,` or `>` after a generic parameter"},
      {"struct S<'a { a: &'a u8 }", "`,` or `>` after a generic parameter"},
      {"struct S> { a: u8 }", "`{`, `(`, `;` or `where`"},
      {"struct S<T: Iterator<Item = u8> { a: T }", "`,` or `>` after a generic parameter"},
      {"struct S { a: Vec<u8 }", "unclosed `<` in a field type"},
      {"struct S { a: Vec<u8>> }", "a field type"},
      {"struct S(Vec<Vec<u8>);", "unclosed `<` in a field type"},
      {"enum E { A(Option<u8) }", "unclosed `<` in a field type"},
      {"struct S<T> where T: Iterator<Item = u8 { a: T }", "unclosed `<` in the where clause"},
      {"struct S<T> where T: Copy> { a: T }", "a where predicate"},
      // A where clause cut off.
      {"struct S<T> where", "`{` or `;`"},
      {"struct S<T> where T:", "`{` or `;`"},
      {"struct S<T> where T: Copy + 'static,", "`{` or `;`"},
      {"struct S<T>(T) where T: Copy", "`;` after the fields of a tuple struct"},
      {"enum E<T> where T:", "`{` and the variants of the enum"},
      {"union U<T> where T: Copy", "`{` and the fields of the union"},
      // A missing field list.
      {"struct S", "`{`, `(`, `;` or `where`"},
      {"pub struct S<T>", "`{`, `(`, `;` or `where`"},
      {"struct S(u8)", "`;` after the fields of a tuple struct"},
      {"enum E", "`{` and the variants of the enum"},
      {"enum E<T>", "`{` and the variants of the enum"},
      {"union U", "`{` and the fields of the union"},
      {"union U(u8);", "`{` and the fields of the union"},
  };
  for (const Case& c : cases) {
    TokenStream ts = lexed(c.src);
    for (const char* derive : {"Add", "BitXorAssign"}) {
      Reply r = call_tokens(derive, ts);
      ASSERT_EQ(r.status, uint32_t(FIELDOPS_PARSE_ERROR))
          << derive << " on " << c.src << ": " << r.bytes;
      std::vector<std::string> m = messages(r.bytes);
      ASSERT_EQ(m.size(), 1u) << c.src;
      EXPECT_NE(m[0].find(c.expected), std::string::npos) << c.src << " -> " << m[0];
    }
  }
}

// Every prefix of valid items, cut after any token at any depth with the open
// groups closed. No cut crashes or fails with anything but the item's own
// refusal; a cut before the item's field list always is a parse error.
TEST(PartialCode, EveryTruncationIsAParseErrorOrAnExpansion) {
  struct Case {
    const char* src;
    const char* refusal;  // what AddAssign answers when the item parses, or null
  } cases[] = {
      {"#[repr(C)] pub(crate) struct S<'a: 'b, 'b, T: ?Sized + Fn(&'a u8) -> Vec<u8>, const N: "
       "usize = 3> "
       "where T: Iterator<Item = [u8; N]>, for<'x> &'x T: Copy { pub a: &'a T, b: [Vec<(u8, u16)>; "
       "N], }",
       nullptr},
      {"pub struct T<U = Box<dyn Fn() -> u8>>(pub(in crate::m) U, <U as Tr<u8>>::X) where U: Copy;",
       nullptr},
      {"enum E<T> { A = 1 << 2, B(T, Vec<T>) = f::<u8, u16>(), C { x: T, y: Option<T> }, D }",
       "Only structs can use derive(AddAssign)"},
  };
  for (const Case& c : cases) {
    TokenStream ts = lexed(c.src);
    // The field or variant list: the last top-level brace or parenthesis group.
    size_t body = ts.size();
    for (size_t i = 0; i < ts.size(); i = ts.next(i))
      if (ts[i].is_group(Delimiter::Brace) || ts[i].is_group(Delimiter::Parenthesis)) body = i;
    ASSERT_LT(body, ts.size()) << c.src;
    for (size_t cut = 0; cut <= ts.size(); ++cut) {
      if (cut < ts.size() && ts[cut].is_close()) continue;
      TokenStream part = truncated(ts, cut);
      for (const char* derive : {"Add", "AddAssign"}) {
        Reply r = call_tokens(derive, part);
        const bool refused = c.refusal && std::string(derive) == "AddAssign";
        if (r.status == FIELDOPS_PARSE_ERROR) {
          EXPECT_FALSE(messages(r.bytes).empty()) << cut;
        } else if (refused) {
          EXPECT_EQ(r.status, uint32_t(FIELDOPS_REFUSAL)) << c.src << " cut at " << cut;
          EXPECT_EQ(r.bytes, c.refusal) << c.src << " cut at " << cut;
        } else {
          ASSERT_EQ(r.status, uint32_t(FIELDOPS_OK))
              << derive << " on " << c.src << " cut at " << cut << ": " << r.bytes;
          EXPECT_TRUE(decode_wire(r.bytes, span_count(part)).ok()) << cut;
        }
        if (cut <= body)
          EXPECT_EQ(r.status, uint32_t(FIELDOPS_PARSE_ERROR)) << c.src << " cut at " << cut;
      }
    }
    Reply whole = call_tokens("Add", ts);
    EXPECT_EQ(whole.status, uint32_t(FIELDOPS_OK)) << c.src << ": " << whole.bytes;
  }
}

// A stray token inserted anywhere, at any depth, of a valid item: the answer
// is a parse error or an expansion that decodes, never anything else.
TEST(PartialCode, AStrayTokenAnywhereIsAParseErrorOrAnExpansion) {
  const TokenStream ts = lexed(
      "pub struct S<'a, T: Into<Vec<u8>> + 'a, const N: usize> where T: Copy "
      "{ pub(crate) a: &'a [T; N], b: fn(u8) -> Option<T> }");
  enum Stray { Semi, Lt, Gt, Comma, Hash, Colon, Ident, Literal, Parens, None, Count };
  size_t parse_errors = 0, expansions = 0;
  for (size_t at = 0; at <= ts.size(); ++at) {
    for (int s = 0; s < Count; ++s) {
      TokenStream out;
      std::vector<TokenIndex> open;
      for (size_t i = 0; i <= ts.size(); ++i) {
        if (i == at) {
          switch (Stray(s)) {
            case Semi:
              out.push_punct(';', Spacing::Alone, kCallSite);
              break;
            case Lt:
              out.push_punct('<', Spacing::Alone, kCallSite);
              break;
            case Gt:
              out.push_punct('>', Spacing::Alone, kCallSite);
              break;
            case Comma:
              out.push_punct(',', Spacing::Alone, kCallSite);
              break;
            case Hash:
              out.push_punct('#', Spacing::Alone, kCallSite);
              break;
            case Colon:
              out.push_punct(':', Spacing::Joint, kCallSite);
              break;
            case Ident:
              out.push_ident("stray", kCallSite);
              break;
            case Literal:
              out.push_literal("1", kCallSite);
              break;
            case Parens:
              out.close(out.open(Delimiter::Parenthesis, kCallSite));
              break;
            case None:
              out.close(out.open(Delimiter::None, kCallSite));
              break;
            case Count:
              break;
          }
        }
        if (i < ts.size()) copy_entry(out, open, ts, i);
      }
      Reply r = call_tokens(s % 2 ? "BitOr" : "SubAssign", out);
      if (r.status == FIELDOPS_PARSE_ERROR) {
        ++parse_errors;
        EXPECT_FALSE(messages(r.bytes).empty());
      } else {
        ASSERT_EQ(r.status, uint32_t(FIELDOPS_OK))
            << "stray " << s << " at " << at << ": " << r.bytes;
        ++expansions;
        EXPECT_TRUE(decode_wire(r.bytes, span_count(out)).ok());
      }
    }
  }
  // Most positions break the item, some (inside a type, a where clause) do not.
  EXPECT_GT(parse_errors, expansions);
  EXPECT_GT(expansions, 0u);
}

// ---------------------------------------------------------------------------
// Depth. Every walk is a loop over the flat token buffer, so nesting costs
// heap only: 100,000 levels go through the decoder, the parser, the
// expanders and the encoder, in the places the output copies and in those
// it skips.

constexpr size_t kDepth = 100000;

enum class Form { Parens, Brackets, Angles };

// Appends `((…u8…))`, `[[…[u8; 1]…; 1]; 1]` or `Vec<Vec<…u8…>>`, kDepth levels.
void push_deep(TokenStream& ts, Form form, uint32_t& span) {
  std::vector<TokenIndex> open;
  for (size_t i = 0; i < kDepth; ++i) {
    switch (form) {
      case Form::Parens:
        open.push_back(ts.open(Delimiter::Parenthesis, SpanId(span++)));
        break;
      case Form::Brackets:
        open.push_back(ts.open(Delimiter::Bracket, SpanId(span++)));
        break;
      case Form::Angles:
        ts.push_ident("Vec", SpanId(span++));
        ts.push_punct('<', Spacing::Alone, SpanId(span++));
        break;
    }
  }
  ts.push_ident("u8", SpanId(span++));
  for (size_t i = 0; i < kDepth; ++i) {
    switch (form) {
      case Form::Parens:
        ts.close(open[kDepth - 1 - i]);
        break;
      case Form::Brackets:
        ts.push_punct(';', Spacing::Alone, SpanId(span++));
        ts.push_literal("1", SpanId(span++));
        ts.close(open[kDepth - 1 - i]);
        break;
      case Form::Angles:
        ts.push_punct('>', i + 1 < kDepth ? Spacing::Joint : Spacing::Alone, SpanId(span++));
        break;
    }
  }
}

// Appends the tokens of `src` with fresh span ids.
void push_text(TokenStream& ts, const std::string& src, uint32_t& span) {
  TokenStream part = lexed(src);
  std::vector<TokenIndex> open;
  for (size_t i = 0; i < part.size(); ++i) {
    bool close = part[i].is_close();
    copy_entry(ts, open, part, i, close ? kCallSite : SpanId(span));
    if (!close) ++span;
  }
}

// `before DEEP after`, with DEEP nested kDepth levels; `after` closes the group
// `before` leaves open (written as `{` … `}` around the deep part).
TokenStream deep_item(const std::string& before, Form form, const std::string& after,
                      uint32_t& spans) {
  TokenStream ts;
  uint32_t span = 0;
  push_text(ts, before, span);
  TokenIndex g = ts.open(Delimiter::Brace, SpanId(span++));
  push_text(ts, "a:", span);
  push_deep(ts, form, span);
  push_text(ts, after, span);
  ts.close(g);
  spans = span;
  return ts;
}

// Deep field types, in structs and variants: the expansion is the same as
// for a shallow type, token for token.
TEST(Depth, OneHundredThousandLevelsInAFieldType) {
  const Form forms[] = {Form::Parens, Form::Brackets, Form::Angles};
  const char* names[] = {"parentheses", "brackets", "angle brackets"};
  struct Item {
    const char* before;  // up to the `{` of the fields
    const char* after;   // after the deep field, inside the braces
    const char* shallow;
    const char* derive;
  } items[] = {
      {"pub struct S<T: Copy> where T: Clone", ", b: T",
       "pub struct S<T: Copy> where T: Clone { a: u8, b: T }", "Add"},
      {"struct S", ", b: u16", "struct S { a: u8, b: u16 }", "BitXorAssign"},
  };
  for (size_t f = 0; f < 3; ++f) {
    for (const Item& item : items) {
      uint32_t spans = 0;
      TokenStream ts = deep_item(item.before, forms[f], item.after, spans);
      ASSERT_GE(ts.size(), kDepth);
      Reply r = call_tokens(item.derive, ts);
      Reply shallow = call_tokens(item.derive, lexed(item.shallow));
      ASSERT_EQ(r.status, uint32_t(FIELDOPS_OK)) << names[f] << ": " << r.bytes;
      EXPECT_EQ(expansion_text(r, spans), expansion_text(shallow, 1000)) << names[f];
    }
  }
}

// Where the output copies the deep part (bounds, where clauses), it comes
// back whole, 100,000 levels deep.
TEST(Depth, OneHundredThousandLevelsCopiedIntoTheImpl) {
  const Form forms[] = {Form::Parens, Form::Brackets, Form::Angles};
  for (Form form : forms) {
    for (bool in_where : {false, true}) {
      TokenStream ts;
      uint32_t span = 0;
      push_text(ts, in_where ? "struct S<T>(T) where T: Into<" : "struct S<T: Into<", span);
      size_t deep_begin = ts.size();
      push_deep(ts, form, span);
      size_t deep_end = ts.size();
      push_text(ts, in_where ? ">;" : ">>(T);", span);
      Reply r = call_tokens("Sub", ts);
      ASSERT_EQ(r.status, uint32_t(FIELDOPS_OK)) << r.bytes;
      Outcome<TokenStream> out = decode_wire(r.bytes, span);
      ASSERT_TRUE(out.ok()) << message_of(out);
      TokenStream deep;
      deep.append(ts, deep_begin, deep_end);
      const std::string text = print((*out));
      const std::string deep_text = print(deep);
      // Once in the impl generics or the where clause; nowhere else.
      size_t at = text.find(deep_text);
      ASSERT_NE(at, std::string::npos);
      EXPECT_EQ(text.find(deep_text, at + 1), std::string::npos);
      EXPECT_EQ(text.rfind("impl < T", 0), 0u) << text.substr(0, 80);
      // The copy is as deep as the input: groups, or angle brackets.
      size_t max_depth = 0, depth = 0;
      for (const Token& t : (*out).tokens()) {
        bool opens = form == Form::Angles ? t.is_punct('<') : t.is_open();
        bool closes = form == Form::Angles ? t.is_punct('>') : t.is_close();
        if (opens) max_depth = std::max(max_depth, ++depth);
        if (closes) --depth;
      }
      EXPECT_GE(max_depth, kDepth);
    }
  }
}

// Deep groups the expanders skip: an attribute's body and a discriminant.
TEST(Depth, OneHundredThousandLevelsInAttributesAndDiscriminants) {
  for (bool attribute : {false, true}) {
    TokenStream ts;
    uint32_t span = 0;
    push_text(ts, "enum E", span);
    TokenIndex body = ts.open(Delimiter::Brace, SpanId(span++));
    if (attribute) {
      push_text(ts, "#", span);
      TokenIndex a = ts.open(Delimiter::Bracket, SpanId(span++));
      push_text(ts, "doc", span);
      push_deep(ts, Form::Parens, span);
      ts.close(a);
      push_text(ts, "A(u8)", span);
    } else {
      push_text(ts, "A(u8) =", span);
      push_deep(ts, Form::Parens, span);
    }
    push_text(ts, ", B", span);
    ts.close(body);
    Reply r = call_tokens("BitAnd", ts);
    Reply shallow = call_tokens("BitAnd", lexed("enum E { A(u8), B }"));
    ASSERT_EQ(r.status, uint32_t(FIELDOPS_OK)) << r.bytes;
    EXPECT_EQ(expansion_text(r, span), expansion_text(shallow, 1000));
  }
}

#if defined(__unix__) || defined(__APPLE__)
// The engine's stack use does not grow with nesting: a 100,000-level
// expansion (deep in a field type, copied deep into the where clause) runs
// on a thread with 256 KiB of stack, where a walk that recursed once per
// level would overflow a hundred times over.
TEST(Depth, TheEngineRunsDeepInputOnASmallStack) {
  TokenStream input;
  uint32_t span = 0;
  push_text(input, "struct S<T> where T: Into<", span);
  push_deep(input, Form::Angles, span);
  push_text(input, ">", span);
  TokenIndex body = input.open(Delimiter::Brace, SpanId(span++));
  push_text(input, "a:", span);
  push_deep(input, Form::Parens, span);
  input.close(body);

  struct Call {
    std::string wire;
    uint32_t spans;
    Reply reply;
  } c{{}, span, {}};
  EXPECT_TRUE(encode_wire(input, c.wire).ok());
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t thread;
  auto run = [](void* p) -> void* {
    auto* c = static_cast<Call*>(p);
    c->reply = call("BitAnd", c->wire, c->spans);
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &c), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(c.reply.status, uint32_t(FIELDOPS_OK)) << c.reply.bytes;
  Outcome<TokenStream> out = decode_wire(c.reply.bytes, c.spans);
  ASSERT_TRUE(out.ok()) << message_of(out);
  EXPECT_GT((*out).size(), 2 * kDepth);  // the where clause came back whole
}
#endif

// ---------------------------------------------------------------------------
// A call needs address space in proportion to its input: a 10 MB doc
// literal expands in a child process limited (RLIMIT_AS) to what it holds
// already and four times the input (and 16 MiB), far under 640 MiB; an
// engine that reserved ahead of the input or doubled its chunks past it
// would run out and abort. (Address sanitizers reserve terabytes of shadow:
// no limit fits them.)
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define FIELDOPS_ADDRESS_SPACE_LIMITS 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#undef FIELDOPS_ADDRESS_SPACE_LIMITS
#endif
#endif

#if defined(FIELDOPS_ADDRESS_SPACE_LIMITS)
// The process's address space now (VmSize), in bytes.
size_t address_space() {
  std::ifstream status("/proc/self/status");
  std::string key;
  size_t kib = 0;
  while (status >> key) {
    if (key == "VmSize:" && status >> kib) break;
  }
  return kib * 1024;
}

TEST(Memory, ATenMegabyteDocLiteralExpandsInAFewTimesItsSize) {
  TokenStream input;
  uint32_t span = 0;
  input.push_punct('#', Spacing::Alone, SpanId(span++));
  TokenIndex attr = input.open(Delimiter::Bracket, SpanId(span++));
  push_text(input, "doc =", span);
  const std::string doc = "\"" + std::string(10 << 20, 'x') + "\"";
  input.push_literal(from_std(doc), SpanId(span++));
  input.close(attr);
  push_text(input, "struct S", span);
  TokenIndex body = input.open(Delimiter::Brace, SpanId(span++));
  push_text(input, "a: u8", span);
  input.close(body);
  std::string wire;
  ASSERT_TRUE(encode_wire(input, wire).ok());

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const size_t limit = address_space() + 4 * wire.size() + (size_t(16) << 20);
    const rlimit r{rlim_t(limit), rlim_t(limit)};
    if (limit > (size_t(640) << 20) || setrlimit(RLIMIT_AS, &r) != 0) _exit(2);
    FieldopsBuffer out{};
    const uint32_t status =
        fieldops_expand(reinterpret_cast<const uint8_t*>("Add"), 3,
                        reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), span, &out);
    fieldops_free(out);
    _exit(status == FIELDOPS_OK ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the call failed or aborted under the limit (wait status " << status << ")";
}
#endif

// ---------------------------------------------------------------------------
// Buffers the decoder refuses come back through the C ABI as an internal
// error that names the byte where the buffer went wrong.
TEST(WireThroughTheCAbi, RefusalsNameTheOffendingByte) {
  const std::string punct =
      std::string("p+\x00", 3) + std::string("\x00\x00\x00\x00", 4);  // 7 bytes
  struct Case {
    std::string bytes;
    uint32_t span_count;
    const char* message;
  } cases[] = {
      {"\x07", 1, "malformed token buffer at byte 0: unknown tag"},
      {punct + "q", 1, "malformed token buffer at byte 7: unknown tag"},
      {punct + std::string("p+\x00\x01\x00\x00\x00", 7), 1,
       "malformed token buffer at byte 7: span id out of range"},
      {punct + std::string("i\x00\x00\x00\x00\x00\x09\x00\x00\x00"
                           "ab",
                           12),
       1, "malformed token buffer at byte 7: truncated identifier"},
      {punct + std::string("l\x00\x00\x00\x00\x01\x00\x00\x00\xC3", 10), 1,
       "malformed token buffer at byte 7: literal text is not UTF-8"},
      {std::string("g\x01\x00\x00\x00\x00", 6) + punct, 1,
       "malformed token buffer at byte 13: unclosed group"},
      {punct + "e", 1, "malformed token buffer at byte 7: group end without a group"},
      // A long literal's record whose span id is not its tree's (tree 1).
      {punct + std::string("L\x00\x00\x00\x00\x01\x08\x00\x00\x01\"", 11), 2,
       "malformed token buffer at byte 7: shortened literal whose span id is not its tree's "
       "number"},
  };
  for (const Case& c : cases) {
    for (const char* derive : {"Add", "AddAssign"}) {
      Reply r = call(derive, c.bytes, c.span_count);
      EXPECT_EQ(r.status, uint32_t(FIELDOPS_INTERNAL_ERROR)) << c.message;
      EXPECT_EQ(r.bytes, c.message);
    }
  }
}

// ---------------------------------------------------------------------------
// Found by fuzzing (the seeds that found them stay in fuzz/corpus/).

// A cast's type takes generic arguments without a turbofish; its commas are
// not the end of the discriminant.
TEST(FoundByFuzzing, DiscriminantsKeepTheCommasOfTheirGenericArguments) {
  const char* expressions[] = {
      "x as Alias<u8, u16>",
      "x as *const Foo<A, B>",
      "x as &'a mut Foo<A, B>",
      "x as u8 as a::B<C, D>::E",
      "f::<u8, u16>(1, 2)",
      "<Vec<u8, A> as Tr<B, C>>::N",
      "X::<{ 1 + 2 }, 3>::Y",
      "(x as u8) < y",
      "1 < 2 && 3 > 2",
      "x as i32 > 0",
      "a < b",
      "x << 2 >> 1",
  };
  for (const char* e : expressions) {
    const std::string src = std::string("enum E { A = ") + e + ", B = 2, C }";
    Outcome<TypeDefinition> def = parse_type_definition(lexed(src));
    ASSERT_TRUE(def.ok()) << src << ": " << def.failure().message;
    const Vec<VariantDef>& v = def->body.variants;
    ASSERT_EQ(v.size(), 3u) << src;
    TokenStream d;
    d.append(def->tokens, v[0].discriminant.begin, v[0].discriminant.end);
    EXPECT_EQ(print(d), print(lex(e, false)->tokens)) << src;
    EXPECT_EQ(v[1].name.text, "B") << src;
  }
}

// A macro in type position may be called with braces inside a where clause;
// its braces are not the item's body.
TEST(FoundByFuzzing, BracedMacroInAWhereClauseIsNotTheBody) {
  struct Case {
    const char* src;
    const char* where;
  } cases[] = {
      {"struct S<T> where m! { x y }: Copy, T: Fn() -> ! { a: T }",
       "where m! { x y }: Copy, T: Fn() -> !"},
      {"enum S<T> where T: Tr<m! { x }>, a::m! {}: Copy { A { a: T } }",
       "where T: Tr<m! { x }>, a::m! {}: Copy"},
      {"union S<T> where m! { x y }: Copy { a: T }", "where m! { x y }: Copy"},
      // A never type right before the body is no macro's name.
      {"struct S<T> where T: Fn() -> &mut ! { a: T }", "where T: Fn() -> &mut !"},
      {"struct S<T> where T: Fn() -> *const ! { a: T }", "where T: Fn() -> *const !"},
      {"struct S<'a, T> where T: Fn() -> &'a ! { a: T }", "where T: Fn() -> &'a !"},
      {"struct S<T> where T: Fn() -> r#mut! { x } { a: T }", "where T: Fn() -> r#mut! { x }"},
  };
  for (const Case& c : cases) {
    Outcome<TypeDefinition> def = parse_type_definition(lexed(c.src));
    ASSERT_TRUE(def.ok()) << c.src << ": " << def.failure().message;
    const FieldList& fields =
        def->body.kind == BodyKind::Enum ? def->body.variants[0].fields : def->body.fields;
    ASSERT_EQ(fields.fields.size(), 1u) << c.src;
    EXPECT_EQ(fields.fields[0].name->text, "a") << c.src;
    TokenStream where;
    where.append(def->tokens, def->generics.where_clause.begin, def->generics.where_clause.end);
    EXPECT_EQ(print(where), print(lex(c.where, false)->tokens)) << c.src;
  }
}

// U+FEFF is a byte order mark at the very start of a file, and no identifier
// character anywhere else (printing an identifier holding it, then lexing the
// text, dropped it).
TEST(FoundByFuzzing, AByteOrderMarkOnlyAtTheStart) {
  Outcome<Lexed> start = lex("\xEF\xBB\xBFstruct S;");
  ASSERT_TRUE(start.ok()) << message_of(start);
  EXPECT_EQ(print(start->tokens), "struct S ;");
  const char* inside[] = {
      "\xEF\xBB\xBF\xEF\xBB\xBF"
      "e",
      "struct \xEF\xBB\xBFS;", "struct S\xEF\xBB\xBF;"};
  for (const char* src : inside) {
    Outcome<Lexed> r = lex(src);
    EXPECT_FALSE(r.ok()) << src;
    EXPECT_NE(message_of(r).find("unknown start of token `\\u{feff}`"), std::string::npos)
        << message_of(r);
  }
}

// After CRLF is read as LF, a carriage return left inside a string or a doc
// comment is refused, as rustc refuses it (the printed text of such a token
// lexed back differently).
TEST(FoundByFuzzing, ABareCarriageReturnInAStringOrDocCommentIsRefused) {
  struct Case {
    const char* src;
    const char* error;
  } refused[] = {
      {"m!(\"a\rb\")", "bare CR not allowed in string"},
      {"m!(b\"\r\r\n\")", "bare CR not allowed in string"},
      {"m!(r#\"a\rb\"#)", "bare CR not allowed in raw string"},
      {"/// a\rb\nstruct S;", "bare CR not allowed in doc-comment"},
      {"/** a\rb */ struct S;", "bare CR not allowed in block doc-comment"},
  };
  for (const Case& c : refused) {
    Outcome<Lexed> r = lex(c.src);
    EXPECT_FALSE(r.ok()) << c.src;
    EXPECT_NE(message_of(r).find(c.error), std::string::npos) << message_of(r);
  }
  // CRLF inside a string is a line end; in a plain comment a CR is fine.
  Outcome<Lexed> crlf = lex("m!(\"a\r\nb\") // c\r\r\n");
  ASSERT_TRUE(crlf.ok()) << message_of(crlf);
  EXPECT_EQ(print(crlf->tokens), "m ! (\"a\nb\")");
}

}  // namespace
}  // namespace fieldops

#include "fuzz_support.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "base/chars.h"
#include "engine/fieldops.h"
#include "text/lexer.h"
#include "text/printer.h"
#include "tokens/wire.h"

namespace fieldops::fuzz {

void copy_token(TokenStream& out, const TokenStream& in, size_t i, std::vector<TokenIndex>& open,
                const Delimiter* delimiter) {
  const Token& t = in[i];
  switch (t.kind()) {
    case TokenKind::Ident:
      out.push_ident(in.text(t), t.span(), t.raw());
      break;
    case TokenKind::Punct:
      out.push_punct(t.punct_char(), t.spacing(), t.span());
      break;
    case TokenKind::Literal:
      out.push_literal(in.text(t), t.span());
      break;
    case TokenKind::Open:
      open.push_back(out.open(delimiter ? *delimiter : t.delimiter(), t.span()));
      break;
    case TokenKind::Close:
      out.close(open.back());
      open.pop_back();
      break;
  }
}

void fail(const char* property, const std::string& detail) {
  std::fprintf(stderr, "fuzz property broken: %s\n%s\n", property, detail.c_str());
  std::abort();
}

const std::vector<std::string_view>& derive_names() {
  static const std::vector<std::string_view> names = {
#define FIELDOPS_DERIVE(name, family) #name,
#include "engine/derives.def"
  };
  return names;
}

bool is_assign_derive(std::string_view derive) {
  constexpr std::string_view kSuffix = "Assign";
  return derive.size() > kSuffix.size() && derive.substr(derive.size() - kSuffix.size()) == kSuffix;
}

Reply expand(std::string_view derive, std::string_view wire, uint32_t span_count) {
  FieldopsBuffer out{};
  uint32_t status =
      fieldops_expand(reinterpret_cast<const uint8_t*>(derive.data()), derive.size(),
                      reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), span_count, &out);
  FIELDOPS_FUZZ_CHECK(out.len == 0 || out.ptr != nullptr, "a non-empty reply without a buffer");
  Reply r{status, std::string(reinterpret_cast<const char*>(out.ptr), out.len)};
  fieldops_free(out);
  if (status == FIELDOPS_OK) {
    std::string plain = plain_answer(r.bytes, wire, span_count);
    FIELDOPS_FUZZ_CHECK(!plain.empty(), "the engine's answer does not decode");
    r.bytes = std::move(plain);
  }
  return r;
}

std::string describe(const Reply& reply) {
  switch (reply.status) {
    case FIELDOPS_OK:
      return "an expansion of " + std::to_string(reply.bytes.size()) + " bytes";
    case FIELDOPS_REFUSAL:
      return "refusal: " + reply.bytes;
    case FIELDOPS_INTERNAL_ERROR:
      return "internal error: " + reply.bytes;
    case FIELDOPS_PARSE_ERROR: {
      std::string out = "parse error:";
      size_t i = 0;
      while (reply.bytes.size() - i >= 4) {
        uint32_t n = uint32_t(uint8_t(reply.bytes[i])) |
                     uint32_t(uint8_t(reply.bytes[i + 1])) << 8 |
                     uint32_t(uint8_t(reply.bytes[i + 2])) << 16 |
                     uint32_t(uint8_t(reply.bytes[i + 3])) << 24;
        out += " \"" + reply.bytes.substr(i + 4, n) + "\"";
        if (reply.bytes.size() - i - 4 < n) break;
        i += 4 + size_t(n);
      }
      return out;
    }
    default:
      return "unknown status " + std::to_string(reply.status);
  }
}

std::vector<std::string> parse_error_messages(const std::string& bytes) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < bytes.size()) {
    FIELDOPS_FUZZ_CHECK(bytes.size() - i >= 4, "truncated parse-error length");
    uint32_t n = uint32_t(uint8_t(bytes[i])) | uint32_t(uint8_t(bytes[i + 1])) << 8 |
                 uint32_t(uint8_t(bytes[i + 2])) << 16 | uint32_t(uint8_t(bytes[i + 3])) << 24;
    i += 4;
    FIELDOPS_FUZZ_CHECK(bytes.size() - i >= n, "truncated parse-error message");
    std::string m = bytes.substr(i, n);
    FIELDOPS_FUZZ_CHECK(!m.empty() && is_utf8(from_std(m)),
                        "empty or non-UTF-8 parse-error message");
    out.push_back(std::move(m));
    i += n;
  }
  FIELDOPS_FUZZ_CHECK(!out.empty(), "a parse error without a message");
  return out;
}

bool is_documented_refusal(std::string_view derive, std::string_view message) {
  const std::string d(derive);
  if (message == "Unit structs cannot use derive(" + d + ")") return true;
  if (is_assign_derive(derive)) return message == "Only structs can use derive(" + d + ")";
  return message == "Only structs and enums can use derive(" + d + ")";
}

namespace {

// Whether rustc surely reads `text` as the same tokens on one line of their
// own: ASCII only (the engine takes any non-ASCII letter for an identifier's,
// rustc does not), no line break, nothing rustc would read as a comment, and
// every `'` a lifetime's, a character literal's or inside a string. What
// rustc cannot lex would end its reading of the whole file.
bool stays_on_its_line(const std::string& text) {
  if (text.find("//") != std::string::npos || text.find("/*") != std::string::npos) return false;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = text[i];
    if (c >= 0x80 || c == '\n' || c == '\r') return false;
    if (c == '"' && (i == 0 || text[i - 1] != '\\')) in_string = !in_string;
    if (c == '\'' && !in_string) {
      const unsigned char next = i + 1 < text.size() ? text[i + 1] : ' ';
      if (!(std::isalnum(next) || next == '_' || next == '\\')) return false;
    }
  }
  return true;
}

// The input and its expansion as `fieldops_impl_of! { INPUT` and, on the
// next line, `=> IMPL }`, when both stay on their lines.
void print_pair(std::string_view wire, uint32_t span_count, const std::string& impl) {
  Outcome<TokenStream> in = decode_wire(wire, span_count);
  FIELDOPS_FUZZ_CHECK(in.ok(), "the input is no valid wire: " + message_of(in));
  const std::string input = print(*in);
  if (!stays_on_its_line(input) || !stays_on_its_line(impl)) return;
  const std::string pair = "fieldops_impl_of! { " + input + "\n=> " + impl + " }\n";
  std::fwrite(pair.data(), 1, pair.size(), stdout);
}

}  // namespace

TokenStream check_expansion(std::string_view derive, std::string_view wire, const Reply& reply,
                            uint32_t span_count, bool through_text) {
  FIELDOPS_FUZZ_CHECK(reply.status == FIELDOPS_OK, "expansion failed: " + describe(reply));
  Outcome<TokenStream> out = decode_wire(reply.bytes, span_count);
  FIELDOPS_FUZZ_CHECK(out.ok(), "the engine's output is no valid wire: " + message_of(out));
  std::string text = print((*out));
  const TokenStream* checked = &(*out);
  Outcome<Lexed> back = Lexed{};
  // A literal may hold CR LF in the whitespace after a line continuation;
  // lexing the text again would read that as LF, so such text is not lexed.
  if (through_text && text.find("\r\n") == std::string::npos) {
    back = lex(text, false);
    FIELDOPS_FUZZ_CHECK(back.ok(),
                        "the printed output does not lex: " + message_of(back) + "\n" + text);
    std::string diff = compare_tokens((*out), back->tokens);
    FIELDOPS_FUZZ_CHECK(diff.empty(),
                        "lexing the printed output changes it: " + diff + "\n" + text);
    checked = &back->tokens;
  }
  std::string shape = check_impl_item(*checked);
  FIELDOPS_FUZZ_CHECK(shape.empty(),
                      std::string(derive) + " output is no impl item: " + shape + "\n" + text);
  if (std::getenv("FIELDOPS_FUZZ_PRINT_IMPLS")) std::printf("%s\n\n", text.c_str());
  if (std::getenv("FIELDOPS_FUZZ_PRINT_PAIRS")) print_pair(wire, span_count, text);
  return std::move(*out);
}

void check_answer(std::string_view derive, std::string_view wire, const Reply& reply,
                  uint32_t span_count, bool through_text) {
  switch (reply.status) {
    case FIELDOPS_OK:
      check_expansion(derive, wire, reply, span_count, through_text);
      break;
    case FIELDOPS_PARSE_ERROR:
      parse_error_messages(reply.bytes);
      break;
    case FIELDOPS_REFUSAL:
      FIELDOPS_FUZZ_CHECK(
          is_documented_refusal(derive, reply.bytes),
          std::string(derive) + " panicked with an undocumented message: " + reply.bytes);
      break;
    default:
      fail("a decodable input gets an expansion, a parse error or a refusal", describe(reply));
  }
}

namespace {

// The impl's shape is read from what the engine always writes (`impl`, the
// trait path `::core::ops::TRAIT`, `for`, the type's name, its parameter
// names, the body as the last tree) and never by scanning what it copied from
// the input: generics, bounds and where clauses are taken whole, between
// those anchors, so no rule of the parser's is repeated here.

// Token trees [begin, end) of one level.
class Walk {
 public:
  Walk(const TokenStream& ts, size_t begin, size_t end) : ts_(ts), pos_(begin), end_(end) {}
  bool done() const { return pos_ >= end_; }
  size_t pos() const { return pos_; }
  void seek(size_t pos) { pos_ = pos; }
  const Token& tok() const { return ts_[pos_]; }
  void bump() { pos_ = ts_.next(pos_); }
  bool punct(char c) const { return !done() && tok().is_punct(c); }
  bool ident(std::string_view s) const { return !done() && ts_.is_ident(pos_, from_std(s)); }
  bool any_ident() const { return !done() && tok().is_ident(); }
  bool group(Delimiter d) const { return !done() && tok().is_group(d); }
  // `::` as a joint ':' and a ':'.
  bool path_sep() const {
    return punct(':') && tok().joint() && pos_ + 1 < end_ && ts_[pos_ + 1].is_punct(':');
  }
  bool lifetime() const {
    return punct('\'') && tok().joint() && pos_ + 1 < end_ && ts_[pos_ + 1].is_ident();
  }
  // At `:: core :: ops :: NAME for`, as the engine writes the trait: the
  // position of NAME, else 0.
  size_t trait_path() const {
    static const char* const kPath[] = {"core", "ops"};
    Walk w = *this;
    auto sep = [&w] {
      if (!w.path_sep()) return false;
      w.bump();
      w.bump();
      return true;
    };
    for (const char* segment : kPath) {
      if (!sep() || !w.ident(segment)) return 0;
      w.bump();
    }
    if (!sep() || !w.any_ident()) return 0;
    const size_t name = w.pos();
    w.bump();
    return w.ident("for") ? name : 0;
  }
  // Skips to the first `c` of this level, or to the end.
  void skip_to(char c) {
    while (!done() && !punct(c)) bump();
  }

 private:
  const TokenStream& ts_;
  size_t pos_;
  size_t end_;
};

std::string describe(const TokenStream& ts, const Walk& w) {
  if (w.done()) return "end of input";
  const Token& t = w.tok();
  switch (t.kind()) {
    case TokenKind::Ident:
    case TokenKind::Literal:
      return "`" + to_std(ts.text(t)) + "` at token " + std::to_string(w.pos());
    case TokenKind::Punct:
      return std::string("`") + t.punct_char() + "` at token " + std::to_string(w.pos());
    default:
      return "a group at token " + std::to_string(w.pos());
  }
}

// The body's items; false with `why` set on the first that is neither form.
// The engine writes every type and expression in them.
bool impl_items(const TokenStream& ts, size_t open, ImplShape& shape, std::string& why) {
  Walk w(ts, open + 1, ts[open].close_index());
  while (!w.done()) {
    while (w.punct('#')) {
      w.bump();
      if (!w.group(Delimiter::Bracket)) return why = "an attribute without `[`", false;
      w.bump();
    }
    if (w.ident("type")) {
      w.bump();
      if (!w.any_ident()) return why = "an associated type without a name", false;
      w.bump();
      if (!w.punct('=')) return why = "an associated type without `=`", false;
      w.bump();
      size_t begin = w.pos();
      w.skip_to(';');
      if (w.pos() == begin || w.done())
        return why = "an associated type without a type or `;`", false;
      w.bump();
      ++shape.types;
      continue;
    }
    if (!w.ident("fn"))
      return why = "expected `type` or `fn` in the body, found " + describe(ts, w), false;
    w.bump();
    if (!w.any_ident()) return why = "a fn without a name", false;
    w.bump();
    if (!w.group(Delimiter::Parenthesis)) return why = "a fn without parameters", false;
    w.bump();
    if (w.punct('-') && w.tok().joint()) {
      w.bump();
      if (!w.punct('>')) return why = "`-` without `>` after the parameters", false;
      w.bump();
      size_t begin = w.pos();
      while (!w.done() && !w.group(Delimiter::Brace)) w.bump();
      if (w.pos() == begin) return why = "`->` without a return type", false;
    }
    if (!w.group(Delimiter::Brace)) return why = "a fn without a body", false;
    w.bump();
    ++shape.fns;
  }
  return true;
}

// From just after `for`: the type's name, its parameter names, then `where`
// and whatever stands before the body, or the body.
std::string self_type(const TokenStream& ts, Walk& w, size_t body, ImplShape& shape) {
  auto expected = [&](const std::string& what) {
    return "expected " + what + ", found " + describe(ts, w);
  };
  if (!w.any_ident()) return expected("the name of the type");
  shape.self_name = (w.tok().raw() ? "r#" : "") + to_std(ts.text(w.pos()));
  w.bump();
  if (w.punct('<')) {
    w.bump();
    while (!w.punct('>')) {
      if (w.lifetime()) {
        w.bump();
        w.bump();
      } else if (w.any_ident() || w.group(Delimiter::None)) {  // a name, or a `$lt` capture
        w.bump();
      } else {
        return expected("a parameter name in the type's generics");
      }
      ++shape.type_generics;
      if (w.punct(',')) {
        w.bump();
      } else if (!w.punct('>')) {
        return expected("`,` or `>` in the type's generics");
      }
    }
    w.bump();
  }
  if (w.ident("where")) {
    w.bump();
    if (w.pos() == body) return "a where clause without predicates";
    w.seek(body);
  }
  if (w.pos() != body) return expected("`where` or the body");
  return "";
}

}  // namespace

std::string check_impl_item(const TokenStream& ts, ImplShape* out) {
  Walk w(ts, 0, ts.size());
  auto expected = [&](const std::string& what) {
    return "expected " + what + ", found " + describe(ts, w);
  };
  if (!w.ident("impl")) return expected("`impl`");
  w.bump();
  const size_t generics = w.pos();
  // The body is the last tree.
  size_t body = generics;
  for (Walk b = w; !b.done(); b.bump()) body = b.pos();
  if (body == generics || !ts[body].is_group(Delimiter::Brace))
    return "the last tree is no `{` body";
  // The trait path: the first place after which the rest reads as an impl's.
  std::string why = "no `::core::ops::TRAIT for` found";
  ImplShape shape;
  for (; w.pos() < body; w.bump()) {
    const size_t name = w.trait_path();
    if (name == 0) continue;
    // The impl generics before it: none, or `<` … `>`.
    const size_t path = w.pos();
    if (path != generics && (!ts[generics].is_punct('<') || !ts[path - 1].is_punct('>'))) {
      why = "the impl generics are not enclosed in `<` … `>`";
      continue;
    }
    shape = ImplShape{};
    shape.trait_name = to_std(ts.text(name));
    Walk rest(ts, name + 2, ts.size());  // after `for`
    why = self_type(ts, rest, body, shape);
    if (why.empty()) break;
  }
  if (!why.empty()) return why;
  if (!impl_items(ts, body, shape, why)) return why;
  if (out) *out = shape;
  return "";
}

namespace {

bool is_invisible_delimiter(const Token& t) {
  return (t.is_open() || t.is_close()) && t.delimiter() == Delimiter::None;
}

// Tokens s of `a` and t of `b` are the same, `spacing_shows` saying whether
// a punctuation's spacing counts.
bool same_token(const TokenStream& a, const Token& s, const TokenStream& b, const Token& t,
                bool spacing_shows) {
  if (s.kind() != t.kind()) return false;
  switch (s.kind()) {
    case TokenKind::Punct:
      return s.punct_char() == t.punct_char() && (!spacing_shows || s.spacing() == t.spacing());
    case TokenKind::Ident:
      return s.raw() == t.raw() && a.text(s) == b.text(t);
    case TokenKind::Literal:
      return a.text(s) == b.text(t);
    case TokenKind::Open:
    case TokenKind::Close:
      return s.delimiter() == t.delimiter();
  }
  return false;
}

}  // namespace

std::string compare_tokens(const TokenStream& a, const TokenStream& b) {
  size_t i = 0, j = 0;
  auto skip_invisible = [](const TokenStream& ts, size_t& k) {
    while (k < ts.size() && is_invisible_delimiter(ts[k])) ++k;
  };
  while (true) {
    skip_invisible(a, i);
    skip_invisible(b, j);
    if (i == a.size() || j == b.size()) break;
    // Text shows a punctuation's spacing only before more punctuation (a
    // lifetime's quote excepted): elsewhere a joint one reads back alone.
    size_t after = i + 1;
    skip_invisible(a, after);
    bool spacing_shows =
        after < a.size() && a[after].kind() == TokenKind::Punct && !a[after].is_punct('\'');
    if (!same_token(a, a[i], b, b[j], spacing_shows))
      return "token " + std::to_string(i) + " differs from token " + std::to_string(j);
    ++i;
    ++j;
  }
  if (i != a.size() || j != b.size()) return "one stream ends early";
  return "";
}

}  // namespace fieldops::fuzz

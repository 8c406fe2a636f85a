// Code templates, tokenized by the compiler.
//
// FIELDOPS_CODE("self . $0 . $1 ( rhs . $0 )") is a table of the template's
// tokens, built at compile time: identifiers, punctuation and lifetimes
// separated by spaces, punctuation written together one run whose characters
// but the last are joint ("::", "->", "=>"); `(` `)`, `[` `]` and `{` `}` a
// group, opened and closed in the template; `$0` to `$9` the holes, each
// filled by the step that writes the template with a token of its own (an
// identifier from the input, a literal; Quote::code). A template that holds
// anything else (a character that is no token, an identifier that starts with
// a digit, a lifetime without a name, a group it does not close, a `$` that is
// no hole) does not compile, so no derive call can meet a template fault, and
// no call spends time tokenizing template text.
#pragma once

#include "base/chars.h"
#include "tokens/token_stream.h"

namespace fieldops {

// One token of a template: the stream's pre-built entry for it (TokenImage),
// whose kind is a TokenKind or a hole's, flag byte (Punct: 1 when joined to
// the next token; Open and Close: the Delimiter; Hole: its number), the
// character of a punctuation, the call-site span, and an identifier's text as
// its offset in the template's text and its length.
using TemplateToken = TokenImage;

// One template as the compiler builds it: its tokens, one more than the
// highest hole's number, and its identifiers' texts, a run of its literal
// (with the spaces and punctuation between them) that a stream takes in one
// copy.
struct TemplateTable {
  const TemplateToken* tokens;
  size_t size;
  size_t holes;
  const char* text;
  size_t text_size;
};

// A template, or what is left of it after its first `skip` tokens.
struct TemplateView {
  const TemplateTable* table;
  size_t skip;

  // The template without its first `n` tokens (a separator the first item
  // of a list goes without); `n` is at most what is left, and no group is cut.
  TemplateView drop_front(size_t n) const { return TemplateView{table, skip + n}; }
};

// The deepest a template nests its groups.
inline constexpr size_t kTemplateDepth = TokenStream::kPrebuiltDepth;

namespace detail {

// Called only where a template is malformed: not constexpr, so a template
// that reaches it is a compile error at its FIELDOPS_CODE.
void malformed_template();

// The kinds of template tokens.
inline constexpr uint8_t kIdent = uint8_t(TokenKind::Ident);
inline constexpr uint8_t kPunct = uint8_t(TokenKind::Punct);
inline constexpr uint8_t kOpen = uint8_t(TokenKind::Open);
inline constexpr uint8_t kClose = uint8_t(TokenKind::Close);
inline constexpr uint8_t kHole = TokenImage::kHole;

// A template token of `kind` at the call site (TemplateToken).
constexpr TemplateToken template_token(uint8_t kind, uint8_t flag, char ch = 0, uint32_t offset = 0,
                                       uint32_t size = 0) {
  return TemplateToken{kind, flag, ch, 0, kCallSite, offset, size};
}

// The delimiter `(`, `[` or `{` opens, or `)`, `]` or `}` closes (0, 2, 1 as
// Delimiter numbers them); 3 for any other character.
constexpr uint8_t template_delimiter(char c) {
  return c == '(' || c == ')' ? 0 : c == '{' || c == '}' ? 1 : c == '[' || c == ']' ? 2 : 3;
}

// What scan_template counts: the tokens, one more than the highest hole's
// number, and where the identifiers' texts start and end in the template's
// literal (both 0 when it has none).
struct TemplateCounts {
  size_t tokens;
  size_t holes;
  size_t text_begin;
  size_t text_end;
};

// Scans template `t`; with `out`, writes the tokens there.
constexpr TemplateCounts scan_template(const char* t, TemplateToken* out) {
  size_t n = 0;
  size_t i = 0;
  size_t most_holes = 0;
  bool texts = false;
  size_t text_begin = 0, text_end = 0;
  uint8_t open[kTemplateDepth] = {};
  size_t depth = 0;
  while (t[i] != '\0') {
    const char c = t[i];
    if (c == ' ') {
      ++i;
    } else if (c == '(' || c == '[' || c == '{') {
      if (depth == kTemplateDepth) malformed_template();
      open[depth++] = template_delimiter(c);
      if (out) out[n] = template_token(kOpen, open[depth - 1]);
      ++n;
      ++i;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth == 0 || open[depth - 1] != template_delimiter(c)) malformed_template();
      --depth;
      if (out) out[n] = template_token(kClose, open[depth]);
      ++n;
      ++i;
    } else if (c == '$') {
      // A hole: `$` and one digit, on its own.
      if (t[i + 1] < '0' || t[i + 1] > '9' || is_ident_byte(t[i + 2])) malformed_template();
      const auto number = uint8_t(t[i + 1] - '0');
      if (number + 1u > most_holes) most_holes = number + 1u;
      if (out) out[n] = template_token(kHole, number);
      ++n;
      i += 2;
    } else if (c == '\'') {
      // A lifetime: the quote joined to the identifier after it.
      size_t j = i + 1;
      while (t[j] != '\0' && is_ident_byte(t[j])) ++j;
      if (j == i + 1 || (t[i + 1] >= '0' && t[i + 1] <= '9')) malformed_template();
      if (!texts) texts = true, text_begin = i + 1;
      text_end = j;
      const auto at = uint32_t(i + 1 - text_begin);
      if (out) {
        out[n] = template_token(kPunct, 1, '\'');
        out[n + 1] = template_token(kIdent, 0, 0, at, uint32_t(j - i - 1));
      }
      n += 2;
      i = j;
    } else if (is_ident_byte(c)) {
      if (c >= '0' && c <= '9') malformed_template();
      size_t j = i;
      while (t[j] != '\0' && is_ident_byte(t[j])) ++j;
      if (!texts) texts = true, text_begin = i;
      text_end = j;
      const auto at = uint32_t(i - text_begin);
      if (out) out[n] = template_token(kIdent, 0, 0, at, uint32_t(j - i));
      ++n;
      i = j;
    } else {
      if (!is_punct_char(c)) malformed_template();
      size_t j = i;
      while (t[j] != '\0' && is_punct_char(t[j]) && t[j] != '\'' && t[j] != '$') ++j;
      for (size_t k = i; k < j; ++k) {
        if (out) out[n] = template_token(kPunct, k + 1 < j ? 1 : 0, t[k]);
        ++n;
      }
      i = j;
    }
  }
  if (depth != 0) malformed_template();
  return TemplateCounts{n, most_holes, text_begin, text_end};
}

template <size_t N>
struct Template {
  TemplateToken tokens[N];
};

template <size_t N>
constexpr Template<N> make_template(const char* t) {
  Template<N> out{};
  scan_template(t, out.tokens);
  return out;
}

}  // namespace detail
}  // namespace fieldops

// The template `source`, a string literal, as a TemplateView of a table the
// compiler builds; an empty template is no template.
#define FIELDOPS_CODE(source)                                                                  \
  ([]() -> ::fieldops::TemplateView {                                                          \
    static constexpr auto counts = ::fieldops::detail::scan_template(source, nullptr);         \
    static constexpr auto table = ::fieldops::detail::make_template<counts.tokens>(source);    \
    static constexpr ::fieldops::TemplateTable info{table.tokens, counts.tokens, counts.holes, \
                                                    &source[counts.text_begin],                \
                                                    counts.text_end - counts.text_begin};      \
    return ::fieldops::TemplateView{&info, 0};                                                 \
  }())

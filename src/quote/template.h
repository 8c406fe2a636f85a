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
// no call spends time reading template text.
#pragma once

#include "base/chars.h"

namespace fieldops {

struct TemplateToken {
  enum class Kind : uint8_t { Ident, Punct, Open, Close, Hole };
  Kind kind;
  char ch;           // Punct: the character
  bool joint;        // Punct: joined to the next token
  uint8_t size;      // Ident: the text's length; Open: the Delimiter; Hole: its number
  const char* text;  // Ident: the text, in the template's literal
};

// The tokens of one template, and one more than the highest hole's number.
struct TemplateView {
  const TemplateToken* tokens;
  size_t size;
  size_t holes;

  // The template without its first `n` tokens (a separator the first item
  // of a list goes without); `n` is at most size, and no group is cut.
  TemplateView drop_front(size_t n) const { return TemplateView{tokens + n, size - n, holes}; }
};

// The deepest a template nests its groups.
inline constexpr size_t kTemplateDepth = 8;

namespace detail {

// Called only where a template is malformed: not constexpr, so a template
// that reaches it is a compile error at its FIELDOPS_CODE.
void malformed_template();

// The delimiter `(`, `[` or `{` opens, or `)`, `]` or `}` closes (0, 2, 1 as
// Delimiter numbers them); 3 for any other character.
constexpr uint8_t template_delimiter(char c) {
  return c == '(' || c == ')' ? 0 : c == '{' || c == '}' ? 1 : c == '[' || c == ']' ? 2 : 3;
}

// What scan_template counts: the tokens, and one more than the highest hole's
// number.
struct TemplateCounts {
  size_t tokens;
  size_t holes;
};

// Scans template `t`; with `out`, writes the tokens there.
constexpr TemplateCounts scan_template(const char* t, TemplateToken* out) {
  size_t n = 0;
  size_t i = 0;
  size_t most_holes = 0;
  uint8_t open[kTemplateDepth] = {};
  size_t depth = 0;
  while (t[i] != '\0') {
    const char c = t[i];
    if (c == ' ') {
      ++i;
    } else if (c == '(' || c == '[' || c == '{') {
      if (depth == kTemplateDepth) malformed_template();
      open[depth++] = template_delimiter(c);
      if (out)
        out[n] = TemplateToken{TemplateToken::Kind::Open, 0, false, open[depth - 1], nullptr};
      ++n;
      ++i;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth == 0 || open[depth - 1] != template_delimiter(c)) malformed_template();
      --depth;
      if (out) out[n] = TemplateToken{TemplateToken::Kind::Close, 0, false, 0, nullptr};
      ++n;
      ++i;
    } else if (c == '$') {
      // A hole: `$` and one digit, on its own.
      if (t[i + 1] < '0' || t[i + 1] > '9' || is_ident_byte(t[i + 2])) malformed_template();
      const auto number = uint8_t(t[i + 1] - '0');
      if (number + 1u > most_holes) most_holes = number + 1u;
      if (out) out[n] = TemplateToken{TemplateToken::Kind::Hole, 0, false, number, nullptr};
      ++n;
      i += 2;
    } else if (c == '\'') {
      // A lifetime: the quote joined to the identifier after it.
      size_t j = i + 1;
      while (t[j] != '\0' && is_ident_byte(t[j])) ++j;
      if (j == i + 1 || (t[i + 1] >= '0' && t[i + 1] <= '9')) malformed_template();
      if (out) {
        out[n] = TemplateToken{TemplateToken::Kind::Punct, '\'', true, 0, nullptr};
        out[n + 1] =
            TemplateToken{TemplateToken::Kind::Ident, 0, false, uint8_t(j - i - 1), t + i + 1};
      }
      n += 2;
      i = j;
    } else if (is_ident_byte(c)) {
      if (c >= '0' && c <= '9') malformed_template();
      size_t j = i;
      while (t[j] != '\0' && is_ident_byte(t[j])) ++j;
      if (j - i > 255) malformed_template();
      if (out) out[n] = TemplateToken{TemplateToken::Kind::Ident, 0, false, uint8_t(j - i), t + i};
      ++n;
      i = j;
    } else {
      if (!is_punct_char(c)) malformed_template();
      size_t j = i;
      while (t[j] != '\0' && is_punct_char(t[j]) && t[j] != '\'' && t[j] != '$') ++j;
      for (size_t k = i; k < j; ++k) {
        if (out) out[n] = TemplateToken{TemplateToken::Kind::Punct, t[k], k + 1 < j, 0, nullptr};
        ++n;
      }
      i = j;
    }
  }
  if (depth != 0) malformed_template();
  return TemplateCounts{n, most_holes};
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

// The template `text`, a string literal, as a TemplateView of a table the
// compiler builds; an empty template is no template.
#define FIELDOPS_CODE(text)                                                               \
  ([]() -> ::fieldops::TemplateView {                                                     \
    static constexpr auto counts = ::fieldops::detail::scan_template(text, nullptr);      \
    static constexpr auto table = ::fieldops::detail::make_template<counts.tokens>(text); \
    return ::fieldops::TemplateView{table.tokens, counts.tokens, counts.holes};           \
  }())

// Token trees of one derive call, stored flat.
//
// A TokenStream is a vector of 16-byte entries and one text arena. Groups are
// an Open entry and a Close entry that point at each other, so skipping a
// group, walking a nested stream or copying a range never recurses and never
// allocates per token. Identifier and literal text lives in the arena.
#pragma once

#include "base/base.h"

namespace fieldops {

// Index into the Rust side's table of `proc_macro::Span`s for input tokens;
// kCallSite for every token the engine creates.
using SpanId = uint32_t;
inline constexpr SpanId kCallSite = 0xFFFFFFFFu;

enum class Delimiter : uint8_t { Parenthesis = 0, Brace = 1, Bracket = 2, None = 3 };
enum class Spacing : uint8_t { Alone = 0, Joint = 1 };
enum class TokenKind : uint8_t { Ident = 0, Punct = 1, Literal = 2, Open = 3, Close = 4 };

struct Token {
  TokenKind kind;
  uint8_t flag;  // Ident: 1 when raw (`r#type`); Punct: Spacing; Open/Close: Delimiter
  char ch;       // Punct: the character
  uint8_t unused = 0;
  SpanId span;
  uint32_t a;  // Ident/Literal: text offset; Open: index of its Close; Close: index of its Open
  uint32_t b;  // Ident/Literal: text length

  FIELDOPS_INLINE bool is_punct(char c) const { return kind == TokenKind::Punct && ch == c; }
  FIELDOPS_INLINE bool joint() const { return kind == TokenKind::Punct && flag == uint8_t(Spacing::Joint); }
  FIELDOPS_INLINE bool is_open() const { return kind == TokenKind::Open; }
  FIELDOPS_INLINE bool is_group(Delimiter d) const { return kind == TokenKind::Open && flag == uint8_t(d); }
  FIELDOPS_INLINE Delimiter delimiter() const { return Delimiter(flag); }
  FIELDOPS_INLINE bool raw() const { return kind == TokenKind::Ident && flag != 0; }
};
static_assert(sizeof(Token) == 16, "Token entries stay 16 bytes");

class TokenStream {
 public:
  TokenStream() = default;

  FIELDOPS_INLINE size_t size() const { return tokens_.size(); }
  FIELDOPS_INLINE bool empty() const { return tokens_.empty(); }
  FIELDOPS_INLINE const Token& operator[](size_t i) const { return tokens_[i]; }
  const Vec<Token>& tokens() const { return tokens_; }

  // Text of an identifier (without `r#`) or a literal.
  FIELDOPS_INLINE Str text(const Token& t) const { return Str(text_.data() + t.a, t.b); }
  FIELDOPS_INLINE Str text(size_t i) const { return text(tokens_[i]); }

  // True when token i is an identifier spelled `s` (raw identifiers never match).
  bool is_ident(size_t i, Str s) const {
    return i < tokens_.size() && tokens_[i].kind == TokenKind::Ident && !tokens_[i].raw() &&
           text(i) == s;
  }
  FIELDOPS_INLINE bool is_punct(size_t i, char c) const { return i < tokens_.size() && tokens_[i].is_punct(c); }

  // Index of the token tree after the one starting at i (skips whole groups).
  FIELDOPS_INLINE size_t next(size_t i) const {
    return tokens_[i].kind == TokenKind::Open ? size_t(tokens_[i].a) + 1 : i + 1;
  }

  // Building. The caller guarantees the text is valid for its kind; the checked
  // constructors live in ident.h and the quote builder.
  void push_ident(Str text, SpanId span, bool raw = false);
  void push_punct(char c, Spacing spacing, SpanId span);
  void push_literal(Str text, SpanId span);
  // Opens a group; returns the handle to pass to close().
  uint32_t open(Delimiter d, SpanId span);
  void close(uint32_t open_index);

  // Appends token trees [begin, end) of `other`; the range must hold whole trees.
  void append(const TokenStream& other, size_t begin, size_t end);
  void append(const TokenStream& other) { append(other, 0, other.size()); }
  // Appends the single token tree starting at i of `other`.
  void append_tree(const TokenStream& other, size_t i) { append(other, i, other.next(i)); }

  // Bytes in the text arena: at least the sum of the entries' text lengths.
  size_t text_bytes() const { return text_.size(); }

  void reserve(size_t tokens, size_t text_bytes) {
    tokens_.reserve(tokens);
    text_.reserve(text_bytes);
  }
  void clear() {
    tokens_.clear();
    text_.clear();
    open_groups_.clear();
  }

  // Structural equality: kinds, texts, characters, spacing, delimiters, spans.
  friend bool operator==(const TokenStream& x, const TokenStream& y);
  friend bool operator!=(const TokenStream& x, const TokenStream& y) { return !(x == y); }

 private:
  uint32_t add_text(Str s);

  Vec<Token> tokens_;
  String text_;
  Vec<uint32_t> open_groups_;  // Open entries not yet closed, innermost last
};

}  // namespace fieldops

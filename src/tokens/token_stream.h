// Token trees of one derive call, stored flat.
//
// A TokenStream is a vector of 16-byte entries and one text buffer. Groups are
// an Open entry and a Close entry that point at each other, so skipping a
// group, walking a nested stream or copying a range never recurses and never
// allocates per token. Identifier and literal text lives in the buffer.
#pragma once

#include "base/outcome.h"

namespace fieldops {

// Index into the Rust side's table of `proc_macro::Span`s for input tokens;
// kCallSite for every token the engine creates. A type of its own, so that a
// span id is never taken for a token index or a length.
enum class SpanId : uint32_t {};
inline constexpr SpanId kCallSite = SpanId(0xFFFFFFFFu);

// The position of an entry in its TokenStream: what open() returns, what an
// Open and its Close hold of each other. Made from a number only explicitly
// (`TokenIndex{uint32_t(i)}`); reads as a size_t for indexing.
struct TokenIndex {
  uint32_t value;
  FIELDOPS_INLINE constexpr operator size_t() const { return value; }  // NOLINT: an index
};

enum class Delimiter : uint8_t { Parenthesis = 0, Brace = 1, Bracket = 2, None = 3 };
enum class Spacing : uint8_t { Alone = 0, Joint = 1 };
enum class TokenKind : uint8_t { Ident = 0, Punct = 1, Literal = 2, Open = 3, Close = 4 };

class TokenStream;

// One 16-byte entry, built only by TokenStream. The predicates (is_punct,
// joint, is_open, is_group, …) answer for any kind; the other accessors name
// the kinds they apply to and assert it (FIELDOPS_ASSERT: on in the tests,
// fuzz targets and sanitizer builds, where every path of the engine runs;
// free in the proc-macro, where they sit on every token's path). Without
// the assertions a wrong-kind read returns what the entry holds there: zero
// where the kind uses no such field, else the field of the other meaning.
class Token {
 public:
  // Any kind.
  FIELDOPS_INLINE TokenKind kind() const { return kind_; }
  FIELDOPS_INLINE SpanId span() const { return span_; }
  FIELDOPS_INLINE bool is_punct(char c) const { return kind_ == TokenKind::Punct && ch_ == c; }
  FIELDOPS_INLINE bool joint() const {
    return kind_ == TokenKind::Punct && flag_ == uint8_t(Spacing::Joint);
  }
  FIELDOPS_INLINE bool is_open() const { return kind_ == TokenKind::Open; }
  FIELDOPS_INLINE bool is_close() const { return kind_ == TokenKind::Close; }
  FIELDOPS_INLINE bool is_group(Delimiter d) const {
    return kind_ == TokenKind::Open && flag_ == uint8_t(d);
  }
  FIELDOPS_INLINE bool is_ident() const { return kind_ == TokenKind::Ident; }
  // The length of an identifier's or a literal's text; 0 for the other kinds.
  FIELDOPS_INLINE uint32_t text_size() const { return b_; }
  // Whether `o` has this entry's kind, flag byte (rawness, spacing or
  // delimiter), character and span: all its fields but the text or link, in
  // one compare of the first eight bytes (the layout is asserted below).
  FIELDOPS_INLINE bool same_head(const Token& o) const {
    uint64_t x, y;
    memcpy(&x, this, sizeof x);
    memcpy(&y, &o, sizeof y);
    return x == y;
  }
  // Ident and Literal: where the text starts in its stream's text_data().
  FIELDOPS_INLINE uint32_t text_offset() const {
    FIELDOPS_ASSERT(kind_ == TokenKind::Ident || kind_ == TokenKind::Literal,
                    "text_offset() of a token that is no identifier or literal");
    return a_;
  }

  // Punct.
  FIELDOPS_INLINE char punct_char() const {
    FIELDOPS_ASSERT(kind_ == TokenKind::Punct, "punct_char() of a token that is no punctuation");
    return ch_;
  }
  FIELDOPS_INLINE Spacing spacing() const {
    FIELDOPS_ASSERT(kind_ == TokenKind::Punct, "spacing() of a token that is no punctuation");
    return Spacing(flag_);
  }
  // Literal: whether its text is only the first bytes of the literal's, the
  // rest left with the caller (tokens/wire.h's 'L' record).
  FIELDOPS_INLINE bool shortened() const {
    FIELDOPS_ASSERT(kind_ == TokenKind::Literal, "shortened() of a token that is no literal");
    return flag_ != 0;
  }
  // Ident.
  FIELDOPS_INLINE bool raw() const {
    FIELDOPS_ASSERT(kind_ == TokenKind::Ident, "raw() of a token that is no identifier");
    return flag_ != 0;
  }
  // Open and Close.
  FIELDOPS_INLINE Delimiter delimiter() const {
    FIELDOPS_ASSERT(kind_ == TokenKind::Open || kind_ == TokenKind::Close,
                    "delimiter() of a token that is no group delimiter");
    return Delimiter(flag_);
  }
  FIELDOPS_INLINE TokenIndex close_index() const {
    FIELDOPS_ASSERT(kind_ == TokenKind::Open, "close_index() of a token that is no Open");
    return TokenIndex{a_};
  }
  FIELDOPS_INLINE TokenIndex open_index() const {
    FIELDOPS_ASSERT(kind_ == TokenKind::Close, "open_index() of a token that is no Close");
    return TokenIndex{a_};
  }

 private:
  friend class TokenStream;
  friend struct TokenLayout;
  // Writes an entry in room for it, a store a field.
  static FIELDOPS_INLINE void put(Token* at, TokenKind kind, uint8_t flag, char ch, SpanId span,
                                  uint32_t a, uint32_t b) {
    at->kind_ = kind, at->flag_ = flag, at->ch_ = ch, at->unused_ = 0, at->span_ = span, at->a_ = a,
    at->b_ = b;
  }

  TokenKind kind_;
  uint8_t flag_;    // Ident: 1 when raw (`r#type`); Literal: 1 when shortened; Punct: Spacing;
                    // Open/Close: Delimiter
  char ch_;         // Punct: the character
  uint8_t unused_;  // always 0: same_head compares it
  SpanId span_;
  uint32_t a_;  // Ident/Literal: text offset; Open: index of its Close; Close: index of its Open
  uint32_t b_;  // Ident/Literal: text length
};

// An entry written ahead of time, in Token's layout: a code template's
// (quote/template.h), which the compiler builds. `kind` is a TokenKind, or
// kHole for an entry that TokenStream::append_prebuilt fills from a
// Piece (`flag` its number). An Ident's `a` and `b` are its text's offset
// in the text handed with the entries and its length; an Open and its Close
// are linked by the append, which matches them by nesting.
struct TokenImage {
  static constexpr uint8_t kHole = 5;
  uint8_t kind;
  uint8_t flag;
  char ch;
  uint8_t unused;
  SpanId span;
  uint32_t a;
  uint32_t b;
};

struct Ident;

// What fills a hole of pre-built entries: an identifier (tokens/ident.h),
// written with its span and rawness, or a literal of the given text with the
// call-site span. It refers to the identifier or the text, which must
// outlive the append.
struct Piece {
  FIELDOPS_INLINE Piece(const Ident& id)
      : ident(&id) {}  // NOLINT: an identifier fills a hole as it is
  static Piece literal_text(Str text) { return Piece(text); }

  const Ident* ident;  // null for a literal
  Str literal;

 private:
  explicit Piece(Str text) : ident(nullptr), literal(text) {}
};

// same_head reads kind, flag, character, the zero byte and the span as the
// first eight bytes; a TokenImage is copied as an entry.
struct TokenLayout {
  static constexpr bool kAsserted = sizeof(Token) == 16 && offsetof(Token, kind_) == 0 &&
                                    offsetof(Token, flag_) == 1 && offsetof(Token, ch_) == 2 &&
                                    offsetof(Token, unused_) == 3 && offsetof(Token, span_) == 4 &&
                                    offsetof(Token, a_) == 8 && offsetof(Token, b_) == 12 &&
                                    sizeof(TokenImage) == 16 && offsetof(TokenImage, span) == 4 &&
                                    offsetof(TokenImage, a) == 8 && offsetof(TokenImage, b) == 12;
};
static_assert(TokenLayout::kAsserted, "Token is 16 bytes: the head same_head compares, then a, b");

// Streams are built by the engine's own code: the wire decoder, the quote
// builder, the parser's copies. A step that would break the stream's shape (a
// close() that is not of the innermost open group, a range that splits a
// group, an append of a stream that is itself broken, more than 2^32 entries
// or 4 GiB of text) changes nothing and leaves the stream broken, remembering
// the first such step; check() reports it, or a group left open, as an
// internal failure, and Quote::take() does before it hands a stream on. A
// broken stream is an engine fault, never the input's: the decoder refuses
// input before it could break one.
class TokenStream {
 public:
  static constexpr bool kRelocatable = true;
  TokenStream() = default;
  // A stream whose entries and texts live in `arena` (null: the heap).
  explicit TokenStream(Arena* arena) : tokens_(arena), text_(arena) {}
  // A stream whose entries live in `arena` and whose texts are the bytes of
  // `outside`, which must outlive it: built with push_*_outside only, never
  // copied whole into another stream (append copies its texts one by one).
  TokenStream(Arena* arena, Str outside) : tokens_(arena), text_(arena), outside_(outside.data()) {}
  TokenStream(const TokenStream& o);
  TokenStream(TokenStream&& o) noexcept;
  TokenStream& operator=(TokenStream&& o) noexcept;
  ~TokenStream();

  Arena* arena() const { return tokens_.arena(); }
  FIELDOPS_INLINE size_t size() const { return tokens_.size(); }
  FIELDOPS_INLINE bool empty() const { return tokens_.empty(); }
  FIELDOPS_INLINE const Token& operator[](size_t i) const { return tokens_[i]; }
  const Vec<Token>& tokens() const { return tokens_; }

  // Text of an identifier (without `r#`) or a literal.
  FIELDOPS_INLINE Str text(const Token& t) const {
    FIELDOPS_ASSERT(t.kind_ == TokenKind::Ident || t.kind_ == TokenKind::Literal,
                    "text() of a token that is no identifier or literal");
    return Str(text_data() + t.a_, t.b_);
  }
  FIELDOPS_INLINE Str text(size_t i) const { return text(tokens_[i]); }
  // The bytes the texts are in, for a loop that reads many: text(t) is
  // Str(text_data() + t.text_offset(), t.text_size()).
  FIELDOPS_INLINE const char* text_data() const { return outside_ ? outside_ : text_.data(); }

  // True when token i is an identifier spelled `s` (raw identifiers never match).
  bool is_ident(size_t i, Str s) const;
  FIELDOPS_INLINE bool is_punct(size_t i, char c) const {
    return i < tokens_.size() && tokens_[i].is_punct(c);
  }

  // Index of the token tree after the one starting at i (skips whole groups).
  FIELDOPS_INLINE size_t next(size_t i) const {
    return tokens_[i].is_open() ? size_t(tokens_[i].a_) + 1 : i + 1;
  }

  // Building. The caller guarantees the text is valid for its kind; the checked
  // constructors live in ident.h and the quote builder. Every step makes room
  // for its entries with make_room: inline while the room reserved holds
  // them, else the one growing step, which also enforces the limits. Texts go
  // in through add_text, in the room reserved or by growing.
  FIELDOPS_INLINE void push_ident(Str text, SpanId span, bool raw = false) {
    push_leaf(TokenKind::Ident, uint8_t(raw ? 1 : 0), text, span);
  }
  void push_punct(char c, Spacing spacing, SpanId span);
  // A literal; `shortened`: `text` is only its first bytes (Token::shortened).
  void push_literal(Str text, SpanId span, bool shortened = false);
  // An identifier or literal whose text is the `size` bytes at `offset` of
  // the outside bytes the stream was made with.
  FIELDOPS_INLINE void push_ident_outside(uint32_t offset, uint32_t size, SpanId span, bool raw) {
    push_leaf_outside(TokenKind::Ident, uint8_t(raw ? 1 : 0), offset, size, span);
  }
  FIELDOPS_INLINE void push_literal_outside(uint32_t offset, uint32_t size, SpanId span,
                                            bool shortened = false) {
    push_leaf_outside(TokenKind::Literal, uint8_t(shortened ? 1 : 0), offset, size, span);
  }
  // Opens a group; returns the handle to pass to close(), which closes the
  // innermost open group only. A refused open returns an index past the
  // end, whose close is refused too.
  TokenIndex open(Delimiter d, SpanId span = kCallSite);
  void close(TokenIndex open);

  // The deepest pre-built entries nest their groups.
  static constexpr size_t kPrebuiltDepth = 8;
  // Appends `count` pre-built entries (TokenImage) whose identifiers' texts
  // are in `text`, hole k filled by pieces[k]; the entries hold whole groups.
  void append_prebuilt(const TokenImage* entries, size_t count, Str text, const Piece* pieces);

  // Appends token trees [begin, end) of `other`; the range must hold whole trees.
  void append(const TokenStream& other, size_t begin, size_t end);
  void append(const TokenStream& other) { append(other, 0, other.size()); }
  // Appends the single token tree starting at i of `other`.
  void append_tree(const TokenStream& other, size_t i) { append(other, i, other.next(i)); }

  // Broken (see above), or finished with a group still open: an internal failure.
  Outcome<Done> check() const;
  bool broken() const { return broken_ != nullptr; }

  // Bytes of text the entries point into, their own or outside: at least
  // the sum of their text lengths.
  size_t text_bytes() const { return text_.size() + outside_bytes_; }

  void reserve(size_t tokens, size_t text_bytes);
  void clear() {
    tokens_.clear();
    text_.clear();
    outside_bytes_ = 0;
    open_top_ = 0;
    broken_ = nullptr;
  }

 private:
  // Room for `tokens` more entries and `text_bytes` more bytes of text; false
  // (and the stream broken) past the limits. Inline while the room is there.
  FIELDOPS_INLINE bool make_room(size_t tokens, size_t text_bytes) {
    if (tokens <= tokens_.capacity() - tokens_.size() &&
        text_bytes <= text_.capacity() - text_.size() && tokens_.size() + tokens < kMaxEntries &&
        text_.size() + text_bytes < kMaxText)
      return true;
    return make_room_growing(tokens, text_bytes);
  }
  bool make_room_growing(size_t tokens, size_t text_bytes);

  // Marks the stream broken; the first reason stays.
  void set_broken(const char* why) {
    if (!broken_) broken_ = why;
  }
  // An identifier or a literal: its text (which may view this stream's own,
  // so add_text grows the text), then its entry.
  FIELDOPS_INLINE void push_leaf(TokenKind kind, uint8_t flag, Str text, SpanId span) {
    FIELDOPS_ASSERT(!outside_, "a text copied into a stream whose texts are outside");
    uint32_t offset = 0;
    if (!make_room(1, 0) || !add_text(text, offset)) return;
    Token::put(tokens_.append_unwritten(1), kind, flag, 0, span, offset, uint32_t(text.size()));
  }
  FIELDOPS_INLINE void push_leaf_outside(TokenKind kind, uint8_t flag, uint32_t offset,
                                         uint32_t size, SpanId span) {
    FIELDOPS_ASSERT(outside_, "an outside text in a stream that holds its texts");
    if (!make_room(1, 0)) return;
    Token::put(tokens_.append_unwritten(1), kind, flag, 0, span, offset, size);
    outside_bytes_ += size;
  }
  // Adds `s` to the text, growing it; false (and the stream broken) past 4 GiB.
  FIELDOPS_INLINE bool add_text(Str s, uint32_t& offset) {
    if (text_.size() + s.size() >= kMaxText) return text_too_large();
    offset = uint32_t(text_.size());
    if (!text_.append_in_room(s)) text_.append(s);
    return true;
  }
  bool text_too_large();
  // Undoes an append_prebuilt that the stream refused, broken for `why`
  // (null: already broken).
  void refuse_prebuilt(uint32_t first, uint32_t text_base, const char* why);
  bool too_many_entries();

  // Entry indices and text offsets are 32 bits, and so are the wire's lengths.
  static constexpr size_t kMaxEntries = 0xFFFFFFF0u;
  static constexpr size_t kMaxText = 0xFFFFFFF0u;

  Vec<Token> tokens_;
  String text_;
  const char* outside_ = nullptr;  // the texts' bytes, when they are not text_
  size_t outside_bytes_ = 0;       // the sum of the outside texts' lengths
  // One past the index of the innermost group not closed yet, 0 when none.
  // Each such Open holds the same of the group around it until its close()
  // links it: the open groups are a stack threaded through their entries.
  uint32_t open_top_ = 0;
  const char* broken_ = nullptr;  // the first step refused, if any
};

}  // namespace fieldops

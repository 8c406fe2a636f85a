// The wire's record reader and the decoder of both directions, shared by
// wire.cpp (plain wire: the engine's input) and answer.cpp (the engine's
// answers, read by the tests and tools only), so that the proc-macro is
// compiled without the answer decoder.
#pragma once

#include "base/chars.h"
#include "tokens/ident.h"
#include "tokens/wire.h"

namespace fieldops {
namespace wire_records {

// The wire's integers are little-endian: on a little-endian host (every
// target MSVC has) each is one load or store.
#if (defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) || defined(_MSC_VER)
constexpr bool kLittleEndian = true;
#else
constexpr bool kLittleEndian = false;
#endif

FIELDOPS_INLINE uint32_t load_u32(const char* p) {
  uint32_t v;
  if (kLittleEndian) {
    memcpy(&v, p, 4);
  } else {
    v = uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
        uint32_t(uint8_t(p[3])) << 24;
  }
  return v;
}

FIELDOPS_INLINE void store_u32(char* p, uint32_t v) {
  if (kLittleEndian) {
    memcpy(p, &v, 4);
  } else {
    p[0] = char(v & 0xFF);
    p[1] = char((v >> 8) & 0xFF);
    p[2] = char((v >> 16) & 0xFF);
    p[3] = char(v >> 24);
  }
}

class Reader {
 public:
  explicit Reader(Str b) : b_(b) {}
  FIELDOPS_INLINE bool done() const { return pos_ >= b_.size(); }
  FIELDOPS_INLINE size_t pos() const { return pos_; }
  FIELDOPS_INLINE bool u8(uint8_t& v) {
    if (b_.size() - pos_ < 1) return false;
    v = uint8_t(b_[pos_++]);
    return true;
  }
  FIELDOPS_INLINE bool u32(uint32_t& v) {
    if (b_.size() - pos_ < 4) return false;
    v = load_u32(b_.data() + pos_);
    pos_ += 4;
    return true;
  }
  // The next `n` bytes, at `p`, for a record's fixed fields: one bounds
  // check for all of them.
  FIELDOPS_INLINE bool fixed(size_t n, const char*& p) {
    if (b_.size() - pos_ < n) return false;
    p = b_.data() + pos_;
    pos_ += n;
    return true;
  }
  FIELDOPS_INLINE bool bytes(uint32_t n, Str& v) {
    if (b_.size() - pos_ < n) return false;
    v = b_.substr(pos_, n);
    pos_ += n;
    return true;
  }

 private:
  Str b_;
  size_t pos_ = 0;
};

inline String at(size_t pos, const char* what) {
  String out("malformed token buffer at byte ");
  out.append(decimal(pos)).append(": ").append(what);
  return out;
}

// `n` zeroed elements of a trivial type, for one function's bookkeeping,
// given back when it returns; none and no block when `n` is 0 (the plain
// decoder's table).
template <class T>
class Scratch {
 public:
  Scratch(Arena* arena, size_t n)
      : arena_(arena),
        p_(n ? static_cast<T*>(mem_allocate(arena, n * sizeof(T))) : nullptr),
        n_(n) {
    if (n) memset(p_, 0, n * sizeof(T));
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    if (p_) mem_release(arena_, p_);
  }
  FIELDOPS_INLINE T& operator[](size_t i) { return p_[i]; }
  FIELDOPS_INLINE size_t size() const { return n_; }

 private:
  Arena* arena_;
  T* p_;
  size_t n_;
};

// For each span id that a leaf of `input` has, one more than the index of
// the first such leaf; 0 for the others. The Rust side numbers its input
// trees one by one, so the ids it sends run below the number of trees: the
// table stops at the number of tokens, which bounds it (and at
// `span_count`), whatever ids other callers send.
inline void index_leaves_by_span(const TokenStream& input, Scratch<uint32_t>& leaf) {
  const uint32_t ids = uint32_t(leaf.size());
  for (size_t i = 0; i < input.size(); ++i) {
    const Token& t = input[i];
    const uint32_t id = uint32_t(t.span());
    if (id < ids && leaf[id] == 0 && !t.is_open() && !t.is_close()) leaf[id] = uint32_t(i + 1);
  }
}

// The size of the table index_leaves_by_span fills.
inline size_t leaf_table_size(const TokenStream& input, uint32_t span_count) {
  return input.size() < span_count ? input.size() : span_count;
}

// Appends a copy of leaf `t` of `from`, its span included, to `to`.
inline void push_leaf(TokenStream& to, const TokenStream& from, const Token& t) {
  const SpanId span = t.span();
  switch (t.kind()) {
    case TokenKind::Ident:
      to.push_ident(from.text(t), span, t.raw());
      break;
    case TokenKind::Literal:
      to.push_literal(from.text(t), span);
      break;
    case TokenKind::Punct:
      to.push_punct(t.punct_char(), t.spacing(), span);
      break;
    case TokenKind::Open:
    case TokenKind::Close:
      break;
  }
}

// The records of `bytes`; with kAnswer, those of an answer to a call on
// `input` (only the tests and tools read answers: the engine's decoding of
// its input is compiled without their checks).
template <bool kAnswer>
Outcome<TokenStream> decode(Str bytes, uint32_t span_count, Arena* arena,
                            const TokenStream* input) {
  if (bytes.size() >= 0xFFFFFFF0u) return internal_failure("token buffer larger than 4 GiB");
  TokenStream tokens(arena);
  // Every record is at least 1 byte; reserve for the common 10-byte records.
  tokens.reserve(bytes.size() / 8 + 1, bytes.size() / 4 + 1);
  Reader in(bytes);
  Vec<TokenIndex> open(arena);
  // An answer's: the input's leaves by span id, and the indices in `tokens`
  // of its identifier and literal records, which its repeats name by ordinal.
  Scratch<uint32_t> leaf(arena, kAnswer ? leaf_table_size(*input, span_count) : 0);
  if (kAnswer) index_leaves_by_span(*input, leaf);
  Vec<uint32_t> kept(arena), kept_literals(arena);
  // An answer's tree counts: how many trees each open level (the top one
  // first) said it holds at most, and how many it has had so far.
  Vec<uint32_t> said(arena), seen(arena);
  uint32_t count = 0;
  if constexpr (kAnswer) {
    if (!in.u32(count)) return internal_failure(at(0, "truncated tree count"));
    said.push_back(count);
    seen.push_back(0);
  }
  auto span_known = [span_count](uint32_t span) {
    return span < span_count || SpanId(span) == kCallSite;
  };
  // What is wrong with the record at `start`; null while all is well.
  const char* what = nullptr;
  size_t start = 0;
  while (!what && !in.done()) {
    start = in.pos();
    uint8_t tag = 0, flags = 0, ch = 0, spacing = 0, delim = 0;
    uint32_t span = 0, len = 0;
    Str text;
    // A record's fields after its tag, read from `f` once its fixed size is
    // known to be there.
    const char* f = nullptr;
    in.u8(tag);
    if (kAnswer && tag != 'e') seen.back() += 1;
    switch (tag) {
      case 'i':
        if (!in.fixed(9, f) || !in.bytes(load_u32(f + 5), text)) {
          what = "truncated identifier";
          break;
        }
        flags = uint8_t(f[0]);
        span = load_u32(f + 1);
        if (flags > 1) {
          what = "unknown identifier flags";
        } else if (!span_known(span)) {
          what = "span id out of range";
        } else if (!is_ident_text(text)) {
          what = "invalid identifier text";
        } else if (flags == 1 && (text == "self" || text == "super" || text == "crate" ||
                                  text == "Self" || text == "_")) {
          // `Ident::new_raw` refuses these; no input holds them.
          what = "invalid raw identifier";
        } else {
          if (kAnswer) kept.push_back(uint32_t(tokens.size()));
          tokens.push_ident(text, SpanId(span), flags == 1);
        }
        break;
      case 'c':
        if (!kAnswer || !in.fixed(4, f)) {
          what = kAnswer ? "truncated copy" : "unknown tag";
          break;
        }
        span = load_u32(f);
        if (span >= leaf.size() || leaf[span] == 0) {
          what = "copy of no input leaf";
        } else {
          const Token& t = (*input)[leaf[span] - 1];
          push_leaf(tokens, *input, t);
        }
        break;
      case 'r':
      case 'R': {
        // The identifier ('r') or literal ('R') of an earlier record.
        const Vec<uint32_t>& earlier = tag == 'r' ? kept : kept_literals;
        if (!kAnswer || !in.fixed(4, f)) {
          what = kAnswer ? "truncated repeat" : "unknown tag";
          break;
        }
        len = load_u32(f);
        if (len >= earlier.size()) {
          what = tag == 'r' ? "repeat of no identifier record" : "repeat of no literal record";
        } else {
          const Token t = tokens[earlier[len]];
          push_leaf(tokens, tokens, t);
        }
        break;
      }
      case 'p':
        if (!in.fixed(6, f)) {
          what = "truncated punctuation";
          break;
        }
        ch = uint8_t(f[0]);
        spacing = uint8_t(f[1]);
        span = load_u32(f + 2);
        if (!is_punct_char(char(ch))) {
          what = "invalid punctuation character";
        } else if (spacing > 1) {
          what = "invalid spacing";
        } else if (!span_known(span)) {
          what = "span id out of range";
        } else {
          tokens.push_punct(char(ch), Spacing(spacing), SpanId(span));
        }
        break;
      case 'l':
        if (!in.fixed(8, f) || !in.bytes(load_u32(f + 4), text)) {
          what = "truncated literal";
          break;
        }
        span = load_u32(f);
        if (!span_known(span)) {
          what = "span id out of range";
        } else if (text.empty() || !is_utf8(text)) {
          what = "invalid literal text";
        } else {
          if (kAnswer) kept_literals.push_back(uint32_t(tokens.size()));
          tokens.push_literal(text, SpanId(span));
        }
        break;
      case 'g':
        if (!in.fixed(kAnswer ? 9 : 5, f)) {
          what = "truncated group";
          break;
        }
        delim = uint8_t(f[0]);
        span = load_u32(f + 1);
        if (kAnswer) count = load_u32(f + 5);
        if (delim > 3) {
          what = "unknown delimiter";
        } else if (!span_known(span)) {
          what = "span id out of range";
        } else {
          open.push_back(tokens.open(Delimiter(delim), SpanId(span)));
          if constexpr (kAnswer) {
            said.push_back(count);
            seen.push_back(0);
          }
        }
        break;
      case 'e':
        if (open.empty()) {
          what = "group end without a group";
        } else if (kAnswer && said.back() < seen.back()) {
          what = "wrong tree count";
        } else {
          tokens.close(open.back());
          open.pop_back();
          if constexpr (kAnswer) {
            said.pop_back();
            seen.pop_back();
          }
        }
        break;
      default:
        // In an answer, punctuation at the call site: its character, 0x80
        // added when joint.
        if (kAnswer && is_punct_char(char(tag & 0x7F))) {
          tokens.push_punct(char(tag & 0x7F), Spacing(tag >> 7), kCallSite);
        } else {
          what = "unknown tag";
        }
    }
  }
  if (!what && !open.empty()) {
    start = bytes.size();
    what = "unclosed group";
  }
  if (!what && input && said.back() < seen.back()) {
    start = 0;
    what = "wrong tree count";
  }
  if (what) return internal_failure(at(start, what));
  return tokens;
}

}  // namespace wire_records
}  // namespace fieldops

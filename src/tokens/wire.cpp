#include "tokens/wire.h"

#include "base/chars.h"
#include "tokens/ident.h"

namespace fieldops {
namespace {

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

String at(size_t pos, const char* what) {
  String out("malformed token buffer at byte ");
  out.append(decimal(pos)).append(": ").append(what);
  return out;
}

// `n` zeroed elements of a trivial type, for one function's bookkeeping,
// given back when it returns.
template <class T>
class Scratch {
 public:
  Scratch(Arena* arena, size_t n)
      : arena_(arena), p_(static_cast<T*>(mem_allocate(arena, n * sizeof(T) + 1))), n_(n) {
    memset(p_, 0, n * sizeof(T));
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() { mem_release(arena_, p_); }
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
// table stops there (and at `span_count`), whatever ids other callers send.
void index_leaves_by_span(const TokenStream& input, Scratch<uint32_t>& leaf) {
  const uint32_t ids = uint32_t(leaf.size());
  for (size_t i = 0; i < input.size(); ++i) {
    const Token& t = input[i];
    const uint32_t id = uint32_t(t.span());
    if (id < ids && leaf[id] == 0 && !t.is_open() && !t.is_close()) leaf[id] = uint32_t(i + 1);
  }
}

// The size of the table index_leaves_by_span fills.
size_t leaf_table_size(const TokenStream& input, uint32_t span_count) {
  size_t trees = 0;
  for (const Token& t : input.tokens()) trees += t.is_close() ? 0 : 1;
  return trees < span_count ? trees : span_count;
}

// Appends leaf `t` of `from` to `to`, with `span`.
void push_leaf(TokenStream& to, const TokenStream& from, const Token& t, SpanId span) {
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
  // An answer's tree counts: what each open level (the top one first) said
  // it holds, and how many trees it has had so far.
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
    in.u8(tag);
    if (kAnswer && tag != 'e') seen.back() += 1;
    switch (tag) {
      case 'i':
        if (!in.u8(flags) || !in.u32(span) || !in.u32(len) || !in.bytes(len, text)) {
          what = "truncated identifier";
        } else if (flags > 1) {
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
        if (!kAnswer) {
          what = "unknown tag";
        } else if (!in.u32(span)) {
          what = "truncated copy";
        } else if (span >= leaf.size() || leaf[span] == 0) {
          what = "copy of no input leaf";
        } else {
          const Token& t = (*input)[leaf[span] - 1];
          push_leaf(tokens, *input, t, t.span());
        }
        break;
      case 'R':
        if (!kAnswer) {
          what = "unknown tag";
        } else if (!in.u32(len)) {
          what = "truncated repeat";
        } else if (len >= kept_literals.size()) {
          what = "repeat of no literal record";
        } else {
          const Token t = tokens[kept_literals[len]];
          push_leaf(tokens, tokens, t, t.span());
        }
        break;
      case 'r':
        if (!kAnswer) {
          what = "unknown tag";
        } else if (!in.u32(len)) {
          what = "truncated repeat";
        } else if (len >= kept.size()) {
          what = "repeat of no identifier record";
        } else {
          const Token t = tokens[kept[len]];
          push_leaf(tokens, tokens, t, t.span());
        }
        break;
      case 'p':
        if (!in.u8(ch) || !in.u8(spacing) || !in.u32(span)) {
          what = "truncated punctuation";
        } else if (!is_punct_char(char(ch))) {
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
        if (!in.u32(span) || !in.u32(len) || !in.bytes(len, text)) {
          what = "truncated literal";
        } else if (!span_known(span)) {
          what = "span id out of range";
        } else if (text.empty() || !is_utf8(text)) {
          what = "invalid literal text";
        } else {
          if (kAnswer) kept_literals.push_back(uint32_t(tokens.size()));
          tokens.push_literal(text, SpanId(span));
        }
        break;
      case 'g':
        if (!in.u8(delim) || !in.u32(span) || (kAnswer && !in.u32(count))) {
          what = "truncated group";
        } else if (delim > 3) {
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
        } else if (kAnswer && said.back() != seen.back()) {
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
        what = "unknown tag";
    }
  }
  if (!what && !open.empty()) {
    start = bytes.size();
    what = "unclosed group";
  }
  if (!what && input && said.back() != seen.back()) {
    start = 0;
    what = "wrong tree count";
  }
  if (what) return internal_failure(at(start, what));
  return tokens;
}

}  // namespace

void append_u32(String& out, uint32_t v) { store_u32(out.append_unwritten(4), v); }

Outcome<TokenStream> decode_wire(Str bytes, uint32_t span_count, Arena* arena) {
  return decode<false>(bytes, span_count, arena, nullptr);
}

Outcome<TokenStream> decode_answer(Str bytes, const TokenStream& input, uint32_t span_count,
                                   Arena* arena) {
  return decode<true>(bytes, span_count, arena, &input);
}

size_t wire_size(const TokenStream& ts) {
  // The fixed bytes of each kind's record; the fields a kind does not use are
  // zero, so adding every entry's text length adds those of identifiers and
  // literals only.
  static constexpr uint8_t kFixed[] = {10, 7, 9, 6, 1};  // Ident, Punct, Literal, Open, Close
  size_t n = 0;
  for (const Token& t : ts.tokens()) n += kFixed[uint8_t(t.kind())] + t.text_size();
  return n;
}

namespace {

// What the writer of an answer needs to send identifiers as copies and
// repeats: the input's leaves by span id (index_leaves_by_span) and an
// open-addressing table of the identifiers and literals written so far, two
// entries per slot (the token's index + 1, 0 when empty; its ordinal among
// the records of its kind), with more slots than there are tokens.
struct Answering {
  const TokenStream& input;
  Scratch<uint32_t>& leaf;
  Scratch<uint32_t>& table;
  size_t mask;
  uint32_t idents;
  uint32_t literals;
};

// A hash of an identifier's or a literal's text and span, from its length, its first
// and last bytes and the span: enough to spread the few dozen identifiers of
// an expansion, with no loop over the text.
FIELDOPS_INLINE uint32_t text_hash(Str text, SpanId span) {
  const uint32_t n = uint32_t(text.size());
  const uint32_t ends = n ? uint32_t(uint8_t(text[0])) << 8 | uint8_t(text[n - 1]) : 0;
  return (n * 0x9E3779B1u) ^ (ends * 0x85EBCA77u) ^ (uint32_t(span) * 0xC2B2AE3Du);
}

// The number of token trees from `begin` up to `end`.
FIELDOPS_INLINE uint32_t trees_in(const TokenStream& ts, size_t begin, size_t end) {
  uint32_t n = 0;
  for (size_t i = begin; i < end; i = ts.next(i)) ++n;
  return n;
}

// Writes identifier or literal `i` of `ts`, spelled `s`, as a copy of the
// input's leaf of its span id (identifiers) or as a repeat of a record of its
// kind written before, and returns true; or notes it as the next record of
// its kind, to be written as one, and returns false.
FIELDOPS_INLINE bool write_as_clone(const TokenStream& ts, size_t i, Str s, Answering& a,
                                    char*& p) {
  const Token& t = ts[i];
  const bool ident = t.is_ident();
  const uint32_t id = uint32_t(t.span());
  if (ident && id < a.leaf.size() && a.leaf[id] != 0) {
    const Token& in = a.input[a.leaf[id] - 1];
    if (in.is_ident() && in.raw() == t.raw() && a.input.text(in) == s) {
      *p = 'c';
      store_u32(p + 1, id);
      p += 5;
      return true;
    }
  }
  size_t h = text_hash(s, t.span()) & a.mask;
  for (; a.table[2 * h] != 0; h = (h + 1) & a.mask) {
    const Token& f = ts[a.table[2 * h] - 1];
    if (f.kind() == t.kind() && f.span() == t.span() && (!ident || f.raw() == t.raw()) &&
        ts.text(f) == s) {
      *p = ident ? 'r' : 'R';
      store_u32(p + 1, a.table[2 * h + 1]);
      p += 5;
      return true;
    }
  }
  a.table[2 * h] = uint32_t(i + 1);
  a.table[2 * h + 1] = ident ? a.idents++ : a.literals++;
  return false;
}

// Writes the records of `ts` to `p`, which has room for them: each token's
// own, or with `answer` those of an answer. Returns the end of what it wrote.
char* write_records(const TokenStream& ts, Answering* answer, char* p) {
  auto u32 = [&p](uint32_t v) __attribute__((always_inline)) {
    store_u32(p, v);
    p += 4;
  };
  auto text = [&p](Str s) __attribute__((always_inline)) {
    memcpy(p, s.data(), s.size());
    p += s.size();
  };
  for (size_t i = 0; i < ts.size(); ++i) {
    const Token& t = ts[i];
    switch (t.kind()) {
      case TokenKind::Ident: {
        const Str s = ts.text(t);
        if (answer && write_as_clone(ts, i, s, *answer, p)) break;
        *p++ = 'i';
        *p++ = char(t.raw() ? 1 : 0);
        u32(uint32_t(t.span()));
        u32(uint32_t(s.size()));
        text(s);
        break;
      }
      case TokenKind::Literal: {
        const Str s = ts.text(t);
        if (answer && write_as_clone(ts, i, s, *answer, p)) break;
        *p++ = 'l';
        u32(uint32_t(t.span()));
        u32(uint32_t(s.size()));
        text(s);
        break;
      }
      case TokenKind::Punct:
        *p++ = 'p';
        *p++ = t.punct_char();
        *p++ = char(t.spacing());
        u32(uint32_t(t.span()));
        break;
      case TokenKind::Open:
        *p++ = 'g';
        *p++ = char(t.delimiter());
        u32(uint32_t(t.span()));
        if (answer) u32(trees_in(ts, i + 1, t.close_index().value));
        break;
      case TokenKind::Close:
        *p++ = 'e';
        break;
    }
  }
  return p;
}

}  // namespace

Outcome<Done> encode_wire(const TokenStream& ts, String& out) {
  FIELDOPS_CHECK_OK(ts.check());
  // One pass writing in place into room of exactly the encoding's size.
  const size_t size = wire_size(ts);
  char* const first = out.append_unwritten(size);
  char* const end = write_records(ts, nullptr, first);
  FIELDOPS_ASSERT(end == first + size, "encode_wire wrote other than wire_size() bytes");
  (void)end;
  return Done{};
}

Outcome<Done> encode_answer(const TokenStream& ts, const TokenStream& input, uint32_t span_count,
                            String& out) {
  FIELDOPS_CHECK_OK(ts.check());
  Arena* const arena = out.arena();
  const size_t n = ts.size();
  Scratch<uint32_t> leaf(arena, leaf_table_size(input, span_count));
  index_leaves_by_span(input, leaf);
  size_t mask = 15;
  while (mask < n) mask = mask * 2 + 1;
  Scratch<uint32_t> table(arena, 2 * (mask + 1));
  Answering answer{input, leaf, table, mask, 0, 0};
  // Written into room for the longest records (a group's, 10 bytes; an
  // identifier's, 10 and its text) and cut to what they took.
  const size_t start = out.size();
  char* const first = out.append_unwritten(4 + 10 * n + ts.text_bytes());
  store_u32(first, trees_in(ts, 0, n));
  char* const end = write_records(ts, &answer, first + 4);
  out.resize(start + size_t(end - first));
  return Done{};
}

}  // namespace fieldops

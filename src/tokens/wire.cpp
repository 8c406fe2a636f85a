#include "tokens/wire.h"

#include "tokens/wire_records.h"

namespace fieldops {

using wire_records::decode;
using wire_records::index_leaves_by_span;
using wire_records::leaf_table_size;
using wire_records::Scratch;
using wire_records::store_u32;

void append_u32(String& out, uint32_t v) { store_u32(out.append_unwritten(4), v); }

Outcome<TokenStream> decode_wire(Str bytes, uint32_t span_count, Arena* arena) {
  return decode<false>(bytes, span_count, arena, nullptr);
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
// repeats, and literals as repeats: the input's leaves by span id (index_leaves_by_span) and an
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

// A hash of an identifier's or a literal's text and span, from its length,
// its first and last bytes and the span: with no loop over the text, and
// enough to spread an expansion's few distinct spellings (the probe compares
// whole texts).
FIELDOPS_INLINE uint32_t text_hash(Str text, SpanId span) {
  const uint32_t n = uint32_t(text.size());
  const uint32_t ends = n ? uint32_t(uint8_t(text[0])) << 8 | uint8_t(text[n - 1]) : 0;
  return (n * 0x9E3779B1u) ^ (ends * 0x85EBCA77u) ^ (uint32_t(span) * 0xC2B2AE3Du);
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

// Writes `v` at `p` and moves past it.
FIELDOPS_INLINE void put_u32(char*& p, uint32_t v) {
  store_u32(p, v);
  p += 4;
}

// Writes the bytes of `s` at `p` and moves past them.
FIELDOPS_INLINE void put_text(char*& p, Str s) {
  memcpy(p, s.data(), s.size());
  p += s.size();
}

// Writes the records of `ts` to `p`, which has room for them: each token's
// own, or with `answer` those of an answer. Returns the end of what it wrote.
char* write_records(const TokenStream& ts, Answering* answer, char* p) {
  for (size_t i = 0; i < ts.size(); ++i) {
    const Token& t = ts[i];
    switch (t.kind()) {
      case TokenKind::Ident:
      case TokenKind::Literal: {
        const Str s = ts.text(t);
        if (answer && write_as_clone(ts, i, s, *answer, p)) break;
        // An identifier's record has its flags before the span; a literal's none.
        const bool ident = t.is_ident();
        *p++ = ident ? 'i' : 'l';
        if (ident) *p++ = char(t.raw() ? 1 : 0);
        put_u32(p, uint32_t(t.span()));
        put_u32(p, uint32_t(s.size()));
        put_text(p, s);
        break;
      }
      case TokenKind::Punct:
        // An answer's punctuation is mostly the call site's: one byte, its
        // character, 0x80 added when joint.
        if (answer && t.span() == kCallSite) {
          *p++ = char(uint8_t(t.punct_char()) | uint8_t(uint8_t(t.spacing()) << 7));
          break;
        }
        *p++ = 'p';
        *p++ = t.punct_char();
        *p++ = char(t.spacing());
        put_u32(p, uint32_t(t.span()));
        break;
      case TokenKind::Open:
        *p++ = 'g';
        *p++ = char(t.delimiter());
        put_u32(p, uint32_t(t.span()));
        // An answer's bound on the group's trees: its tokens, nested ones
        // included, which takes no walk over them.
        if (answer) put_u32(p, uint32_t(t.close_index().value - i - 1));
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
  store_u32(first, uint32_t(n));
  char* const end = write_records(ts, &answer, first + 4);
  out.resize(start + size_t(end - first));
  return Done{};
}

}  // namespace fieldops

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

Outcome<TokenStream> decode_input(Str bytes, uint32_t span_count, Arena* arena,
                                  InputLeaves& leaves) {
  // One entry a tree (every tree's record takes at least 6 bytes), up to
  // `span_count`.
  const size_t trees = bytes.size() / 6;
  const auto ids = uint32_t(trees < span_count ? trees : span_count);
  leaves.arena = arena;
  if (ids) {
    leaves.first = static_cast<uint32_t*>(mem_allocate(arena, ids * sizeof(uint32_t)));
    memset(leaves.first, 0, ids * sizeof(uint32_t));
  }
  leaves.leaves = ids;
  return decode<false>(bytes, span_count, arena, nullptr, &leaves);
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

using wire_records::load_u32;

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

// Writes the plain records of `ts` to `p`, which has room for them. Returns
// the end of what it wrote.
char* write_records(const TokenStream& ts, char* p) {
  for (size_t i = 0; i < ts.size(); ++i) {
    const Token& t = ts[i];
    switch (t.kind()) {
      case TokenKind::Ident:
      case TokenKind::Literal: {
        const Str s = ts.text(t);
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
        *p++ = 'p';
        *p++ = t.punct_char();
        *p++ = char(t.spacing());
        put_u32(p, uint32_t(t.span()));
        break;
      case TokenKind::Open:
        *p++ = 'g';
        *p++ = char(t.delimiter());
        put_u32(p, uint32_t(t.span()));
        break;
      case TokenKind::Close:
        *p++ = 'e';
        break;
    }
  }
  return p;
}

// A hash of an identifier's or a literal's text and span, from its length,
// its first and last bytes and the span: with no loop over the text, and
// enough to spread an expansion's few distinct spellings (the probe compares
// whole texts).
FIELDOPS_INLINE uint32_t text_hash(Str text, SpanId span) {
  const uint32_t n = uint32_t(text.size());
  const uint32_t ends = n ? uint32_t(uint8_t(text[0])) << 8 | uint8_t(text[n - 1]) : 0;
  return (n * 0x9E3779B1u) ^ (ends * 0x85EBCA77u) ^ (uint32_t(span) * 0xC2B2AE3Du);
}

// What write_answer's identifiers and literals are written with (see there).
struct Words {
  const Token* tokens;
  const char* chars;
  const Token* input;
  const char* input_chars;
  const uint32_t* leaf;
  uint32_t leaves;
  uint32_t* table;
  size_t mask;
  uint32_t* ordinal;
};

// Writes identifier (kIdent) or literal `t`, entry `index` of the answer, at
// `p`: a copy of the input's leaf of its span id (identifiers only), a
// repeat of the record of an earlier one, or its own record, the
// `next_ordinal`th of its kind. Returns the end of what it wrote. Inlined
// into write_answer once for each kind.
template <bool kIdent>
FIELDOPS_INLINE char* write_word(const Words& w, const Token& t, size_t index,
                                 uint32_t& next_ordinal, char* p) {
  const Str s(w.chars + t.text_offset(), t.text_size());
  const uint32_t id = uint32_t(t.span());
  if (kIdent && id < w.leaves && w.leaf[id] != 0) {
    const Token& in = w.input[w.leaf[id] - 1];
    // The leaf has the span id; an identifier of the same rawness.
    if (in.same_head(t) && in.text_size() == s.size() &&
        same_bytes(w.input_chars + in.text_offset(), s.data(), s.size())) {
      *p = 'c';
      store_u32(p + 1, id);
      return p + 5;
    }
  }
  size_t h = text_hash(s, t.span()) & w.mask;
  for (; w.table[h] != 0; h = (h + 1) & w.mask) {
    const Token& f = w.tokens[w.table[h] - 1];
    // The same kind, span and rawness (a literal's flag byte is 0).
    if (f.same_head(t) && f.text_size() == s.size() &&
        same_bytes(w.chars + f.text_offset(), s.data(), s.size())) {
      *p = kIdent ? 'r' : 'R';
      store_u32(p + 1, w.ordinal[w.table[h] - 1]);
      return p + 5;
    }
  }
  w.table[h] = uint32_t(index + 1);
  w.ordinal[index] = next_ordinal++;
  // An identifier's record has its flags before the span; a literal's none.
  *p++ = kIdent ? 'i' : 'l';
  if (kIdent) *p++ = char(t.raw() ? 1 : 0);
  put_u32(p, id);
  put_u32(p, uint32_t(s.size()));
  put_text(p, s);
  return p;
}

// Writes the records of answer `ts` to call on `input` after its top-level
// tree count at `first`, with room for the longest records; returns the end
// of what it wrote. Identifiers are sent as copies of the input's leaf of
// their span id (index_leaves_by_span's `leaf`, which answers for ids below
// `leaves`) and as repeats of a record of their kind written before,
// literals as repeats, through `table`: an open-addressing table of `mask` +
// 1 slots, more than there are tokens, of the identifiers and literals
// written so far (the token's index + 1, 0 when empty), and `ordinal`, for
// each token in it, its ordinal among the records of its kind.
//
// Each group's tree count is known at its end: while a group is open, its
// record's fields after the tag hold the enclosing level's, where that
// level's record starts (40 bits, in the delimiter and span fields: the room
// of an answer of 2^32 entries and 4 GiB of text is below 2^40 bytes) and
// the trees it had (in the count field), so that the count of the innermost
// level stays in a local and no group is walked twice; its end writes the
// fields.
char* write_answer(const TokenStream& ts, const TokenStream& input, const uint32_t* const leaf,
                   const uint32_t leaves, uint32_t* const table, const size_t mask,
                   uint32_t* const ordinal, char* const first) {
  const Token* const tokens = ts.tokens().data();
  const size_t n = ts.size();
  const char* const chars = ts.text_data();
  const char* const input_chars = input.text_data();
  const Words words{tokens, chars,  input.tokens().data(), input_chars, leaf, leaves, table,
                    mask,   ordinal};
  uint32_t ordinals[2] = {0, 0};  // the next identifier record's, and literal record's
  uint32_t trees = 0;             // at the innermost level open
  char* level = first;            // the record of the innermost group open, or `first`
  char* p = first + 4;
  const Token* const end = tokens + n;
  for (const Token* at = tokens; at != end; ++at) {
    const Token& t = *at;
    // Punctuation first, ahead of the switch: an answer's most frequent kind.
    if (t.kind() == TokenKind::Punct) {
      ++trees;
      // An answer's punctuation is mostly the call site's: one byte, its
      // character, 0x80 added when joint.
      if (t.span() == kCallSite) {
        *p++ = char(uint8_t(t.punct_char()) | uint8_t(uint8_t(t.spacing()) << 7));
      } else {
        p[0] = 'p';
        p[1] = t.punct_char();
        p[2] = char(t.spacing());
        store_u32(p + 3, uint32_t(t.span()));
        p += 7;
      }
      continue;
    }
    switch (t.kind()) {
      case TokenKind::Ident:
        ++trees;
        p = write_word<true>(words, t, size_t(at - tokens), ordinals[0], p);
        break;
      case TokenKind::Literal:
        ++trees;
        p = write_word<false>(words, t, size_t(at - tokens), ordinals[1], p);
        break;
      case TokenKind::Punct:  // written above
        break;
      case TokenKind::Open: {
        ++trees;
        const auto outer = uint64_t(level - first);
        p[0] = 'g';
        p[1] = char(outer >> 32);
        store_u32(p + 2, uint32_t(outer));
        store_u32(p + 6, trees);
        level = p;
        trees = 0;
        p += 10;
        break;
      }
      case TokenKind::Close: {
        const uint64_t outer = uint64_t(uint8_t(level[1])) << 32 | load_u32(level + 2);
        const uint32_t outer_trees = load_u32(level + 6);
        const Token& open = tokens[t.open_index()];
        level[1] = char(open.delimiter());
        store_u32(level + 2, uint32_t(open.span()));
        store_u32(level + 6, trees);
        level = first + outer;
        trees = outer_trees;
        *p++ = 'e';
        break;
      }
    }
  }
  store_u32(first, trees);
  return p;
}

}  // namespace

Outcome<Done> encode_wire(const TokenStream& ts, String& out) {
  FIELDOPS_CHECK_OK(ts.check());
  // One pass writing in place into room of exactly the encoding's size.
  const size_t size = wire_size(ts);
  char* const first = out.append_unwritten(size);
  char* const end = write_records(ts, first);
  FIELDOPS_ASSERT(end == first + size, "encode_wire wrote other than wire_size() bytes");
  (void)end;
  return Done{};
}

Outcome<Done> encode_answer(const TokenStream& ts, const TokenStream& input, uint32_t span_count,
                            String& out) {
  InputLeaves leaves;
  Scratch<uint32_t> leaf(out.arena(), leaf_table_size(input, span_count));
  leaves.leaves = index_leaves_by_span(input, leaf);
  leaves.first = leaf.size() ? &leaf[0] : nullptr;
  Outcome<Done> done = encode_answer(ts, input, leaves, out);
  // The table is the Scratch's to give back.
  leaves.first = nullptr;
  return done;
}

Outcome<Done> encode_answer(const TokenStream& ts, const TokenStream& input,
                            const InputLeaves& leaves, String& out) {
  FIELDOPS_CHECK_OK(ts.check());
  Arena* const arena = out.arena();
  const size_t n = ts.size();
  size_t mask = 15;
  while (mask < n) mask = mask * 2 + 1;
  Scratch<uint32_t> table(arena, mask + 1);
  Scratch<uint32_t> ordinal(arena, n, false);
  // Written into room for the longest records (a group's, 10 bytes; an
  // identifier's, 10 and its text) and cut to what they took.
  const size_t start = out.size();
  char* const first = out.append_unwritten(4 + 10 * n + ts.text_bytes());
  char* const end = write_answer(ts, input, leaves.first, leaves.leaves, &table[0], mask,
                                 n ? &ordinal[0] : nullptr, first);
  out.resize(start + size_t(end - first));
  return Done{};
}

}  // namespace fieldops

#include "tokens/wire.h"

#include "tokens/wire_records.h"

namespace fieldops {

using wire_records::put_leaf_record;
using wire_records::store_u32;

void append_u32(String& out, uint32_t v) { store_u32(out.append_unwritten(4), v); }

Outcome<TokenStream> decode_input(Str bytes, uint32_t span_count, Arena* arena,
                                  Vec<uint32_t>& first_leaf) {
  return wire_records::decode<false>(bytes, span_count, arena, nullptr, &first_leaf,
                                     /*texts_outside=*/true);
}

namespace {

// A hash of every byte of a text and its span, eight bytes at a time, then
// four, then one, so that texts that share a length, their ends or a span
// still spread over the table; the probe compares whole texts.
FIELDOPS_INLINE uint64_t text_hash(Str s, SpanId span) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15u;
  uint64_t h = (uint64_t(span) << 32 | s.size()) * kMul;
  const char* const p = s.data();
  const size_t n = s.size();
  size_t i = 0;
  for (; n - i >= 8; i += 8) {
    uint64_t w;
    memcpy(&w, p + i, 8);
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  }
  uint64_t w = 0;
  if (n - i >= 4) {
    uint32_t half;
    memcpy(&half, p + i, 4);
    w = half;
    i += 4;
  }
  for (; i < n; ++i) w = w << 8 | uint8_t(p[i]);
  h = (h ^ w) * kMul;
  return h ^ (h >> 32);
}

FIELDOPS_INLINE bool same_text(Str a, Str b) {
  return a.size() == b.size() && same_bytes(a.data(), b.data(), a.size());
}

// An identifier or literal record already written, in AnswerWriter's table:
// its entry's index + 1 (0: the slot is empty) and its ordinal among the
// records of its kind.
struct Written {
  uint32_t entry;
  uint32_t ordinal;
};

// A group whose record is written but whose tree count is not known yet:
// where the count goes, and the trees the level around it had.
struct OpenGroup {
  char* count;
  uint32_t outer_trees;
};

// Writes the answer `ts` to a call on `input` (see encode_answer).
class AnswerWriter {
 public:
  AnswerWriter(const TokenStream& ts, const TokenStream& input, const Vec<uint32_t>& first_leaf)
      : ts_(ts),
        input_(input),
        chars_(ts.text_data()),
        input_chars_(input.text_data()),
        first_leaf_(first_leaf),
        table_(ts.arena()),
        open_(ts.arena()) {
    size_t slots = 16;
    while (slots <= ts.size()) slots *= 2;
    table_.reserve(slots);
    memset(table_.append_unwritten(slots), 0, slots * sizeof(Written));
    mask_ = slots - 1;
  }

  // Writes the records at `p`, which has room for the longest (a group's, 10
  // bytes; an identifier's, 10 and its text) after the top level's tree
  // count; returns the end of what it wrote.
  char* write(char* const first) {
    char* p = first + 4;
    uint32_t trees = 0;  // at the innermost level open
    const Token* const tokens = ts_.tokens().data();
    const Token* const end = tokens + ts_.size();
    for (const Token* t = tokens; t != end; ++t) {
      switch (t->kind()) {
        case TokenKind::Punct:
          ++trees;
          // Mostly the call site's: one byte, its character, 0x80 added when joint.
          if (t->span() == kCallSite) {
            *p++ = char(uint8_t(t->punct_char()) | uint8_t(uint8_t(t->spacing()) << 7));
          } else {
            p = put_leaf_record(p, *t, Str());
          }
          break;
        case TokenKind::Ident:
        case TokenKind::Literal:
          ++trees;
          p = word(*t, size_t(t - tokens), p);
          break;
        case TokenKind::Open:
          ++trees;
          p[0] = 'g';
          p[1] = char(t->delimiter());
          store_u32(p + 2, uint32_t(t->span()));
          open_.push_back(OpenGroup{p + 6, trees});
          trees = 0;
          p += 10;
          break;
        case TokenKind::Close:
          store_u32(open_.back().count, trees);
          trees = open_.back().outer_trees;
          open_.pop_back();
          *p++ = 'e';
          break;
      }
    }
    store_u32(first, trees);
    return p;
  }

  // Whether a shortened literal that is no copy of the input's leaf was left out.
  bool lost() const { return lost_; }

 private:
  // Writes identifier or literal `t`, entry `index`, at `p`: a copy of the
  // input's leaf of its span id (identifiers and shortened literals), a
  // repeat of an earlier record, or its own record. Returns the end of what
  // it wrote.
  FIELDOPS_INLINE char* word(const Token& t, size_t index, char* p) {
    const Str s = text(chars_, t);
    const bool ident = t.is_ident();
    const uint32_t id = uint32_t(t.span());
    if ((ident || t.shortened()) && id < first_leaf_.size() && first_leaf_[id] != 0) {
      const Token& in = input_[first_leaf_[id] - 1];
      // The leaf has the span id; the same kind and rawness (or shortness),
      // and the text.
      if (in.same_head(t) && same_text(text(input_chars_, in), s)) return tagged(p, 'c', id);
    }
    // A shortened literal's text is not here to write: only a copy names it.
    if (!ident && t.shortened()) {
      lost_ = true;
      return p;
    }
    size_t slot = size_t(text_hash(s, t.span())) & mask_;
    for (; table_[slot].entry != 0; slot = (slot + 1) & mask_) {
      const Written& w = table_[slot];
      const Token& f = ts_[w.entry - 1];
      // The same kind, span and rawness (the flag byte of a literal here is
      // 0), and the text.
      if (f.same_head(t) && same_text(text(chars_, f), s))
        return tagged(p, ident ? 'r' : 'R', w.ordinal);
    }
    uint32_t& next = ordinals_[ident ? 0 : 1];
    table_[slot] = Written{uint32_t(index + 1), next++};
    return put_leaf_record(p, t, s);
  }

  // The text of identifier or literal `t` of the stream whose texts are at `chars`.
  static FIELDOPS_INLINE Str text(const char* chars, const Token& t) {
    return Str(chars + t.text_offset(), t.text_size());
  }

  static FIELDOPS_INLINE char* tagged(char* p, char tag, uint32_t v) {
    p[0] = tag;
    store_u32(p + 1, v);
    return p + 5;
  }

  const TokenStream& ts_;
  const TokenStream& input_;
  const char* const chars_;        // ts_.text_data()
  const char* const input_chars_;  // input_.text_data()
  const Vec<uint32_t>& first_leaf_;
  Vec<Written> table_;  // a power of two of slots, more than there are entries
  size_t mask_;
  uint32_t ordinals_[2] = {0, 0};  // the next identifier record's, and literal record's
  Vec<OpenGroup> open_;            // the innermost last
  bool lost_ = false;
};

}  // namespace

Outcome<Done> encode_answer(const TokenStream& ts, const TokenStream& input,
                            const Vec<uint32_t>& first_leaf, String& out) {
  FIELDOPS_CHECK_OK(ts.check());
  AnswerWriter writer(ts, input, first_leaf);
  // Written into room for the longest records and cut to what they took.
  const size_t start = out.size();
  char* const first = out.append_unwritten(4 + 10 * ts.size() + ts.text_bytes());
  char* const end = writer.write(first);
  if (writer.lost()) {
    out.resize(start);
    return internal_failure("a shortened literal in the expansion is no copy of the input's");
  }
  out.resize(start + size_t(end - first));
  return Done{};
}

}  // namespace fieldops

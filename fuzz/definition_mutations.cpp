// definition_mutations: valid type definitions broken by one token, and what
// the derive makes of them.
//
//   definition_mutations mutate SEED COUNT < ITEMS > MUTANTS
//   definition_mutations judge < MUTANTS > VERDICTS
//   definition_mutations replay FILE
//
// ITEMS is Rust text holding items separated by blank lines (what the
// definition fuzzer prints with FIELDOPS_FUZZ_PRINT). `mutate` writes COUNT
// records, each one item of ITEMS (taken in turn) with one mutation chosen
// by a generator seeded with SEED: a deleted `,`, `;`, `:`, `>` or `::`; a
// duplicated, inserted or swapped token tree; a group with another
// delimiter. Records are printed token streams, each ended by a 0x1E byte.
// `judge` runs derive(Add) on each record and writes one line per record:
// `expands HASH` (FNV-1a of the printed impl), `refused MESSAGE`,
// `parse-error MESSAGE`, or `unlexable MESSAGE`.
//
// `replay` reads a file of cases, one a line (`#` lines are comments):
//   rejected<TAB>ITEM           rustc's parser rejects ITEM: a parse error is due
//   accepted<TAB>VERDICT<TAB>ITEM   rustc accepts it: the verdict must be VERDICT
// and exits 1 listing every case whose verdict differs. The cases were judged
// by rustc and by the derive as it was before its parser read a grammar
// (fuzz/mutation_property.py writes them); nothing here decides what Rust is.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "derive_items.h"
#include "fuzz_support.h"
#include "support/std_interop.h"
#include "text/lexer.h"
#include "text/printer.h"

namespace fieldops {
namespace {

using fuzz::copy_token;

class Random {
 public:
  explicit Random(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return s_;
  }
  size_t below(size_t n) { return n ? size_t(next() % n) : 0; }

 private:
  uint64_t s_;
};

// What a mutation does: tokens [cut, cut_end) are dropped, `extra` goes in
// before token `insert_at`, tree [swap, swap_end) trades places with the
// tree after it, and the Open at `redelimit` takes `delimiter`.
struct Mutation {
  size_t cut = SIZE_MAX, cut_end = SIZE_MAX;
  size_t insert_at = SIZE_MAX;
  TokenStream extra;
  size_t swap = SIZE_MAX;
  size_t redelimit = SIZE_MAX;
  Delimiter delimiter = Delimiter::Parenthesis;
};

TokenStream apply(const TokenStream& in, const Mutation& m) {
  TokenStream out;
  std::vector<TokenIndex> open;
  auto copy_range = [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i)
      copy_token(out, in, i, open, i == m.redelimit ? &m.delimiter : nullptr);
  };
  for (size_t i = 0; i < in.size();) {
    if (i == m.insert_at) {
      std::vector<TokenIndex> extra_open;
      for (size_t k = 0; k < m.extra.size(); ++k) copy_token(out, m.extra, k, extra_open);
    }
    if (i == m.cut) {
      i = m.cut_end;
      continue;
    }
    if (i == m.swap) {
      const size_t second = in.next(i), after = in.next(second);
      copy_range(second, after);
      copy_range(i, second);
      i = after;
      continue;
    }
    copy_range(i, i + 1);
    ++i;
  }
  if (m.insert_at == in.size()) {
    std::vector<TokenIndex> extra_open;
    for (size_t k = 0; k < m.extra.size(); ++k) copy_token(out, m.extra, k, extra_open);
  }
  return out;
}

// Tokens one may insert, each a piece of Rust some rule reads.
const char* const kInserts[] = {",", ";",  ":",  "::",  "<",  ">",  "=", "+",     "&",
                                "!", "'a", "u8", "mut", "fn", "()", "1", "where", "dyn"};

// One mutation of `item`, or false when the chosen kind has no place in it.
bool mutate(const TokenStream& item, Random& rng, TokenStream& out) {
  Mutation m;
  std::vector<size_t> places;
  switch (rng.below(5)) {
    case 0: {  // delete a `,`, `;`, `:`, `>` or `::`
      for (size_t i = 0; i < item.size(); ++i) {
        const Token& t = item[i];
        if (t.is_punct(',') || t.is_punct(';') || t.is_punct(':') || t.is_punct('>'))
          places.push_back(i);
      }
      if (places.empty()) return false;
      m.cut = places[rng.below(places.size())];
      m.cut_end = m.cut + 1;
      // `::` goes as a whole.
      if (item[m.cut].is_punct(':')) {
        if (item[m.cut].joint() && m.cut + 1 < item.size() && item[m.cut + 1].is_punct(':'))
          m.cut_end = m.cut + 2;
        else if (m.cut > 0 && item[m.cut - 1].is_punct(':') && item[m.cut - 1].joint())
          m.cut -= 1;
      }
      break;
    }
    case 1: {  // duplicate a tree
      for (size_t i = 0; i < item.size(); ++i)
        if (!item[i].is_close()) places.push_back(i);
      if (places.empty()) return false;
      const size_t at = places[rng.below(places.size())];
      m.insert_at = item.next(at);
      m.extra.append(item, at, item.next(at));
      break;
    }
    case 2: {  // insert a token
      m.insert_at = rng.below(item.size() + 1);
      Outcome<Lexed> piece = lex(kInserts[rng.below(sizeof kInserts / sizeof *kInserts)], false);
      if (!piece.ok()) return false;
      m.extra = std::move(piece->tokens);
      break;
    }
    case 3: {  // swap a tree with the next one at its level
      for (size_t i = 0; i < item.size(); ++i) {
        if (item[i].is_close()) continue;
        const size_t second = item.next(i);
        if (second < item.size() && !item[second].is_close()) places.push_back(i);
      }
      if (places.empty()) return false;
      m.swap = places[rng.below(places.size())];
      break;
    }
    default: {  // re-delimit a group
      for (size_t i = 0; i < item.size(); ++i)
        if (item[i].is_open() && !item[i].is_group(Delimiter::None)) places.push_back(i);
      if (places.empty()) return false;
      m.redelimit = places[rng.below(places.size())];
      const Delimiter d = item[m.redelimit].delimiter();
      static const Delimiter kOthers[3][2] = {{Delimiter::Brace, Delimiter::Bracket},
                                              {Delimiter::Parenthesis, Delimiter::Bracket},
                                              {Delimiter::Parenthesis, Delimiter::Brace}};
      m.delimiter = kOthers[size_t(d)][rng.below(2)];
      break;
    }
  }
  out = apply(item, m);
  return true;
}

std::string read_all(std::istream& in) {
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint64_t fnv1a(const std::string& s) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

std::string verdict(const std::string& item) {
  Outcome<Lexed> lexed = lex(item, false);
  if (!lexed.ok()) return "unlexable " + message_of(lexed);
  tools::Expansion e = tools::run_derive("Add", lexed->tokens);
  switch (e.status) {
    case tools::Expansion::Status::Ok: {
      char hash[17];
      std::snprintf(hash, sizeof hash, "%016llx", (unsigned long long)fnv1a(print(e.tokens)));
      return std::string("expands ") + hash;
    }
    case tools::Expansion::Status::Refused:
      return "refused " + e.message;
    case tools::Expansion::Status::ParseError:
      return "parse-error " + e.message;
    case tools::Expansion::Status::Broken:
      break;
  }
  return "broken " + e.message;
}

int run_mutate(uint64_t seed, size_t count) {
  const std::string text = read_all(std::cin);
  std::vector<TokenStream> items;
  for (size_t begin = 0; begin < text.size();) {
    size_t end = text.find("\n\n", begin);
    if (end == std::string::npos) end = text.size();
    Outcome<Lexed> lexed = lex(std::string_view(text).substr(begin, end - begin), false);
    if (lexed.ok() && !lexed->tokens.empty()) items.push_back(std::move(lexed->tokens));
    begin = end + 2;
  }
  if (items.empty()) return std::fprintf(stderr, "no items on standard input\n"), 2;
  Random rng(seed);
  for (size_t made = 0, tries = 0; made < count && tries < count * 10; ++tries) {
    TokenStream mutant;
    if (!mutate(items[tries % items.size()], rng, mutant)) continue;
    std::fputs(print(mutant).c_str(), stdout);
    std::fputc(0x1E, stdout);
    ++made;
  }
  return 0;
}

int run_judge() {
  const std::string text = read_all(std::cin);
  for (size_t begin = 0; begin < text.size();) {
    size_t end = text.find('\x1E', begin);
    if (end == std::string::npos) end = text.size();
    std::string v = verdict(text.substr(begin, end - begin));
    for (char& c : v)
      if (c == '\n') c = ' ';
    std::printf("%s\n", v.c_str());
    begin = end + 1;
  }
  return 0;
}

int run_replay(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return std::fprintf(stderr, "cannot read %s\n", path), 2;
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  std::istringstream lines(text);
  size_t cases = 0, wrong = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    const bool rejected = line.compare(0, tab, "rejected") == 0;
    std::string expected, item;
    if (rejected) {
      item = line.substr(tab + 1);
    } else {
      const size_t tab2 = line.find('\t', tab + 1);
      expected = line.substr(tab + 1, tab2 - tab - 1);
      item = line.substr(tab2 + 1);
    }
    ++cases;
    const std::string got = verdict(item);
    const bool ok = rejected ? got.compare(0, 12, "parse-error ") == 0 : got == expected;
    if (!ok) {
      ++wrong;
      std::fprintf(stderr, "%s\n  rustc %s; expected %s, got %s\n", item.c_str(),
                   rejected ? "rejects it" : "accepts it",
                   rejected ? "a parse error" : expected.c_str(), got.c_str());
    }
  }
  std::printf("%zu cases, %zu wrong\n", cases, wrong);
  return wrong || !cases ? 1 : 0;
}

}  // namespace
}  // namespace fieldops

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "mutate" && argc == 4)
    return fieldops::run_mutate(std::strtoull(argv[2], nullptr, 10),
                                std::strtoull(argv[3], nullptr, 10));
  if (mode == "judge" && argc == 2) return fieldops::run_judge();
  if (mode == "replay" && argc == 3) return fieldops::run_replay(argv[2]);
  std::fprintf(stderr,
               "usage: definition_mutations mutate SEED COUNT < ITEMS\n"
               "       definition_mutations judge < MUTANTS\n"
               "       definition_mutations replay FILE\n");
  return 2;
}

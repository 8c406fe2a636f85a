// fieldops_expand: a Rust source file with its fieldops derives written out.
//
//   fieldops_expand [FILE]      (standard input when FILE is omitted or "-")
//
// Every top-level struct, enum or union whose `#[derive(…)]` lists one of the
// ten derives (as `fieldops::Add`, `::fieldops::Add` or a bare `Add`) is
// printed without those paths (the attribute is dropped when nothing else is
// left in it), followed by the impls the engine generates for it, through the
// same C ABI call the proc-macro makes. Everything else is copied. The output
// is the canonical printed form of the tokens, one item a line: comments are
// gone and doc comments are `#[doc = "…"]` attributes, as rustc sees them.
// Items inside modules, functions or macro bodies are copied unexpanded.
//
// Exit status 0 on success; 1 with a message on standard error when the file
// does not lex or a derive refuses an item (the message rustc would show).
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fieldops.h"
#include "tokens/lexer.h"
#include "tokens/printer.h"
#include "tokens/token_stream.h"
#include "tokens/wire.h"

namespace fieldops {
namespace {

bool is_fieldops_derive(std::string_view name) {
#define FIELDOPS_DERIVE(n, family) \
  if (name == #n) return true;
#include "engine/derives.def"
  return false;
}

// A derive path of the attribute group's contents, tokens [begin, end).
struct DerivePath {
  size_t begin, end;
  std::string derive;  // the fieldops derive it names, else empty
};

// The comma-separated paths inside `derive( … )`, the group's Open at `open`.
std::vector<DerivePath> derive_paths(const TokenStream& ts, size_t open) {
  std::vector<DerivePath> out;
  size_t close = ts[open].a, i = open + 1;
  while (i < close) {
    size_t begin = i;
    while (i < close && !ts.is_punct(i, ',')) i = ts.next(i);
    DerivePath p{begin, i, {}};
    // `fieldops :: NAME`, `:: fieldops :: NAME` or `NAME`.
    size_t k = begin;
    if (k + 1 < i && ts.is_punct(k, ':') && ts.is_punct(k + 1, ':')) k += 2;
    size_t name = i;  // none
    if (k + 4 == i && ts.is_ident(k, "fieldops") && ts.is_punct(k + 1, ':') && ts.is_punct(k + 2, ':')) {
      name = k + 3;
    } else if (k == begin && begin + 1 == i) {
      name = begin;
    }
    if (name < i && ts[name].kind == TokenKind::Ident && !ts[name].raw() &&
        is_fieldops_derive(ts.text(name)))
      p.derive = std::string(ts.text(name));
    out.push_back(std::move(p));
    if (i < close) ++i;  // the comma
  }
  return out;
}

// Is token i the start of `# [ derive ( … ) ]`? Returns the Open of the
// parenthesis group, or 0.
size_t derive_attribute(const TokenStream& ts, size_t i) {
  if (!ts.is_punct(i, '#') || i + 1 >= ts.size() || !ts[i + 1].is_group(Delimiter::Bracket))
    return 0;
  size_t inner = i + 2, close = ts[i + 1].a;
  if (!ts.is_ident(inner, "derive") || inner + 1 >= close ||
      !ts[inner + 1].is_group(Delimiter::Parenthesis) || ts.next(inner + 1) != close)
    return 0;
  return inner + 1;
}

// The end of the struct, enum or union item whose keyword is at i: after its
// brace group, or its ";", at angle depth 0. 0 when it has none.
size_t definition_end(const TokenStream& ts, size_t i) {
  size_t depth = 0;
  for (; i < ts.size(); i = ts.next(i)) {
    const Token& t = ts[i];
    if (t.kind == TokenKind::Close) return 0;
    if (t.is_punct('<')) ++depth;
    if (t.is_punct('>') && !(i > 0 && ts[i - 1].is_punct('-') && ts[i - 1].joint()) && depth > 0)
      --depth;
    if (depth == 0 && (t.is_punct(';') || t.is_group(Delimiter::Brace))) return ts.next(i);
  }
  return 0;
}

bool expand(const std::string& derive, const TokenStream& item, std::string& out) {
  std::string wire, result;
  encode_wire(item, wire);
  FieldopsBuffer buf{};
  uint32_t status = fieldops_expand(reinterpret_cast<const uint8_t*>(derive.data()), derive.size(),
                                    reinterpret_cast<const uint8_t*>(wire.data()), wire.size(),
                                    uint32_t(item.size()), &buf);
  result.assign(reinterpret_cast<const char*>(buf.ptr), buf.len);
  fieldops_free(buf);
  if (status == FIELDOPS_OK) {
    DecodeResult decoded = decode_wire(result, uint32_t(item.size()));
    if (!decoded.ok()) {
      std::fprintf(stderr, "fieldops_expand: derive(%s): %s\n", derive.c_str(), decoded.error.c_str());
      return false;
    }
    out += print(decoded.tokens);
    out += '\n';
    return true;
  }
  if (status == FIELDOPS_PARSE_ERROR) {
    // The messages, each a u32-LE length and the text.
    std::string text;
    for (size_t i = 0; i + 4 <= result.size();) {
      uint32_t n = uint32_t(uint8_t(result[i])) | uint32_t(uint8_t(result[i + 1])) << 8 |
                   uint32_t(uint8_t(result[i + 2])) << 16 | uint32_t(uint8_t(result[i + 3])) << 24;
      if (n > result.size() - i - 4) break;
      if (!text.empty()) text += "; ";
      text.append(result, i + 4, n);
      i += 4 + n;
    }
    result = "parse error: " + text;
  }
  std::fprintf(stderr, "fieldops_expand: derive(%s): %s\n", derive.c_str(), result.c_str());
  return false;
}

bool run(std::string_view source, std::string& out) {
  LexResult lexed = lex(source, false);
  if (!lexed.ok()) {
    std::fprintf(stderr, "fieldops_expand: %s\n", lexed.error.c_str());
    return false;
  }
  const TokenStream& ts = lexed.tokens;
  size_t copied = 0;  // tokens before this one are in `out`
  auto copy = [&](size_t begin, size_t end) {
    if (begin >= end) return;
    TokenStream part;
    part.append(ts, begin, end);
    out += print(part);
    out += '\n';
  };
  for (size_t i = 0; i < ts.size();) {
    if (!derive_attribute(ts, i)) {
      i = ts.next(i);
      continue;
    }
    // The item's attributes start at i: collect them, then find the keyword.
    size_t start = i, k = i;
    while (ts.is_punct(k, '#') && k + 1 < ts.size() && ts[k + 1].is_group(Delimiter::Bracket))
      k = ts.next(k + 1);
    size_t kw = k;
    if (ts.is_ident(kw, "pub")) {
      ++kw;
      if (kw < ts.size() && ts[kw].is_group(Delimiter::Parenthesis)) kw = ts.next(kw);
    }
    if (!(ts.is_ident(kw, "struct") || ts.is_ident(kw, "enum") || ts.is_ident(kw, "union"))) {
      i = k;
      continue;
    }
    size_t end = definition_end(ts, kw);
    if (end == 0) {
      i = k;
      continue;
    }
    // The item as rustc hands it to each derive: the fieldops paths taken out
    // of its derive attributes.
    std::vector<std::string> derives;
    TokenStream item;
    for (size_t a = start; a < k; a = ts.next(a + 1)) {
      size_t paren = derive_attribute(ts, a);
      if (!paren) {
        item.append(ts, a, ts.next(a + 1));
        continue;
      }
      std::vector<DerivePath> paths = derive_paths(ts, paren);
      std::vector<const DerivePath*> kept;
      for (const DerivePath& p : paths) {
        if (p.derive.empty()) {
          kept.push_back(&p);
        } else {
          derives.push_back(p.derive);
        }
      }
      if (kept.empty()) continue;
      item.push_punct('#', Spacing::Alone, kCallSite);
      uint32_t bracket = item.open(Delimiter::Bracket, kCallSite);
      item.push_ident("derive", kCallSite);
      uint32_t paren_out = item.open(Delimiter::Parenthesis, kCallSite);
      for (size_t n = 0; n < kept.size(); ++n) {
        if (n) item.push_punct(',', Spacing::Alone, kCallSite);
        item.append(ts, kept[n]->begin, kept[n]->end);
      }
      item.close(paren_out);
      item.close(bracket);
    }
    item.append(ts, k, end);
    copy(copied, start);
    out += print(item);
    out += '\n';
    for (const std::string& d : derives)
      if (!expand(d, item, out)) return false;
    copied = i = end;
  }
  copy(copied, ts.size());
  return true;
}

}  // namespace
}  // namespace fieldops

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && argv[1][0] == '-' && argv[1][1] != 0)) {
    std::fprintf(stderr, "usage: fieldops_expand [FILE]\n");
    return 2;
  }
  std::FILE* in = stdin;
  if (argc == 2 && std::string_view(argv[1]) != "-") {
    in = std::fopen(argv[1], "rb");
    if (!in) {
      std::perror(argv[1]);
      return 1;
    }
  }
  std::string source;
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) source.append(buf, n);
  if (in != stdin) std::fclose(in);
  std::string out;
  if (!fieldops::run(source, out)) return 1;
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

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

#include "derive_items.h"
#include "support/std_interop.h"
#include "text/lexer.h"
#include "text/printer.h"
#include "tokens/token_stream.h"

namespace fieldops {
namespace {

bool expand(const std::string& derive, const TokenStream& item, std::string& out) {
  tools::Expansion e = tools::run_derive(derive, item);
  if (e.status == tools::Expansion::Status::Ok) {
    out += print(e.tokens);
    out += '\n';
    return true;
  }
  const char* what = e.status == tools::Expansion::Status::ParseError ? "parse error: " : "";
  std::fprintf(stderr, "fieldops_expand: derive(%s): %s%s\n", derive.c_str(), what,
               e.message.c_str());
  return false;
}

bool run(std::string_view source, std::string& out) {
  Outcome<Lexed> lexed = lex(source, false);
  if (!lexed.ok()) {
    std::fprintf(stderr, "fieldops_expand: %s\n", message_of(lexed).c_str());
    return false;
  }
  const TokenStream& ts = lexed->tokens;
  size_t copied = 0;  // tokens before this one are in `out`
  auto copy = [&](size_t begin, size_t end) {
    if (begin >= end) return;
    TokenStream part;
    part.append(ts, begin, end);
    out += print(part);
    out += '\n';
  };
  for (const tools::DeriveItem& found : tools::find_derive_items(ts, false)) {
    // The item as rustc hands it to each derive, which is also what is printed.
    TokenStream item = tools::derive_input(ts, found);
    copy(copied, found.begin);
    out += print(item);
    out += '\n';
    for (const tools::DerivePath& d : found.derives)
      if (!expand(d.derive, item, out)) return false;
    copied = found.end;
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

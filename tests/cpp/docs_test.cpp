// The impls shown in the crate documentation (src/lib.rs) and in README.md
// are what the engine generates, token for token.
//
// A code block that shows an expansion holds a type definition (in rustdoc
// hidden lines, `# …`, or plainly) and then, from the first line that starts
// with `impl`, the impls: one per derive, named by the trait the impl's
// first line implements (`::core::ops::NAME for`).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "derive_items.h"
#include "support/std_interop.h"
#include "text/lexer.h"

#ifndef FIELDOPS_SOURCE_DIR
#error "FIELDOPS_SOURCE_DIR must name the repository"
#endif

namespace fieldops::tools {
namespace {

std::string read(const std::string& relative) {
  std::ifstream in(std::string(FIELDOPS_SOURCE_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in) << relative;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

// The lines of doc comments (`///`, `//!`) with the marker and one space
// removed; for Markdown, the text itself.
std::vector<std::string> doc_lines(const std::string& text, bool rust) {
  std::vector<std::string> out;
  for (const std::string& line : lines_of(text)) {
    if (!rust) {
      out.push_back(line);
      continue;
    }
    size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos ||
        line.compare(at, 3, "///") != 0 && line.compare(at, 3, "//!") != 0) {
      out.emplace_back();  // keeps the line numbers
      continue;
    }
    std::string rest = line.substr(at + 3);
    out.push_back(rest.rfind(' ', 0) == 0 ? rest.substr(1) : rest);
  }
  return out;
}

struct Block {
  size_t line;  // of the opening fence, 1-based
  std::vector<std::string> lines;
};

// Fenced blocks whose info string is empty or starts with "rust".
std::vector<Block> rust_blocks(const std::vector<std::string>& lines) {
  std::vector<Block> out;
  bool in = false, keep = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.rfind("```", 0) == 0) {
      if (!in) {
        std::string info = l.substr(3);
        keep = info.empty() || info.rfind("rust", 0) == 0;
        if (keep) out.push_back(Block{i + 1, {}});
      }
      in = !in;
      continue;
    }
    if (in && keep) out.back().lines.push_back(l);
  }
  return out;
}

// A rustdoc hidden line (`# x` or `#`) shown.
std::string unhidden(const std::string& line) {
  if (line == "#") return "";
  if (line.rfind("# ", 0) == 0) return line.substr(2);
  return line;
}

std::string spelled(const TokenStream& ts) {
  std::string out;
  for (size_t i = 0; i < ts.size(); ++i) {
    const Token& t = ts[i];
    if (!out.empty()) out += ' ';
    if (t.kind() == TokenKind::Ident || t.kind() == TokenKind::Literal) {
      out += t.is_ident() && t.raw() ? "r#" : "";
      out += to_std(ts.text(t));
    } else if (t.kind() == TokenKind::Punct) {
      out += t.punct_char();
    } else {
      out += (t.kind() == TokenKind::Open ? "({[ " : ")}] ")[int(t.delimiter())];
    }
  }
  return out;
}

// Checks every expansion block of `file`; returns the derives they show.
std::set<std::string> check_expansions(const std::string& file, bool rust) {
  std::set<std::string> shown;
  for (const Block& b : rust_blocks(doc_lines(read(file), rust))) {
    std::string item, impls;
    std::vector<std::string> derives;
    bool in_impls = false;
    for (const std::string& raw : b.lines) {
      std::string line = unhidden(raw);
      if (line.rfind("impl", 0) == 0) {
        // The trait implemented, not one in a bound: the last before ` for `.
        size_t at = line.rfind("::core::ops::", line.find(" for "));
        if (at == std::string::npos) break;
        in_impls = true;
        size_t name = at + 13, end = line.find_first_of("< ", name);
        derives.push_back(line.substr(name, end - name));
      }
      (in_impls ? impls : item) += line + "\n";
    }
    if (derives.empty()) continue;
    SCOPED_TRACE(file + ": the block at line " + std::to_string(b.line));
    Outcome<Lexed> input = lex(item, false), expected = lex(impls, false);
    EXPECT_TRUE(input.ok()) << message_of(input);
    EXPECT_TRUE(expected.ok()) << message_of(expected);
    TokenStream generated;
    for (const std::string& d : derives) {
      Expansion e = run_derive(d, input->tokens);
      EXPECT_EQ(e.status, Expansion::Status::Ok) << d << ": " << e.message;
      generated.append(e.tokens);
      shown.insert(d);
    }
    EXPECT_EQ(spelled(expected->tokens), spelled(generated)) << item;
  }
  return shown;
}

TEST(Docs, CrateDocumentationShowsTheGeneratedImplsOfAllTenDerives) {
  std::set<std::string> shown = check_expansions("src/lib.rs", true);
  const std::set<std::string> all = {"Add",         "Sub",         "BitAnd",    "BitOr",
                                     "BitXor",      "AddAssign",   "SubAssign", "BitAndAssign",
                                     "BitOrAssign", "BitXorAssign"};
  EXPECT_EQ(shown, all);
}

TEST(Docs, ReadmeShowsTheGeneratedImpls) {
  EXPECT_FALSE(check_expansions("README.md", false).empty());
}

TEST(Docs, BlocksAreReadAsRustdocReadsThem) {
  // Fences, info strings, hidden lines and the doc-comment markers.
  const std::string text =
      "//! ```\n"
      "//! # struct P;\n"
      "//! #[inline]\n"
      "//!\n"
      "//! ```\n"
      "//! ```text\n"
      "//! impl ::core::ops::Add for P {}\n"
      "//! ```\n"
      "/// ```rust,ignore\n"
      "///     a\n"
      "/// ```\n";
  std::vector<Block> blocks = rust_blocks(doc_lines(text, true));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].line, 1u);
  EXPECT_EQ(blocks[0].lines, (std::vector<std::string>{"# struct P;", "#[inline]", ""}));
  EXPECT_EQ(blocks[1].lines, (std::vector<std::string>{"    a"}));
  EXPECT_EQ(unhidden(blocks[0].lines[0]), "struct P;");
  EXPECT_EQ(unhidden(blocks[0].lines[1]), "#[inline]");
  EXPECT_EQ(unhidden("#"), "");
}

}  // namespace
}  // namespace fieldops::tools

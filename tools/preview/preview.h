// The expansion preview: the impls fieldops derives generate for the items
// of a Rust source file, laid out to read, without compiling anything.
#pragma once

#include <string>
#include <string_view>

namespace fieldops::tools {

struct PreviewOptions {
  // The rustfmt to lay the impls out with (fed on standard input, run as
  // `rustfmt --edition 2021 --emit stdout`); empty for the plain layout.
  std::string rustfmt;
};

struct Preview {
  // For each item with fieldops derives, in source order: a comment line
  // `// FILE:LINE: struct NAME: derive(…)`, then the impls of the derives
  // that took it.
  std::string out;
  // One line per derive that refused its item or could not parse it, and
  // per file that does not lex: `FILE:LINE: error: …`.
  std::string errors;
  // A note when rustfmt was asked for and failed (the plain layout is used then).
  std::string notes;
  bool ok() const { return errors.empty(); }
};

// The preview of `source`, whose name in messages is `file`.
Preview preview(std::string_view file, std::string_view source, const PreviewOptions& options);

// Runs `rustfmt --edition 2021 --emit stdout` with `text` on standard input.
// False, with what went wrong in `error`, when it cannot run or fails.
bool run_rustfmt(const std::string& rustfmt, const std::string& text, std::string& out,
                 std::string& error);

// The path of `program` in a directory of $PATH where it is executable; empty if none.
std::string find_on_path(std::string_view program);

}  // namespace fieldops::tools

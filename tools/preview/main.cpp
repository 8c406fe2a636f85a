// fieldops-preview: the impls that fieldops derives generate for a Rust file.
//
//   fieldops-preview [--plain] FILE...     ("-" reads standard input)
//
// Every struct, enum and union whose `#[derive(…)]` attributes name fieldops
// derives (`Add`, `fieldops::Add`, `::fieldops::Add`, …; other derives are
// left alone), also inside modules and function bodies, gets a comment line
// `// FILE:LINE: struct NAME: derive(…)` and the impls its derives generate,
// as the engine generates them inside rustc. They go through rustfmt when it
// is on PATH (unless --plain), else a plain layout of our own.
//
// A derive that refuses its item, or cannot parse it, is reported on standard
// error as `FILE:LINE: error: …` at the line of the derive, with the message
// rustc would show; the other items are still previewed. Exit status 0 when
// every derive took its item, 1 otherwise, 2 for a usage error.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "preview/preview.h"
#include "support/std_interop.h"

namespace {

bool read_all(std::FILE* in, std::string& out) {
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) out.append(buf, n);
  return !std::ferror(in);
}

int usage() {
  std::fprintf(stderr, "usage: fieldops-preview [--plain] FILE...   (\"-\" for standard input)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool plain = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--plain") {
      plain = true;
    } else if (arg == "-h" || arg == "--help") {
      usage();
      return 0;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage();
    } else {
      files.emplace_back(arg);
    }
  }
  if (files.empty()) return usage();

  fieldops::tools::PreviewOptions options;
  if (!plain) options.rustfmt = fieldops::tools::find_on_path("rustfmt");
  int status = 0;
  for (size_t n = 0; n < files.size(); ++n) {
    const std::string& file = files[n];
    std::string source;
    std::FILE* in = file == "-" ? stdin : std::fopen(file.c_str(), "rb");
    if (!in || !read_all(in, source)) {
      std::perror(file.c_str());
      if (in && in != stdin) std::fclose(in);
      status = 1;
      continue;
    }
    if (in != stdin) std::fclose(in);
    fieldops::tools::Preview p =
        fieldops::tools::preview(file == "-" ? "<stdin>" : file, source, options);
    if (n > 0 && !p.out.empty()) std::fputc('\n', stdout);
    std::fwrite(p.out.data(), 1, p.out.size(), stdout);
    std::fflush(stdout);
    std::fputs(p.notes.c_str(), stderr);
    std::fputs(p.errors.c_str(), stderr);
    if (!p.ok()) status = 1;
  }
  return status;
}

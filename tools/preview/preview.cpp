#include "preview/preview.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "derive_items.h"
#include "preview/layout.h"
#include "support/std_interop.h"
#include "text/lexer.h"
#include "text/printer.h"
#include "tokens/token_stream.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fieldops::tools {
namespace {

// `what at L:C`, the lexer's form, as `FILE:L:C: error: what`.
std::string lex_error(std::string_view file, const std::string& error) {
  size_t at = error.rfind(" at ");
  if (at != std::string::npos &&
      error.find_first_not_of("0123456789:", at + 4) == std::string::npos)
    return std::string(file) + ":" + error.substr(at + 4) + ": error: " + error.substr(0, at) +
           "\n";
  return std::string(file) + ": error: " + error + "\n";
}

std::string item_name(const TokenStream& ts, size_t keyword) {
  if (keyword + 1 >= ts.size() || ts[keyword + 1].kind() != TokenKind::Ident) return "?";
  std::string name = to_std(ts.text(keyword + 1));
  return ts[keyword + 1].raw() ? "r#" + name : name;
}

#ifndef _WIN32
std::string shell_quoted(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// A temporary file holding `text`; its path, or empty.
std::string temp_file(const std::string& text) {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/fieldops-preview-XXXXXX";
  std::vector<char> buf(path.begin(), path.end());
  buf.push_back('\0');
  int fd = mkstemp(buf.data());
  if (fd < 0) return {};
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  close(fd);
  path.assign(buf.data());
  if (done != text.size()) {
    std::remove(path.c_str());
    return {};
  }
  return path;
}

std::string read_file(const std::string& path) {
  std::string out;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

}  // namespace

bool run_rustfmt(const std::string& rustfmt, const std::string& text, std::string& out,
                 std::string& error) {
  std::string input = temp_file(text), errors = temp_file("");
  bool ok = false;
  if (input.empty() || errors.empty()) {
    error = "cannot write a temporary file";
  } else {
    std::string command = shell_quoted(rustfmt) + " --edition 2021 --emit stdout < " +
                          shell_quoted(input) + " 2> " + shell_quoted(errors);
    if (std::FILE* p = popen(command.c_str(), "r")) {
      std::string formatted;
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) formatted.append(buf, n);
      int status = pclose(p);
      if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        out = std::move(formatted);
        ok = true;
      } else {
        std::string said = read_file(errors);
        error = "exited with status " +
                std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                (said.empty() ? "" : ": " + said.substr(0, said.find('\n')));
      }
    } else {
      error = "cannot be started";
    }
  }
  if (!input.empty()) std::remove(input.c_str());
  if (!errors.empty()) std::remove(errors.c_str());
  return ok;
}
#else
}  // namespace

bool run_rustfmt(const std::string&, const std::string&, std::string&, std::string& error) {
  error = "is not run on this platform";
  return false;
}
#endif

std::string find_on_path(std::string_view program) {
#ifndef _WIN32
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string_view dirs(path);
  while (true) {
    size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + std::string(program);
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return {};
    dirs.remove_prefix(colon + 1);
  }
#else
  (void)program;
  return {};
#endif
}

Preview preview(std::string_view file, std::string_view source, const PreviewOptions& options) {
  Preview p;
  Outcome<Lexed> lexed = lex(source, false, true);
  if (!lexed.ok()) {
    p.errors = lex_error(file, message_of(lexed));
    return p;
  }
  const TokenStream& ts = lexed->tokens;
  auto where = [&](size_t token) {
    return std::string(file) + ":" + std::to_string(lexed->lines[token]);
  };

  std::string plain, text;  // the impls in the plain layout, and as text for rustfmt
  for (const DeriveItem& item : find_derive_items(ts, true)) {
    std::string header = "// " + where(item.keyword) + ": " + to_std(ts.text(item.keyword)) + " " +
                         item_name(ts, item.keyword) + ": derive(";
    for (size_t n = 0; n < item.derives.size(); ++n)
      header += (n ? ", " : "") + item.derives[n].derive;
    header += ")\n";
    if (!plain.empty()) {
      plain += '\n';
      text += '\n';
    }
    plain += header;
    text += header;
    TokenStream input = derive_input(ts, item);
    for (const DerivePath& d : item.derives) {
      Expansion e = run_derive(d.derive, input);
      if (e.status == Expansion::Status::Ok) {
        plain += plain_layout(e.tokens);
        // rustfmt reads the tokens again: the canonical form keeps them exact.
        text += print(e.tokens);
        text += '\n';
        continue;
      }
      // The failure in place of the impl, and as an error at the derive.
      std::string failure =
          "derive(" + d.derive + ") on " + item_name(ts, item.keyword) + ": " +
          (e.status == Expansion::Status::ParseError ? "cannot parse the item: " : "") + e.message;
      p.errors += where(d.name) + ": error: " + failure + "\n";
      plain += "// " + failure + "\n";
      text += "// " + failure + "\n";
    }
  }

  p.out = plain;
  if (!options.rustfmt.empty() && !text.empty()) {
    std::string formatted, error;
    if (run_rustfmt(options.rustfmt, text, formatted, error)) {
      p.out = std::move(formatted);
    } else {
      p.notes = "fieldops-preview: rustfmt " + error + "; laid out without it\n";
    }
  }
  return p;
}

}  // namespace fieldops::tools

// Rust source text to tokens.
//
// One pass over the bytes with an explicit stack of open groups, so nesting
// depth costs heap, never stack. The rules follow the ones rustc's lexer uses
// for what a proc macro sees:
//
// - A punctuation character is Joint when the next character starts another
//   punctuation token: a punctuation character, but not the quote of a
//   lifetime or char literal and not the slash that opens a comment.
// - A lifetime is a Joint '\'' followed by an identifier; `'r#a` makes the
//   identifier raw.
// - Literals keep their source text, suffix included; CRLF line ends are read
//   as LF, as rustc does when it loads a file, and a CR left after that is
//   refused inside strings and doc comments, as rustc refuses it.
// - Doc comments become `#[doc = "…"]` (or `#![doc = "…"]` for `//!` and
//   `/*!`), every punctuation Alone, the text escaped as Rust's
//   `char::escape_debug` does for ASCII and C0/C1 control characters; other
//   non-ASCII characters are kept as they are.
#include "text/lexer.h"

#include <cstdint>
#include <string>
#include <vector>

#include "base/chars.h"

namespace fieldops {
namespace {

// The engine's view of standard text.
Str str(std::string_view s) { return Str(s.data(), s.size()); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_ascii_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Length of the UTF-8 sequence that starts with byte c (the source is checked
// to be valid UTF-8 before lexing).
size_t utf8_len(char c) {
  auto b = uint8_t(c);
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  return 4;
}

uint32_t decode_utf8(std::string_view s, size_t i) {
  auto b = uint8_t(s[i]);
  size_t n = utf8_len(s[i]);
  if (n == 1) return b;
  uint32_t cp = b & (0xFF >> (n + 1));
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (uint8_t(s[i + k]) & 0x3F);
  return cp;
}

// Pattern_White_Space beyond ASCII: U+0085, U+200E, U+200F, U+2028, U+2029.
size_t unicode_space_len(std::string_view s, size_t i) {
  auto at = [&](size_t k) { return i + k < s.size() ? uint8_t(s[i + k]) : 0; };
  if (at(0) == 0xC2 && at(1) == 0x85) return 2;
  if (at(0) == 0xE2 && at(1) == 0x80) {
    uint8_t c = at(2);
    if (c == 0x8E || c == 0x8F || c == 0xA8 || c == 0xA9) return 3;
  }
  return 0;
}

const char* const kHex = "0123456789abcdef";

void append_unicode_escape(std::string& out, uint32_t cp) {
  char buf[8];
  int n = 0;
  do {
    buf[n++] = kHex[cp & 0xF];
    cp >>= 4;
  } while (cp);
  out += "\\u{";
  while (n) out.push_back(buf[--n]);
  out.push_back('}');
}

// The literal rustc writes for a doc comment's text.
std::string doc_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    size_t n = utf8_len(c);
    switch (c) {
      case '\0':
        out += "\\0";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '"':
        out += "\\\"";
        break;
      default: {
        uint32_t cp = decode_utf8(text, i);
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
          append_unicode_escape(out, cp);
        } else {
          out.append(text.substr(i, n));
        }
      }
    }
    i += n;
  }
  out.push_back('"');
  return out;
}

class Lexer {
 public:
  Lexer(std::string_view src, bool number_spans, bool record_lines)
      : s_(src), number_spans_(number_spans), record_lines_(record_lines) {}

  Outcome<Lexed> run() {
    out_.reserve(s_.size() / 3 + 1, s_.size() / 2 + 1);
    if (!scan()) return parse_failure(str(error_));
    Lexed r;
    r.tokens = std::move(out_);
    r.lines = std::move(lines_);
    return r;
  }

 private:
  struct OpenGroup {
    TokenIndex handle;
    char close;
    size_t pos;
  };

  char at(size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
  // Non-ASCII characters count as identifier characters, but for the
  // Unicode spaces and U+FEFF, which rustc accepts only as a byte order mark
  // at the very start.
  bool ident_start(size_t i) const {
    return i < s_.size() && (is_ascii_ident_start(s_[i]) ||
                             (uint8_t(s_[i]) >= 0x80 && unicode_space_len(s_, i) == 0 &&
                              s_.substr(i, 3) != "\xEF\xBB\xBF"));
  }
  bool ident_continue(size_t i) const { return ident_start(i) || is_digit(at(i)); }
  size_t eat_ident(size_t i) const {
    while (ident_continue(i)) i += utf8_len(s_[i]);
    return i;
  }

  SpanId next_span() { return number_spans_ ? SpanId(span_counter_++) : kCallSite; }

  std::string where(size_t pos) const {
    size_t line = 1, col = 1;
    for (size_t i = 0; i < pos && i < s_.size(); i += utf8_len(s_[i])) {
      if (s_[i] == '\n') {
        ++line;
        col = 1;
      } else {
        ++col;
      }
    }
    return std::to_string(line) + ":" + std::to_string(col);
  }

  bool fail(size_t pos, const std::string& what) {
    error_ = what + " at " + where(pos);
    return false;
  }

  bool scan();
  bool line_comment();
  bool block_comment();
  void doc_attribute(std::string_view text, bool inner);
  bool lifetime_or_char();
  bool quoted_char(size_t start, size_t body, bool byte);
  bool quoted_string(size_t start, size_t body, bool byte);
  bool raw_string(size_t start, size_t hashes_at);
  bool number();
  bool escape(size_t& i, bool byte, bool in_string);
  void literal(size_t start, size_t end) {
    end = eat_suffix(end);
    out_.push_literal(str(s_.substr(start, end - start)), next_span());
    pos_ = end;
  }
  size_t eat_suffix(size_t i) const { return ident_start(i) ? eat_ident(i) : i; }

  // With record_lines_: the entries added since the last call all start at
  // token_start_; give them its line. Lines are counted incrementally.
  void note_lines() {
    if (!record_lines_) return;
    for (; counted_ < token_start_; ++counted_)
      if (s_[counted_] == '\n') ++line_;
    lines_.resize(out_.size(), line_);
  }

  std::string_view s_;
  bool number_spans_;
  bool record_lines_;
  size_t pos_ = 0;
  size_t token_start_ = 0;  // where the token being scanned starts
  size_t counted_ = 0;      // newlines before this offset are counted in line_
  uint32_t line_ = 1;
  std::vector<uint32_t> lines_;
  uint64_t span_counter_ = 0;
  TokenStream out_;
  std::vector<OpenGroup> groups_;
  std::string error_;
};

bool Lexer::scan() {
  while (pos_ < s_.size()) {
    note_lines();
    token_start_ = pos_;
    const char c = s_[pos_];
    switch (c) {
      case ' ':
      case '\t':
      case '\n':
      case '\r':
      case '\v':
      case '\f':
        ++pos_;
        continue;
      case '(':
      case '[':
      case '{': {
        Delimiter d = c == '('   ? Delimiter::Parenthesis
                      : c == '[' ? Delimiter::Bracket
                                 : Delimiter::Brace;
        char close = c == '(' ? ')' : c == '[' ? ']' : '}';
        groups_.push_back(OpenGroup{out_.open(d, next_span()), close, pos_});
        ++pos_;
        continue;
      }
      case ')':
      case ']':
      case '}': {
        if (groups_.empty())
          return fail(pos_, std::string("unexpected closing delimiter `") + c + "`");
        const OpenGroup& g = groups_.back();
        if (g.close != c) {
          return fail(pos_, std::string("mismatched closing delimiter `") + c + "` for the `" +
                                s_[g.pos] + "` opened at " + where(g.pos));
        }
        out_.close(g.handle);
        groups_.pop_back();
        ++pos_;
        continue;
      }
      case '\'':
        if (!lifetime_or_char()) return false;
        continue;
      case '"':
        if (!quoted_string(pos_, pos_ + 1, false)) return false;
        continue;
      case '/':
        if (at(pos_ + 1) == '/') {
          if (!line_comment()) return false;
          continue;
        }
        if (at(pos_ + 1) == '*') {
          if (!block_comment()) return false;
          continue;
        }
        break;
      case 'r':
        if (at(pos_ + 1) == '"' || (at(pos_ + 1) == '#' && !ident_start(pos_ + 2))) {
          if (!raw_string(pos_, pos_ + 1)) return false;
          continue;
        }
        if (at(pos_ + 1) == '#') {
          size_t start = pos_ + 2;
          size_t end = eat_ident(start);
          std::string_view name = s_.substr(start, end - start);
          if (name == "_" || name == "self" || name == "super" || name == "crate" ||
              name == "Self") {
            return fail(pos_, "`" + std::string(name) + "` cannot be a raw identifier");
          }
          out_.push_ident(str(name), next_span(), true);
          pos_ = end;
          continue;
        }
        break;
      case 'b':
      case 'c':
        if (c == 'b' && at(pos_ + 1) == '\'') {
          if (!quoted_char(pos_, pos_ + 2, true)) return false;
          continue;
        }
        if (at(pos_ + 1) == '"') {
          if (!quoted_string(pos_, pos_ + 2, c == 'b')) return false;
          continue;
        }
        if (at(pos_ + 1) == 'r' && (at(pos_ + 2) == '"' || at(pos_ + 2) == '#')) {
          if (!raw_string(pos_, pos_ + 2)) return false;
          continue;
        }
        break;
      default:
        break;
    }
    if (is_digit(c)) {
      if (!number()) return false;
      continue;
    }
    if (ident_start(pos_)) {
      size_t end = eat_ident(pos_);
      out_.push_ident(str(s_.substr(pos_, end - pos_)), next_span(), false);
      pos_ = end;
      continue;
    }
    if (size_t n = unicode_space_len(s_, pos_)) {
      pos_ += n;
      continue;
    }
    if (is_punct_char(c)) {
      // '\'' never reaches here: it always starts a lifetime or a char literal.
      char n = at(pos_ + 1);
      bool comment = n == '/' && (at(pos_ + 2) == '/' || at(pos_ + 2) == '*');
      bool joint = n != '\'' && is_punct_char(n) && !comment;
      out_.push_punct(c, joint ? Spacing::Joint : Spacing::Alone, next_span());
      ++pos_;
      continue;
    }
    std::string shown;
    if (uint8_t(c) < 0x20 || uint8_t(c) >= 0x7F) {
      append_unicode_escape(shown, decode_utf8(s_, pos_));
    } else {
      shown.push_back(c);
    }
    return fail(pos_, "unknown start of token `" + shown + "`");
  }
  note_lines();
  if (!groups_.empty()) {
    const OpenGroup& g = groups_.back();
    return fail(g.pos, std::string("unclosed delimiter `") + s_[g.pos] + "`");
  }
  return true;
}

bool Lexer::line_comment() {
  size_t start = pos_;
  size_t end = s_.find('\n', pos_);
  if (end == std::string_view::npos) end = s_.size();
  pos_ = end;
  char third = at(start + 2);
  bool inner = third == '!';
  bool outer = third == '/' && at(start + 3) != '/';
  if (!inner && !outer) return true;
  std::string_view text = s_.substr(start + 3, end - (start + 3));
  if (size_t cr = text.find('\r'); cr != std::string_view::npos)
    return fail(start + 3 + cr, "bare CR not allowed in doc-comment");
  doc_attribute(text, inner);
  return true;
}

bool Lexer::block_comment() {
  size_t start = pos_;
  size_t i = pos_ + 2;
  size_t depth = 1;
  while (i < s_.size()) {
    if (s_[i] == '/' && at(i + 1) == '*') {
      ++depth;
      i += 2;
    } else if (s_[i] == '*' && at(i + 1) == '/') {
      i += 2;
      if (--depth == 0) break;
    } else {
      ++i;
    }
  }
  if (depth != 0) return fail(start, "unterminated block comment");
  pos_ = i;
  char third = at(start + 2);
  bool inner = third == '!';
  bool outer = third == '*' && at(start + 3) != '*' && at(start + 3) != '/';
  if (!inner && !outer) return true;
  std::string_view text = s_.substr(start + 3, i - 2 - (start + 3));
  if (size_t cr = text.find('\r'); cr != std::string_view::npos)
    return fail(start + 3 + cr, "bare CR not allowed in block doc-comment");
  doc_attribute(text, inner);
  return true;
}

void Lexer::doc_attribute(std::string_view text, bool inner) {
  out_.push_punct('#', Spacing::Alone, next_span());
  if (inner) out_.push_punct('!', Spacing::Alone, next_span());
  TokenIndex g = out_.open(Delimiter::Bracket, next_span());
  out_.push_ident("doc", next_span());
  out_.push_punct('=', Spacing::Alone, next_span());
  out_.push_literal(str(doc_literal(text)), next_span());
  out_.close(g);
}

bool Lexer::lifetime_or_char() {
  const size_t start = pos_;
  const size_t first = start + 1;
  if (first >= s_.size()) return fail(start, "unterminated character literal");
  const size_t second = first + utf8_len(s_[first]);
  bool can_be_lifetime = at(second) != '\'' && (ident_start(first) || is_digit(s_[first]));
  if (!can_be_lifetime) return quoted_char(start, first, false);

  bool raw = s_[first] == 'r' && at(second) == '#' && ident_start(second + 1);
  size_t name = raw ? second + 1 : first;
  size_t end = eat_ident(name);
  if (at(end) == '\'') return quoted_char(start, first, false);
  if (is_digit(s_[first])) return fail(start, "lifetimes cannot start with a number");
  std::string_view text = s_.substr(name, end - name);
  if (raw && (text == "_" || text == "self" || text == "super" || text == "crate" ||
              text == "Self" || text == "static")) {
    return fail(start, "`'" + std::string(text) + "` cannot be a raw lifetime");
  }
  out_.push_punct('\'', Spacing::Joint, next_span());
  out_.push_ident(str(text), next_span(), raw);
  pos_ = end;
  return true;
}

// An escape starting at s_[i] == '\\'; advances i past it.
bool Lexer::escape(size_t& i, bool byte, bool in_string) {
  const size_t start = i;
  char e = at(i + 1);
  switch (e) {
    case 'n':
    case 'r':
    case 't':
    case '\\':
    case '0':
    case '\'':
    case '"':
      i += 2;
      return true;
    case 'x': {
      if (!is_hex(at(i + 2)) || !is_hex(at(i + 3))) {
        return fail(start, "numeric character escape is too short");
      }
      if (!byte && at(i + 2) > '7') return fail(start, "out of range hex escape");
      i += 4;
      return true;
    }
    case 'u': {
      if (byte) return fail(start, "unicode escape in byte string");
      if (at(i + 2) != '{') return fail(start, "incorrect unicode escape sequence");
      if (at(i + 3) == '_') return fail(start, "invalid start of unicode escape");
      size_t j = i + 3;
      uint32_t value = 0;
      int digits = 0;
      while (is_hex(at(j)) || at(j) == '_') {
        if (at(j) != '_') {
          char h = at(j);
          value = value * 16 + uint32_t(is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
          if (++digits > 6) return fail(start, "overlong unicode escape");
        }
        ++j;
      }
      if (at(j) != '}') return fail(start, "unterminated unicode escape");
      if (digits == 0) return fail(start, "empty unicode escape");
      if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return fail(start, "invalid unicode character escape");
      }
      i = j + 1;
      return true;
    }
    case '\n':
      if (!in_string) break;
      // A line continuation: the newline and the whitespace after it are skipped.
      i += 2;
      while (at(i) == ' ' || at(i) == '\t' || at(i) == '\n' || at(i) == '\r') ++i;
      return true;
    default:
      break;
  }
  if (i + 1 >= s_.size()) return fail(start, "unterminated escape");
  return fail(start, "unknown character escape");
}

// A char or byte literal: s_[start..body) is `'` or `b'`, the content starts at body.
bool Lexer::quoted_char(size_t start, size_t body, bool byte) {
  size_t i = body;
  const char* what = byte ? "unterminated byte constant" : "unterminated character literal";
  if (i >= s_.size() || s_[i] == '\n') return fail(start, what);
  if (s_[i] == '\'') return fail(start, byte ? "empty byte literal" : "empty character literal");
  if (s_[i] == '\\') {
    if (!escape(i, byte, false)) return false;
  } else {
    if (byte && uint8_t(s_[i]) >= 0x80) return fail(start, "non-ASCII character in byte literal");
    if (s_[i] == '\t' || s_[i] == '\r') {
      return fail(start, "character constant must be escaped");
    }
    i += utf8_len(s_[i]);
  }
  if (at(i) != '\'') {
    // Find where rustc would stop to tell "too long" from "unterminated".
    size_t j = i;
    while (j < s_.size() && s_[j] != '\'' && s_[j] != '\n') j += s_[j] == '\\' ? 2 : 1;
    if (j < s_.size() && s_[j] == '\'') {
      return fail(start, byte ? "byte literal may only contain one byte"
                              : "character literal may only contain one codepoint");
    }
    return fail(start, what);
  }
  literal(start, i + 1);
  return true;
}

// A string literal: s_[start..body) is `"`, `b"` or `c"`; the content starts at body.
bool Lexer::quoted_string(size_t start, size_t body, bool byte) {
  size_t i = body;
  while (i < s_.size()) {
    char c = s_[i];
    if (c == '"') {
      literal(start, i + 1);
      return true;
    }
    if (c == '\\') {
      if (!escape(i, byte, true)) return false;
      continue;
    }
    if (byte && uint8_t(c) >= 0x80) return fail(i, "non-ASCII character in byte string literal");
    if (c == '\r') return fail(i, "bare CR not allowed in string, use \\r instead");
    ++i;
  }
  return fail(start,
              byte ? "unterminated double quote byte string" : "unterminated double quote string");
}

// A raw string: s_[start..hashes_at) is `r`, `br` or `cr`; the hashes start at hashes_at.
bool Lexer::raw_string(size_t start, size_t hashes_at) {
  size_t i = hashes_at;
  while (at(i) == '#') ++i;
  size_t hashes = i - hashes_at;
  if (hashes > 255)
    return fail(start, "too many `#` symbols: raw strings may be delimited by up to 255");
  if (at(i) != '"')
    return fail(start, "found invalid character; only `#` is allowed in raw string delimitation");
  bool byte = s_[start] == 'b';
  ++i;
  while (i < s_.size()) {
    if (s_[i] == '"') {
      size_t j = i + 1;
      while (j < s_.size() && j - (i + 1) < hashes && s_[j] == '#') ++j;
      if (j - (i + 1) == hashes) {
        literal(start, j);
        return true;
      }
    } else if (byte && uint8_t(s_[i]) >= 0x80) {
      return fail(i, "non-ASCII character in raw byte string literal");
    } else if (s_[i] == '\r') {
      return fail(i, "bare CR not allowed in raw string");
    }
    ++i;
  }
  return fail(start, "unterminated raw string");
}

bool Lexer::number() {
  const size_t start = pos_;
  size_t i = pos_;
  auto eat_decimal = [&](size_t& k) {
    bool any = false;
    while (is_digit(at(k)) || at(k) == '_') {
      any |= at(k) != '_';
      ++k;
    }
    return any;
  };
  if (s_[i] == '0' && (at(i + 1) == 'x' || at(i + 1) == 'o' || at(i + 1) == 'b')) {
    bool hex = at(i + 1) == 'x';
    i += 2;
    bool any = false;
    while (hex ? (is_hex(at(i)) || at(i) == '_') : (is_digit(at(i)) || at(i) == '_')) {
      any |= at(i) != '_';
      ++i;
    }
    if (!any) return fail(start, "no valid digits found for number");
    literal(start, i);
    return true;
  }
  eat_decimal(i);
  auto exponent = [&](size_t& k) {
    ++k;  // 'e' or 'E'
    if (at(k) == '+' || at(k) == '-') ++k;
    return eat_decimal(k);
  };
  if (at(i) == '.' && at(i + 1) != '.' && !ident_start(i + 1)) {
    ++i;
    if (is_digit(at(i))) {
      eat_decimal(i);
      if ((at(i) == 'e' || at(i) == 'E') && !exponent(i)) {
        return fail(start, "expected at least one digit in exponent");
      }
    }
  } else if (at(i) == 'e' || at(i) == 'E') {
    if (!exponent(i)) return fail(start, "expected at least one digit in exponent");
  }
  literal(start, i);
  return true;
}

}  // namespace

Outcome<Lexed> lex(std::string_view source, bool number_spans, bool record_lines) {
  if (!is_utf8(str(source))) return parse_failure("source is not valid UTF-8");
  // rustc drops a byte order mark and reads CRLF as LF before lexing.
  if (source.substr(0, 3) == "\xEF\xBB\xBF") source.remove_prefix(3);
  std::string normalized;
  if (source.find("\r\n") != std::string_view::npos) {
    normalized.reserve(source.size());
    for (size_t i = 0; i < source.size(); ++i) {
      if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n') continue;
      normalized.push_back(source[i]);
    }
    source = normalized;
  }
  return Lexer(source, number_spans, record_lines).run();
}

}  // namespace fieldops

#include "preview/layout.h"

#include <string_view>
#include <vector>

#include "support/std_interop.h"

namespace fieldops::tools {
namespace {

constexpr size_t kInlineWidth = 40;  // a brace group's contents up to this stay on one line

// Keywords that a `(` or a path's `::` after them does not join.
bool is_spaced_keyword(std::string_view s) {
  for (std::string_view k : {"as", "const", "dyn", "else", "fn", "for", "if", "impl", "in", "let",
                             "match", "mut", "return", "type", "where", "while"})
    if (s == k) return true;
  return false;
}

class Layout {
 public:
  explicit Layout(const TokenStream& ts) : ts_(ts), inline_(ts.size(), false) {}

  std::string run() {
    mark_inline_groups();
    for (size_t i = 0; i < ts_.size(); ++i) token(i);
    if (!line_start_) out_ += '\n';
    return out_;
  }

 private:
  struct Open {
    Delimiter delimiter;
    bool inline_braces;  // a brace group kept on one line
    bool attribute;      // the bracket group of `#[…]`
    size_t angles = 0;   // generic `<` not yet closed at this level
  };

  // A brace group stays on one line when it holds no `;` and no brace group
  // and its tokens are short; everything else is laid out over lines.
  void mark_inline_groups() {
    struct Pending {
      size_t open;
      size_t width;
      bool breaks;
    };
    std::vector<Pending> stack;
    for (size_t i = 0; i < ts_.size(); ++i) {
      const Token& t = ts_[i];
      if (t.kind() == TokenKind::Open) {
        if (!stack.empty() && t.delimiter() == Delimiter::Brace) stack.back().breaks = true;
        stack.push_back(Pending{i, 0, false});
        continue;
      }
      if (t.kind() == TokenKind::Close) {
        Pending p = stack.back();
        stack.pop_back();
        inline_[p.open] = !p.breaks && p.width <= kInlineWidth;
        if (!stack.empty()) {
          stack.back().width += p.width + 2;
          stack.back().breaks |= p.breaks;
        }
        continue;
      }
      if (stack.empty()) continue;
      if (t.is_punct(';')) stack.back().breaks = true;
      stack.back().width += (t.kind() == TokenKind::Punct ? 1 : ts_.text(t).size()) + 1;
    }
  }

  bool in_lines() const {
    return stack_.empty() ||
           (stack_.back().delimiter == Delimiter::Brace && !stack_.back().inline_braces);
  }
  size_t& angles() { return stack_.empty() ? top_angles_ : stack_.back().angles; }

  void newline() {
    if (line_start_) return;
    out_ += '\n';
    line_start_ = true;
  }

  void write(std::string_view text, bool space_before) {
    if (line_start_) {
      out_.append(4 * stack_depth_lines(), ' ');
    } else if (space_before) {
      out_ += ' ';
    }
    out_ += text;
    line_start_ = false;
  }

  // Indentation: the brace groups laid out over lines.
  size_t stack_depth_lines() const {
    size_t n = 0;
    for (const Open& o : stack_)
      if (o.delimiter == Delimiter::Brace && !o.inline_braces) ++n;
    return n;
  }

  // Whether a space goes between the previous token and token i on one line.
  bool space_before(size_t i) const {
    if (i == 0) return false;
    const Token& t = ts_[i];
    const Token& p = ts_[i - 1];
    // `::`, `->`, `=>`, `'a`; but a generic `>` that the input wrote before a
    // `,` (`Vec<u8>>,`) is joint too, and spaces as any `>` does.
    if (p.joint() && !(p.is_punct('>') && !t.is_punct('>') && !t.is_punct('='))) return false;
    if (p.kind() == TokenKind::Open && p.delimiter() != Delimiter::Brace) return false;
    if (p.is_punct('.') || p.is_punct('&') || p.is_punct('#')) return false;
    if (p.is_punct('<')) return false;
    if (p.is_punct(':') && i >= 2 && ts_[i - 2].is_punct(':') && ts_[i - 2].joint()) return false;
    if (t.kind() == TokenKind::Close) return t.delimiter() == Delimiter::Brace;
    if (t.is_punct(',') || t.is_punct(';') || t.is_punct('.')) return false;
    if (t.is_punct(':') && !t.joint()) return false;
    if (t.is_punct(':') && t.joint()) {
      // A path's `::`: joined to the name before it, spaced after `:`, `+`, `=`, `>`.
      if (p.kind() == TokenKind::Ident) return is_spaced_keyword(to_std(ts_.text(p)));
      return p.kind() != TokenKind::Close;
    }
    if (t.is_punct('<')) return p.kind() != TokenKind::Ident;  // `P<T>`, `impl<T>`
    if (t.is_punct('>')) return false;
    if (t.kind() == TokenKind::Open && t.delimiter() == Delimiter::Parenthesis)
      return !(p.kind() == TokenKind::Ident && !is_spaced_keyword(to_std(ts_.text(p)))) &&
             !(p.is_punct('>') && !(i >= 2 && ts_[i - 2].joint()));
    if (t.kind() == TokenKind::Open && t.delimiter() == Delimiter::Bracket) return !p.is_punct('#');
    return true;
  }

  void token(size_t i) {
    const Token& t = ts_[i];
    switch (t.kind()) {
      case TokenKind::Open: {
        bool attribute = t.delimiter() == Delimiter::Bracket && i > 0 && ts_[i - 1].is_punct('#');
        bool empty = ts_[i + 1].kind() == TokenKind::Close;
        write(delimiter_text(t.delimiter(), true), space_before(i));
        // A body (a brace group straight inside one laid out over lines) never stays inline.
        bool inline_braces =
            t.delimiter() == Delimiter::Brace && (empty || (inline_[i] && !in_lines()));
        stack_.push_back(Open{t.delimiter(), inline_braces, attribute});
        if (t.delimiter() == Delimiter::Brace && !inline_braces) newline();
        return;
      }
      case TokenKind::Close: {
        Open o = stack_.back();
        bool empty = ts_[i - 1].kind() == TokenKind::Open;
        if (o.delimiter == Delimiter::Brace && !o.inline_braces) newline();
        stack_.pop_back();
        write(delimiter_text(o.delimiter, false), o.inline_braces && !empty);
        if ((o.attribute ||
             (o.delimiter == Delimiter::Brace && !o.inline_braces && stack_.empty())) &&
            in_lines())
          newline();
        return;
      }
      case TokenKind::Punct: {
        char c[2] = {t.punct_char(), 0};
        write(c, space_before(i));
        bool after_joint = i > 0 && ts_[i - 1].joint();  // the `>` of `->` and `=>`
        if (t.is_punct('<') && !t.joint() && !after_joint) ++angles();
        if (t.is_punct('>') && !after_joint && angles() > 0) --angles();
        if ((t.is_punct(';') || (t.is_punct(',') && angles() == 0)) && in_lines()) newline();
        return;
      }
      case TokenKind::Ident:
        write(t.raw() ? "r#" + to_std(ts_.text(t)) : to_std(ts_.text(t)), space_before(i));
        return;
      case TokenKind::Literal:
        write(to_std(ts_.text(t)), space_before(i));
        return;
    }
  }

  static std::string_view delimiter_text(Delimiter d, bool open) {
    switch (d) {
      case Delimiter::Parenthesis:
        return open ? "(" : ")";
      case Delimiter::Brace:
        return open ? "{" : "}";
      case Delimiter::Bracket:
        return open ? "[" : "]";
      case Delimiter::None:
        break;
    }
    return "";
  }

  const TokenStream& ts_;
  std::vector<bool> inline_;  // by Open index: the brace group stays on one line
  std::vector<Open> stack_;
  std::string out_;
  size_t top_angles_ = 0;
  bool line_start_ = true;
};

}  // namespace

std::string plain_layout(const TokenStream& tokens) { return Layout(tokens).run(); }

}  // namespace fieldops::tools

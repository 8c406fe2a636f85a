// The canonical printed form, written in one loop over the flat entries.
//
// Each token tree after the first of its sequence is preceded by a space
// unless the tree before it is joint punctuation. A group is one tree: its
// opening delimiter takes the separator, its contents start a new sequence,
// and the tree after its closing delimiter gets a space.
#include "text/printer.h"

namespace fieldops {

std::string print(const TokenStream& ts) {
  std::string out;
  const Vec<Token>& t = ts.tokens();
  out.reserve(t.size() * 4);
  bool first = true;   // the next tree starts a sequence (stream or group contents)
  bool joint = false;  // the previous tree is joint punctuation
  for (size_t i = 0; i < t.size(); ++i) {
    const Token& tok = t[i];
    if (tok.is_close()) {
      // In a balanced stream the entry before a Close is its Open only when the group is empty.
      bool empty = i > 0 && t[i - 1].is_open();
      switch (tok.delimiter()) {
        case Delimiter::Parenthesis:
          out += ')';
          break;
        case Delimiter::Bracket:
          out += ']';
          break;
        case Delimiter::Brace:
          out += empty ? "}" : " }";
          break;
        case Delimiter::None:
          break;
      }
      first = false;
      joint = false;
      continue;
    }
    if (!first && !joint) out += ' ';
    first = false;
    joint = false;
    switch (tok.kind()) {
      case TokenKind::Ident:
      case TokenKind::Literal: {
        if (tok.is_ident() && tok.raw()) out += "r#";
        Str text = ts.text(tok);
        out.append(text.data(), text.size());
        break;
      }
      case TokenKind::Punct:
        out += tok.punct_char();
        joint = tok.joint();
        break;
      case TokenKind::Open: {
        bool empty = i + 1 < t.size() && t[i + 1].is_close();
        switch (tok.delimiter()) {
          case Delimiter::Parenthesis:
            out += '(';
            break;
          case Delimiter::Bracket:
            out += '[';
            break;
          case Delimiter::Brace:
            out += empty ? "{" : "{ ";
            break;
          case Delimiter::None:
            break;
        }
        first = true;
        break;
      }
      case TokenKind::Close:
        break;
    }
  }
  return out;
}

}  // namespace fieldops

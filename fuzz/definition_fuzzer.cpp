// Fuzz target: valid type definitions, built from the fuzz bytes.
//
// The bytes are a stream of choices; a generator turns them into the text of
// one struct, enum or union that rustc's parser accepts, using every form a
// derive can be handed: outer attributes and doc comments, every visibility,
// lifetime, type and const parameters with bounds, `?Sized`, `for<…>`,
// defaults and attributes, where clauses, raw and non-ASCII identifiers,
// field types of every kind (paths with generic and const arguments,
// qualified paths, references, pointers, arrays, slices, tuples, fn
// pointers, `dyn` and `impl` bounds, macros, `!`), discriminant expressions
// with turbofish commas, and the invisible groups of macro_rules captures.
// Spacing and comments between tokens vary too. Once the bytes run out every
// choice takes its first, simplest option, so generation always ends.
//
// The text is lexed (invisible groups are written as a marker call and turned
// into real None-delimited groups), wire-encoded and expanded through the C
// ABI. The expansion must succeed unless the item is one a derive refuses
// (a unit struct; a union; an enum for the compound assignments), and then
// the refusal must be the documented message. A successful expansion must
// pass check_expansion, name the derive's trait and the item's type, list as
// many type generics as the item has parameters, and call the operator's
// method once per field; the same call must give the same bytes again. Up
// to its body it must be the header the generator itself derives from what
// it wrote, without the parser's help: each parameter's text up to its
// bounds (a written ":" only when a bound follows), the added bound joined by
// ":" or "+" as needed, the names, and the where clause when it has
// predicates; every copied piece ends Alone.
//
// With FIELDOPS_FUZZ_PRINT set, the generated Rust text (markers removed) is
// written to stdout, one item after another, so rustc can confirm that the
// generator only writes valid definitions; with FIELDOPS_FUZZ_PRINT_IMPLS,
// the expansions are, so rustc can confirm they parse (see
// fuzz/CMakeLists.txt).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fieldops.h"
#include "fuzz_support.h"
#include "text/lexer.h"
#include "text/printer.h"
#include "tokens/wire.h"

using namespace fieldops;
using namespace fieldops::fuzz;

namespace {

constexpr std::string_view kInvisible = "__fieldops_invisible";

// The fuzz bytes as a stream of choices; 0 once they run out.
class Choices {
 public:
  Choices(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  uint8_t byte() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }
  // A number in [0, k).
  size_t below(size_t k) { return k <= 1 ? 0 : byte() % k; }
  // True with probability about 1/k while bytes last; false after.
  bool one_in(size_t k) { return n_ > 0 && below(k) == k - 1; }

 private:
  const uint8_t* p_;
  size_t n_;
};

bool ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         uint8_t(c) >= 0x80;
}

// Two texts written side by side: `lexed` holds the invisible-group markers,
// `rust` is what rustc would see. Between two pieces a space is written when
// the characters would otherwise join into other tokens, and otherwise as
// the spacing mode says.
class Writer {
 public:
  explicit Writer(uint8_t mode) : mode_(mode % 4), state_(mode | 1u) {}

  void put(std::string_view piece) {
    bool optional_space = want_space();
    glue(lexed_, piece, optional_space);
    glue(rust_, piece, optional_space);
  }
  // The marker only the lexed text carries.
  void marker_open() {
    glue(lexed_, kInvisible, false);
    lexed_ += '(';
  }
  void marker_close() { lexed_ += ')'; }

  const std::string& lexed() const { return lexed_; }
  const std::string& rust() const { return rust_; }

 private:
  // Mode 0: a space between all pieces; 1: only where needed; 2: a
  // pseudo-random mix; 3: a mix with comments and line breaks.
  bool want_space() {
    if (mode_ == 0) return true;
    if (mode_ == 1) return false;
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 16) & 1;
  }

  void glue(std::string& out, std::string_view piece, bool optional_space) {
    if (out.empty() || piece.empty()) {
      out += piece;
      return;
    }
    char last = out.back(), first = piece.front();
    // Pieces that would join into one token (an identifier, a literal with a
    // suffix, a raw string, a comment, `:::` read as `::` `:`, `<-`, `!=`, `+=`).
    bool needed = ((ident_char(last) || last == '"' || last == '\'') &&
                   (ident_char(first) || first == '#' || first == '"' || first == '\'')) ||
                  (last == '/' && (first == '/' || first == '*')) ||
                  (last >= '0' && last <= '9' && first == '.') || (last == '.' && first == '.') ||
                  (last == ':' && first == ':') || (last == '<' && first == '-') ||
                  ((last == '!' || last == '+') && first == '=');
    if (needed || optional_space) {
      if (mode_ == 3 && ((state_ >> 20) & 7) == 0) {
        out += ((state_ >> 23) & 1) ? " /* a comment */ " : " // a line comment\n";
      } else {
        out += ((state_ >> 24) & 3) == 0 && mode_ >= 2 ? "\n\t" : " ";
      }
    }
    out += piece;
  }

  uint8_t mode_;
  uint32_t state_;
  std::string lexed_;
  std::string rust_;
};

struct Params {
  std::vector<std::string> lifetimes;
  std::vector<std::string> types;
  std::vector<std::string> consts;
  size_t count() const { return lifetimes.size() + types.size() + consts.size(); }
};

// What the impl must show of one parameter, known from generating it: its
// text up to its bounds (the ":" left out when no bound follows, the default
// always), and for a type parameter how the added bound joins on.
struct ImplParam {
  std::string text;
  std::string name;
  enum class Join { None, Colon, Plus, Direct } join = Join::None;
};

class Generator {
 public:
  Generator(Choices& in, Writer& w) : in_(in), w_(w) {}

  enum class Kind { NamedStruct, TupleStruct, UnitStruct, Enum, Union };

  // The item; returns what the checks need to know about it.
  Kind item() {
    bool whole_invisible = in_.one_in(24);
    if (whole_invisible) w_.marker_open();
    attributes();
    visibility();
    Kind kind = Kind(in_.below(5));
    static const char* const kKeywords[] = {"struct", "struct", "struct", "enum", "union"};
    w_.put(kKeywords[int(kind)]);
    name_ = type_name();
    w_.put(name_);
    if (in_.below(3) != 0) generics();
    switch (kind) {
      case Kind::NamedStruct:
        if (in_.one_in(4)) where_clause();
        fields_named();
        break;
      case Kind::TupleStruct:
        fields_unnamed();
        if (in_.one_in(4)) where_clause();
        w_.put(";");
        break;
      case Kind::UnitStruct:
        if (in_.one_in(4)) where_clause();
        w_.put(";");
        break;
      case Kind::Enum:
        if (in_.one_in(4)) where_clause();
        variants();
        break;
      case Kind::Union:
        if (in_.one_in(4)) where_clause();
        fields_named();
        break;
    }
    if (whole_invisible) w_.marker_close();
    return kind;
  }

  const std::string& name() const { return name_; }
  const Params& params() const { return params_; }
  size_t field_count() const { return fields_; }

  // The impl's text up to its body, for `derive`: what the generated item
  // says of its generics and where clause, and how the derive adds to them.
  std::string impl_header(std::string_view derive, bool assign) const {
    const std::string trait = "::core::ops::" + std::string(derive);
    std::string out = "impl";
    if (!impl_params_.empty()) {
      out += " <";
      for (size_t i = 0; i < impl_params_.size(); ++i) {
        const ImplParam& p = impl_params_[i];
        out += (i ? " , " : " ") + p.text;
        if (p.join == ImplParam::Join::None) continue;
        static const char* const kJoins[] = {"", " : ", " + ", " "};
        out += kJoins[int(p.join)] + trait;
        if (!assign) out += " < Output = " + p.name + " >";
      }
      out += " >";
    }
    out += " " + trait + " for " + name_;
    if (!impl_params_.empty()) {
      out += " <";
      for (size_t i = 0; i < impl_params_.size(); ++i)
        out += (i ? " , " : " ") + impl_params_[i].name;
      out += " >";
    }
    if (!where_.empty()) out += " " + where_;
    return out;
  }

 private:
  // Where the text has come to, and the text written since `start` (up to
  // `end`): the lexed text, whose invisible-group markers decide spacing too.
  size_t mark() const { return w_.lexed().size(); }
  std::string since(size_t start, size_t end) const {
    return w_.lexed().substr(start, end - start);
  }

  static constexpr int kMaxDepth = 4;

  std::string numbered(std::string_view stem) {
    return std::string(stem) + std::to_string(counter_++);
  }

  std::string type_name() {
    switch (in_.below(6)) {
      case 1:
        return "r#" + numbered("Raw");
      case 2:
        return "r#enum";
      case 3:
        return numbered("Ünïcode");
      case 4:
        return numbered("_Under");
      default:
        return numbered("S");
    }
  }

  std::string field_name() {
    switch (in_.below(8)) {
      case 1:
        return "r#type";
      case 2:
        return "r#" + numbered("raw");
      case 3:
        return numbered("ñame");
      case 4:
        return "add";  // a field named like an operator method
      case 5:
        return numbered("_");
      default:
        return numbered("f");
    }
  }

  void put_string_literal() {
    static const char* const kLiterals[] = {"\"text\"", "\"with \\\"escapes\\\" \\n\"",
                                            "r#\"raw\"#", "\"naïve\""};
    w_.put(kLiterals[in_.below(4)]);
  }

  void attributes() {
    size_t n = in_.below(4) == 3 ? 1 + in_.below(3) : 0;
    for (size_t i = 0; i < n; ++i) attribute();
  }

  void attribute() {
    switch (in_.below(10)) {
      case 0:
        w_.put("#");
        w_.put("[repr(C)]");
        return;
      case 1:
        w_.put("#");
        w_.put("[");
        w_.put("doc");
        w_.put("=");
        put_string_literal();
        w_.put("]");
        return;
      case 2:
        w_.put("/// a doc comment\n");
        return;
      case 3:
        w_.put("/** a block doc comment */");
        return;
      case 4:
        w_.put("#");
        w_.put("[cfg_attr(all(), allow(dead_code))]");
        return;
      case 5:
        w_.put("#");
        w_.put("[a::b(c = 1, d, \"e\", f(g))]");
        return;
      case 6:
        w_.put("#");
        w_.put("[rustfmt::skip]");
        return;
      case 7:
        w_.put("#");
        w_.put("[x = 1]");
        return;
      case 8:
        // `#[$m]` with `$m:meta`.
        w_.put("#");
        w_.put("[");
        w_.marker_open();
        w_.put("allow(unused)");
        w_.marker_close();
        w_.put("]");
        return;
      default:
        w_.put("#");
        w_.put("[allow(non_camel_case_types, non_snake_case)]");
        return;
    }
  }

  void visibility() {
    switch (in_.below(10)) {
      case 1:
        w_.put("pub");
        return;
      case 2:
        w_.put("pub(crate)");
        return;
      case 3:
        w_.put("pub(self)");
        return;
      case 4:
        w_.put("pub(super)");
        return;
      case 5:
        w_.put("pub(in crate::a::b)");
        return;
      case 6:
        w_.put("pub(in self)");
        return;
      case 7:
        // `$vis` with `$vis:vis`, empty or not.
        w_.marker_open();
        if (in_.below(2)) w_.put("pub(crate)");
        w_.marker_close();
        return;
      default:
        return;
    }
  }

  // A lifetime in scope, or 'static.
  void lifetime() {
    if (!params_.lifetimes.empty() && in_.below(3) != 0) {
      w_.put(params_.lifetimes[in_.below(params_.lifetimes.size())]);
    } else {
      w_.put("'static");
    }
  }

  void generics() {
    w_.put("<");
    size_t lifetimes = in_.below(3);
    size_t others = in_.below(5);
    bool first = true;
    auto comma = [&] {
      if (!first) w_.put(",");
      first = false;
    };
    for (size_t i = 0; i < lifetimes; ++i) {
      comma();
      const size_t start = mark();
      if (in_.one_in(6)) w_.put("#[cfg(all())]");
      std::string name = "'" + numbered("a");
      if (in_.one_in(8)) {
        // `$lt` with `$lt:lifetime`.
        w_.marker_open();
        w_.put(name);
        w_.marker_close();
      } else {
        w_.put(name);
      }
      size_t end = mark();
      if (!params_.lifetimes.empty() && in_.below(2)) {
        w_.put(":");
        lifetime();
        if (in_.below(2)) {
          w_.put("+");
          w_.put("'static");
        }
        end = mark();
      } else if (in_.one_in(6)) {
        w_.put(":");  // an empty bound list
      }
      impl_params_.push_back(ImplParam{since(start, end), name});
      params_.lifetimes.push_back(name);
    }
    for (size_t i = 0; i < others; ++i) {
      comma();
      const size_t start = mark();
      if (in_.one_in(6)) w_.put("#[allow(unused)]");
      if (in_.below(4) == 3) {
        std::string name = numbered("N");
        w_.put("const");
        w_.put(name);
        w_.put(":");
        static const char* const kTypes[] = {"usize", "bool", "char", "i8", "u128"};
        w_.put(kTypes[in_.below(5)]);
        impl_params_.push_back(ImplParam{since(start, mark()), name});
        if (in_.one_in(3)) {
          w_.put("=");
          switch (in_.below(4)) {
            case 0:
              w_.put("3");
              break;
            case 1:
              w_.put("{");
              w_.put("1 + 2");
              w_.put("}");
              break;
            case 2:
              w_.put("-");
              w_.put("1");
              break;
            default:
              w_.put("{");
              w_.put("core::mem::size_of::<u8>()");
              w_.put("}");
              break;
          }
        }
        params_.consts.push_back(name);
      } else {
        std::string name = in_.one_in(6) ? "r#" + numbered("T") : numbered("T");
        w_.put(name);
        ImplParam param{"", name, ImplParam::Join::Colon};
        size_t end = mark();
        // One byte, odd for bounds; some of the even ones write a bare ":".
        const uint8_t colon = in_.byte();
        if (colon % 2) {
          w_.put(":");
          param.join = bounds(1) ? ImplParam::Join::Direct : ImplParam::Join::Plus;
          end = mark();
        } else if (colon % 8 == 6) {
          w_.put(":");  // an empty bound list, right before what follows
          param.join = ImplParam::Join::Direct;
          end = mark();
        }
        param.text = since(start, end);
        impl_params_.push_back(param);
        if (in_.one_in(3)) {
          w_.put("=");
          ty(1);
        }
        params_.types.push_back(name);
      }
    }
    if (!first && in_.below(2)) w_.put(",");
    w_.put(">");
  }

  // Bounds after a `:`: one or more, `+`-separated, maybe with a trailing
  // `+`; true when there is one.
  bool bounds(int depth) {
    size_t n = 1 + in_.below(3);
    for (size_t i = 0; i < n; ++i) {
      if (i) w_.put("+");
      bound(depth);
    }
    if (!in_.one_in(5)) return false;
    w_.put("+");
    return true;
  }

  void bound(int depth) {
    switch (in_.below(9)) {
      case 1:
        w_.put("?");
        w_.put("Sized");
        return;
      case 2:
        lifetime();
        return;
      case 3:
        w_.put("for");
        w_.put("<");
        w_.put("'x");
        w_.put(">");
        w_.put("Fn");
        w_.put("(");
        w_.put("&'x");
        w_.put("u8");
        w_.put(")");
        w_.put("->");
        w_.put("&'x");
        w_.put("u8");
        return;
      case 4:
        w_.put("(");
        w_.put("Clone");
        w_.put(")");
        return;
      case 5:
        trait_path(depth);
        return;
      case 6:
        w_.put("Fn");
        w_.put("(");
        if (in_.below(2)) ty(depth + 1);
        w_.put(")");
        if (in_.below(2)) {
          w_.put("->");
          ty(depth + 1, true);
        }
        return;
      case 7:
        w_.put("::core::ops::Add");
        w_.put("<");
        w_.put("Output");
        w_.put("=");
        ty(depth + 1);
        w_.put(">");
        return;
      case 8:
        w_.put("Iterator");
        w_.put("<");
        w_.put("Item");
        w_.put(":");
        w_.put("Copy");
        w_.put(">");
        return;
      default:
        w_.put("Copy");
        return;
    }
  }

  void trait_path(int depth) {
    static const char* const kPaths[] = {"Clone",    "core::fmt::Debug", "::std::hash::Hash",
                                         "self::Tr", "crate::m::Tr",     "super::Tr"};
    w_.put(kPaths[in_.below(6)]);
    if (in_.below(2)) generic_args(depth + 1);
  }

  // `<…>` after a path segment: lifetimes, types, const arguments, associated
  // type bindings and bounds.
  void generic_args(int depth) {
    w_.put("<");
    size_t n = 1 + in_.below(3);
    for (size_t i = 0; i < n; ++i) {
      if (i) w_.put(",");
      switch (depth >= kMaxDepth ? 0 : in_.below(8)) {
        case 1:
          lifetime();
          break;
        case 2:
          w_.put("3");
          break;
        case 3:
          w_.put("{");
          w_.put(params_.consts.empty() ? "1 + 2" : params_.consts[0]);
          w_.put("}");
          break;
        case 4:
          w_.put("-");
          w_.put("1");
          break;
        case 5:
          w_.put("Item");
          w_.put("=");
          ty(depth + 1);
          break;
        case 6:
          w_.put("Item");
          w_.put(":");
          w_.put("Copy");
          break;
        default:
          ty(depth + 1);
          break;
      }
    }
    if (in_.one_in(4)) w_.put(",");
    w_.put(">");
  }

  // A type; `no_bounds` where a `+` would be ambiguous (after `&`, `*`, `->`
  // and in `<… as Trait>`), so that a type with bounds gets parentheses. The
  // invisible group of a `$t:ty` capture needs none, but the text rustc
  // checks does.
  void ty(int depth, bool no_bounds = false) {
    if (depth >= kMaxDepth) {
      w_.put(params_.types.empty() || in_.below(2) ? "u8" : params_.types[0]);
      return;
    }
    switch (in_.below(21)) {
      case 1:
        if (!params_.types.empty()) {
          w_.put(params_.types[in_.below(params_.types.size())]);
          return;
        }
        w_.put("bool");
        return;
      case 2: {
        static const char* const kPaths[] = {
            "Vec",      "Option", "::std::collections::HashMap", "crate::a::B", "self::C",
            "super::D", "r#type"};
        w_.put(kPaths[in_.below(7)]);
        if (in_.below(5) == 4) w_.put("::");  // turbofish in a type path
        generic_args(depth);
        if (in_.one_in(4)) {
          w_.put("::");
          w_.put("Assoc");
        }
        return;
      }
      case 3:
        w_.put("<");
        ty(depth + 1, true);
        if (in_.below(3)) {
          w_.put("as");
          trait_path(depth);
        }
        w_.put(">");
        w_.put("::");
        w_.put("Item");
        return;
      case 4:
        w_.put("&");
        if (in_.below(2)) lifetime();
        if (in_.below(2)) w_.put("mut");
        ty(depth + 1, true);
        return;
      case 5:
        w_.put("*");
        w_.put(in_.below(2) ? "const" : "mut");
        ty(depth + 1, true);
        return;
      case 6:
        w_.put("[");
        ty(depth + 1);
        w_.put(";");
        array_length();
        w_.put("]");
        return;
      case 7:
        w_.put("[");
        ty(depth + 1);
        w_.put("]");
        return;
      case 8: {
        w_.put("(");
        size_t n = in_.below(4);
        for (size_t i = 0; i < n; ++i) {
          if (i) w_.put(",");
          ty(depth + 1);
        }
        if (n == 1 || (n > 1 && in_.below(2))) w_.put(",");
        w_.put(")");
        return;
      }
      case 9:
        w_.put("(");
        ty(depth + 1);
        w_.put(")");
        return;
      case 10:
        fn_pointer(depth);
        return;
      case 11:
        if (in_.below(2)) {
          w_.put("Box");
          w_.put("<");
          w_.put("dyn");
          bounds(depth + 1);
          w_.put(">");
        } else {
          w_.put("&");
          w_.put("'static");
          w_.put("(");
          w_.put("dyn");
          w_.put("for");
          w_.put("<'y>");
          w_.put("Fn");
          w_.put("(&'y u8)");
          w_.put("+");
          w_.put("Send");
          w_.put(")");
        }
        return;
      case 12:
        if (no_bounds) w_.put("(");
        w_.put("impl");
        bounds(depth + 1);
        if (no_bounds) w_.put(")");
        return;
      case 13: {
        static const char* const kMacros[] = {"m!(u8, [x])", "m![a; 3]", "m!{ x y }", "a::m!()"};
        w_.put(kMacros[in_.below(4)]);
        return;
      }
      case 14:
        w_.put("!");
        return;
      case 15:
        w_.put("_");
        return;
      case 16:
        w_.put("Box");
        w_.put("<");
        w_.put("Self");
        w_.put(">");
        return;
      case 17:
        // `$t` with `$t:ty`.
        w_.marker_open();
        ty(depth + 1, no_bounds);
        w_.marker_close();
        return;
      case 18:
        deep();
        return;
      case 19:
        w_.put("core::marker::PhantomData");
        w_.put("<");
        ty(depth + 1);
        w_.put(">");
        return;
      case 20:
        if (no_bounds) w_.put("(");
        w_.put("dyn");
        w_.put("Tr");
        w_.put("+");
        lifetime();
        if (no_bounds) w_.put(")");
        return;
      default:
        w_.put("u8");
        return;
    }
  }

  // Nesting far deeper than the rest: `Vec<…>`, `(…)` or `[…; 1]`, up to 1020 levels.
  void deep() {
    size_t levels = 1 + size_t(in_.byte()) * 4;
    size_t form = in_.below(3);
    for (size_t i = 0; i < levels; ++i) w_.put(form == 0 ? "Vec<" : form == 1 ? "(" : "[");
    w_.put("u8");
    for (size_t i = 0; i < levels; ++i) w_.put(form == 0 ? ">" : form == 1 ? ")" : "; 1]");
  }

  void array_length() {
    switch (in_.below(6)) {
      case 1:
        w_.put("1 + 2");
        return;
      case 2:
        if (!params_.consts.empty()) {
          w_.put(params_.consts[0]);
          return;
        }
        w_.put("4");
        return;
      case 3:
        w_.put("{");
        w_.put("N + 1");
        w_.put("}");
        return;
      case 4:
        w_.put("core::mem::size_of::<(u8, u16)>()");
        return;
      case 5:
        w_.put("usize::MAX >> 60");
        return;
      default:
        w_.put("1");
        return;
    }
  }

  void fn_pointer(int depth) {
    if (in_.one_in(3)) w_.put("for<'z>");
    bool unsafe_fn = in_.below(2);
    if (unsafe_fn) w_.put("unsafe");
    bool extern_c = unsafe_fn && in_.below(2);
    if (extern_c) w_.put("extern \"C\"");
    w_.put("fn");
    w_.put("(");
    size_t n = in_.below(4);
    for (size_t i = 0; i < n; ++i) {
      if (i) w_.put(",");
      if (in_.one_in(3)) {
        w_.put(in_.below(2) ? "_" : "name");
        w_.put(":");
      }
      ty(depth + 1);
    }
    if (extern_c && n > 0 && in_.below(2)) {
      w_.put(",");
      w_.put("...");
    } else if (n > 0 && in_.one_in(3)) {
      w_.put(",");
    }
    w_.put(")");
    if (in_.below(2)) {
      w_.put("->");
      ty(depth + 1, true);
    }
  }

  void where_clause() {
    const size_t start = mark();
    w_.put("where");
    size_t n = in_.below(4);
    for (size_t i = 0; i < n; ++i) {
      if (i) w_.put(",");
      switch (in_.below(5)) {
        case 1:
          if (params_.lifetimes.size() >= 1) {
            w_.put(params_.lifetimes[0]);
            w_.put(":");
            w_.put("'static");
            break;
          }
          [[fallthrough]];
        case 2:
          w_.put("for");
          w_.put("<'w>");
          w_.put("&'w");
          w_.put("u8");
          w_.put(":");
          bounds(2);
          break;
        case 3:
          w_.put("[");
          w_.put("(");
          w_.put(")");
          w_.put(";");
          array_length();
          w_.put("]");
          w_.put(":");
          w_.put("Sized");
          break;
        case 4:
          w_.marker_open();
          where_type();
          w_.marker_close();
          w_.put(":");
          bounds(2);
          break;
        default:
          if (!params_.types.empty() && in_.below(2)) {
            w_.put(params_.types.back());
          } else {
            where_type();
          }
          w_.put(":");
          bounds(1);
          break;
      }
    }
    if (n > 0 && in_.below(2)) w_.put(",");
    if (n > 0) where_ = since(start, mark());
  }

  // The type a where predicate bounds. Not any type: `where <…` would read as
  // generic parameters of the clause, and a fn pointer type without a return
  // type before the `:` as a mistyped `->`; these all end in a delimiter.
  void where_type() {
    switch (in_.below(3)) {
      case 1:
        w_.put("[");
        ty(2);
        w_.put(";");
        array_length();
        w_.put("]");
        return;
      case 2:
        w_.put("(");
        ty(2);
        w_.put(",");
        ty(2);
        w_.put(")");
        return;
      default:
        w_.put("Vec");
        w_.put("<");
        ty(2);
        w_.put(">");
        return;
    }
  }

  void field_type() {
    if (in_.one_in(8)) {
      w_.marker_open();
      ty(0);
      w_.marker_close();
    } else {
      ty(0);
    }
  }

  // `{ fields }`; returns the number of fields.
  size_t fields_named() {
    w_.put("{");
    size_t n = in_.below(5);
    for (size_t i = 0; i < n; ++i) {
      if (i) w_.put(",");
      attributes();
      visibility();
      w_.put(field_name());
      w_.put(":");
      field_type();
    }
    if (n > 0 && in_.below(2)) w_.put(",");
    w_.put("}");
    fields_ += n;
    return n;
  }

  size_t fields_unnamed() {
    w_.put("(");
    size_t n = in_.below(5);
    for (size_t i = 0; i < n; ++i) {
      if (i) w_.put(",");
      attributes();
      // `pub` followed by a parenthesized type would read as a restriction.
      size_t before = w_.rust().size();
      visibility();
      bool vis_written = w_.rust().size() != before;
      if (vis_written && in_.below(3) == 0) {
        w_.put("(u8, u16)");  // `pub (u8, u16)`: a visibility, then a tuple type
      } else {
        field_type();
      }
    }
    if (n > 0 && in_.below(2)) w_.put(",");
    w_.put(")");
    fields_ += n;
    return n;
  }

  void variants() {
    w_.put("{");
    size_t n = in_.below(6);
    for (size_t i = 0; i < n; ++i) {
      if (i) w_.put(",");
      attributes();
      if (in_.one_in(12)) w_.put("pub");
      w_.put(in_.one_in(6) ? "r#" + numbered("V") : numbered("V"));
      switch (in_.below(3)) {
        case 1:
          fields_unnamed();
          break;
        case 2:
          fields_named();
          break;
        default:
          break;
      }
      if (in_.below(3) == 2) {
        w_.put("=");
        if (in_.one_in(6)) {
          // `$e` with `$e:expr`.
          w_.marker_open();
          discriminant();
          w_.marker_close();
        } else {
          discriminant();
        }
      }
    }
    if (n > 0 && in_.below(2)) w_.put(",");
    w_.put("}");
  }

  void discriminant() {
    static const char* const kExpressions[] = {
        "1",
        "-1",
        "1 + 2 * 3",
        "1 << 2",
        "(1 << 2) | 1",
        "{ 3 }",
        "0x10_u8 as isize",
        "i8::MAX as isize",
        "f::<u8, u16>(1, 2)",
        "Foo::<A, B>::X",
        "<u8 as Tr<u16, u32>>::X",
        "a < b",
        "x << 2 >> 1",
        "1 < 2 && 3 > 2",
        "if a < b { 1 } else { 2 }",
        "match 1 { _ => 1 }",
        "'a' as isize",
        "b'a' as isize",
        "[1, 2][0]",
        "(1, 2).0",
        "core::mem::size_of::<(u8, u16)>() as isize",
        "{ const X: isize = 1; X }",
        "x as Alias<u8, u16>",
        "<Vec<u8, A> as Tr>::N",
        "a::<b>::c >= d",
        "-(1)",
        "!0",
        "1.0 as isize",
        "u8::max_value() as _",
        "|| 1",
        "X::<{ 1 + 2 }, 3>::Y",
        "*&1",
    };
    constexpr size_t kCount = sizeof(kExpressions) / sizeof(kExpressions[0]);
    w_.put(kExpressions[in_.below(kCount)]);
  }

  Choices& in_;
  Writer& w_;
  std::string name_;
  Params params_;
  std::vector<ImplParam> impl_params_;
  std::string where_;  // the where clause when it has predicates
  size_t fields_ = 0;
  size_t counter_ = 0;
};

// The lexed tokens with every `__fieldops_invisible(…)` turned into a
// None-delimited group holding the parenthesis' contents.
TokenStream with_invisible_groups(const TokenStream& in) {
  TokenStream out;
  std::vector<TokenIndex> open;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in.is_ident(i, from_std(kInvisible)) && i + 1 < in.size() &&
        in[i + 1].is_group(Delimiter::Parenthesis)) {
      ++i;
      open.push_back(out.open(Delimiter::None, in[i].span()));
    } else {
      copy_token(out, in, i, open);
    }
  }
  return out;
}

std::string method_of(std::string_view derive) {
  std::string out;
  for (size_t i = 0; i < derive.size(); ++i) {
    char c = derive[i];
    if (c >= 'A' && c <= 'Z') {
      if (i && derive.substr(i) == "Assign") out += '_';
      c = char(c - 'A' + 'a');
    }
    out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Choices in(data, size);
  const std::vector<std::string_view>& names = derive_names();
  const std::string_view derive = names[in.below(names.size())];
  Writer w(in.byte());
  Generator gen(in, w);
  const Generator::Kind kind = gen.item();
  if (std::getenv("FIELDOPS_FUZZ_PRINT")) std::printf("%s\n\n", w.rust().c_str());

  Outcome<Lexed> lexed = lex(w.lexed());
  FIELDOPS_FUZZ_CHECK(lexed.ok(),
                      "the generated text does not lex: " + message_of(lexed) + "\n" + w.lexed());
  const TokenStream input = with_invisible_groups(lexed->tokens);
  std::string wire;
  FIELDOPS_FUZZ_CHECK(encode_wire(input, wire).ok(), "the input does not encode");
  const auto span_count = uint32_t(lexed->tokens.size());
  const std::string item = w.rust();

  const bool assign = is_assign_derive(derive);
  Reply reply = expand(derive, wire, span_count);
  Reply again = expand(derive, wire, span_count);
  FIELDOPS_FUZZ_CHECK(reply.status == again.status && reply.bytes == again.bytes,
                      "two identical calls answer differently\n" + item);

  const std::string d(derive);
  std::string refusal;
  if (kind == Generator::Kind::UnitStruct) {
    refusal = "Unit structs cannot use derive(" + d + ")";
  } else if (kind == Generator::Kind::Union) {
    refusal = assign ? "Only structs can use derive(" + d + ")"
                     : "Only structs and enums can use derive(" + d + ")";
  } else if (kind == Generator::Kind::Enum && assign) {
    refusal = "Only structs can use derive(" + d + ")";
  }
  if (!refusal.empty()) {
    FIELDOPS_FUZZ_CHECK(reply.status == FIELDOPS_REFUSAL && reply.bytes == refusal,
                        d + " on this item must be refused with \"" + refusal + "\", got " +
                            describe(reply) + "\n" + item);
    return 0;
  }
  FIELDOPS_FUZZ_CHECK(reply.status == FIELDOPS_OK,
                      d + " failed on a valid definition: " + describe(reply) + "\n" + item);
  TokenStream out = check_expansion(derive, wire, reply, span_count);
  // Up to its body, the impl is what the generator knows it must be: the
  // parameters as written up to their bounds, the added bound, the names,
  // the where clause when it has predicates.
  const std::string header = gen.impl_header(derive, assign);
  Outcome<Lexed> lexed_header = lex(header, false);
  FIELDOPS_FUZZ_CHECK(lexed_header.ok(), "the expected impl header does not lex: " +
                                             message_of(lexed_header) + "\n" + header);
  const TokenStream expected = with_invisible_groups(lexed_header->tokens);
  size_t body = 0;
  for (size_t i = 0; i < out.size(); i = out.next(i)) body = i;
  TokenStream head;
  head.append(out, 0, body);
  const std::string diff = compare_tokens(head, expected);
  FIELDOPS_FUZZ_CHECK(diff.empty(), "the impl's header is not the item's: " + diff + "\n" + item +
                                        "\n" + print(head) + "\nexpected " + print(expected));
  ImplShape shape;
  check_impl_item(out, &shape);
  FIELDOPS_FUZZ_CHECK(shape.trait_name == d,
                      "the impl is for trait " + shape.trait_name + "\n" + item);
  FIELDOPS_FUZZ_CHECK(shape.self_name == gen.name(),
                      "the impl is for type " + shape.self_name + "\n" + item);
  FIELDOPS_FUZZ_CHECK(shape.type_generics == gen.params().count(),
                      "the type has " + std::to_string(gen.params().count()) +
                          " parameters, the impl names " + std::to_string(shape.type_generics) +
                          "\n" + item);
  FIELDOPS_FUZZ_CHECK(shape.fns == 1 && shape.types == (assign ? 0u : 1u),
                      "unexpected impl items\n" + item);
  // The method's name appears once in `fn NAME` and once per field call, all
  // with the call-site span (a field named like the method keeps its own).
  const std::string method = method_of(derive);
  size_t calls = 0;
  for (size_t i = 0; i < out.size(); ++i)
    if (out.is_ident(i, from_std(method)) && out[i].span() == kCallSite) ++calls;
  FIELDOPS_FUZZ_CHECK(calls == 1 + gen.field_count(),
                      "the item has " + std::to_string(gen.field_count()) +
                          " fields, the impl calls " + method + " " + std::to_string(calls - 1) +
                          " times\n" + item + "\n" + print(out));
  return 0;
}

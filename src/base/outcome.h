// The engine's one way to fail: a function that can fail returns an
// Outcome<T>, which holds either its value or the Failure that says why there
// is none. Nothing is thrown; a caller either handles the failure or passes it
// up with FIELDOPS_TRY.
//
//   Outcome<Ident> name = make_ident(text, kCallSite, arena);
//   if (!name.ok()) return name.take_failure();
//   use(*name);
//
// The kind of a failure decides what the C ABI answers with (engine/fieldops.h).
#pragma once

#include "base/base.h"

namespace fieldops {

enum class FailureKind : uint8_t {
  // The input is no type definition the parser accepts; the message is the
  // parser's, reported as the failed unwrap of its error.
  Parse,
  // The derive does not apply to the type (a unit struct, a union, …); the
  // message is the panic text rustc reports at the derive.
  Refusal,
  // A fault of the engine or of its caller: malformed wire, an unknown
  // derive, a broken invariant.
  Internal,
};

struct Failure {
  FailureKind kind;
  String message;
};

inline Failure parse_failure(Str message) { return Failure{FailureKind::Parse, String(message)}; }
inline Failure refusal(Str message) { return Failure{FailureKind::Refusal, String(message)}; }
inline Failure internal_failure(Str message) {
  return Failure{FailureKind::Internal, String(message)};
}

// The value of a function that can fail but returns nothing else.
struct Done {};

// Tags the Outcome constructor that makes its value in place.
struct InPlace {};

template <class T>
class [[nodiscard]] Outcome {
 public:
  // A value made in place from `args`: a function that builds its value in
  // its Outcome and returns that one variable from every return is left
  // with no move (the compiler makes it in the caller's place).
  template <class... A>
  explicit Outcome(InPlace, A&&... args) : ok_(true) {
    new (Place{&u_.value}) T(static_cast<A&&>(args)...);
  }
  Outcome(T&& value) : ok_(true) { new (Place{&u_.value}) T(moved(value)); }  // NOLINT: implicit
  Outcome(const T& value) : ok_(true) { new (Place{&u_.value}) T(value); }    // NOLINT
  Outcome(Failure&& failure) : ok_(false) {                                   // NOLINT
    new (Place{&u_.failure}) Failure(moved(failure));
  }
  Outcome(Outcome&& o) noexcept : ok_(o.ok_) {
    if (ok_) {
      new (Place{&u_.value}) T(moved(o.u_.value));
    } else {
      new (Place{&u_.failure}) Failure(moved(o.u_.failure));
    }
  }
  Outcome(const Outcome&) = delete;
  Outcome& operator=(const Outcome&) = delete;
  Outcome& operator=(Outcome&& o) noexcept {
    if (this != &o) {
      this->~Outcome();
      new (Place{this}) Outcome(moved(o));
    }
    return *this;
  }
  ~Outcome() {
    if (ok_) {
      u_.value.~T();
    } else {
      u_.failure.~Failure();
    }
  }

  FIELDOPS_INLINE bool ok() const { return ok_; }

  // The value; only when ok() (asserted).
  FIELDOPS_INLINE T& operator*() {
    FIELDOPS_ASSERT(ok_, "the value of a failed Outcome");
    return u_.value;
  }
  FIELDOPS_INLINE const T& operator*() const {
    FIELDOPS_ASSERT(ok_, "the value of a failed Outcome");
    return u_.value;
  }
  FIELDOPS_INLINE T* operator->() { return &**this; }
  FIELDOPS_INLINE const T* operator->() const { return &**this; }

  // The failure; only when !ok() (asserted).
  const Failure& failure() const {
    FIELDOPS_ASSERT(!ok_, "the failure of an Outcome that holds a value");
    return u_.failure;
  }
  // Moves the failure out, to return it from a function with another value type.
  Failure take_failure() {
    FIELDOPS_ASSERT(!ok_, "the failure of an Outcome that holds a value");
    return moved(u_.failure);
  }

 private:
  union Storage {
    Storage() {}
    ~Storage() {}
    T value;
    Failure failure;
  } u_;
  bool ok_;
};

}  // namespace fieldops

#define FIELDOPS_CONCAT_(a, b) a##b
#define FIELDOPS_CONCAT(a, b) FIELDOPS_CONCAT_(a, b)

// Evaluates `expr`, an Outcome; on failure returns that failure from the
// enclosing function (whose return type is an Outcome), else declares `decl`
// from the value: FIELDOPS_TRY(TokenStream bound, parse_bound(ts));
#define FIELDOPS_TRY(decl, expr) FIELDOPS_TRY_(decl, expr, FIELDOPS_CONCAT(fieldops_try_, __LINE__))
#define FIELDOPS_TRY_(decl, expr, tmp)      \
  auto tmp = (expr);                        \
  if (!tmp.ok()) return tmp.take_failure(); \
  decl = ::fieldops::moved(*tmp)

// The same for an Outcome whose value is not needed.
#define FIELDOPS_CHECK_OK(expr) FIELDOPS_CHECK_OK_(expr, FIELDOPS_CONCAT(fieldops_try_, __LINE__))
#define FIELDOPS_CHECK_OK_(expr, tmp)         \
  do {                                        \
    auto tmp = (expr);                        \
    if (!tmp.ok()) return tmp.take_failure(); \
  } while (0)

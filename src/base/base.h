// The engine's few building blocks: a byte-string view, an owned byte
// string, a growable array, an optional value.
//
// The engine is compiled on every cold build of a user's project, so it uses
// no C++ standard library header: those headers and the templates they
// instantiate cost several times the compile time of the engine's own code.
// These types do only what the engine needs. Growth is one out-of-line
// function for every element type, and elements move by memcpy: every type
// stored in a Vec is a plain aggregate of integers, pointers and these types,
// none of which points into itself.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// For the few tiny functions on every token's path: inlined even at -Og,
// which otherwise inlines almost nothing.
#if defined(__GNUC__) || defined(__clang__)
#define FIELDOPS_INLINE inline __attribute__((always_inline))
#else
#define FIELDOPS_INLINE inline
#endif

// An invariant of the engine's own code, one that no input can break (a
// token read as the kind it is not, an index past the end). Checked where
// FIELDOPS_ASSERTIONS is defined: the CMake build of the tests, the fuzz
// targets and the sanitizer runs, where a broken one prints what broke and
// aborts (a death test can expect that). Free in the proc-macro build, which
// keeps the engine's hot paths as short at -Og as they are unchecked. What an
// input can break is never asserted: it is a Failure (base/outcome.h).
#ifdef FIELDOPS_ASSERTIONS
#define FIELDOPS_ASSERT(cond, msg) \
  ((cond) ? (void)0 : ::fieldops::assertion_failed(msg, __FILE__, __LINE__))
#else
#define FIELDOPS_ASSERT(cond, msg) ((void)0)
#endif

namespace fieldops {

[[noreturn]] void assertion_failed(const char* what, const char* file, int line);

// Placement construction without <new>.
struct Place {
  void* at;
};

}  // namespace fieldops

FIELDOPS_INLINE void* operator new(size_t, fieldops::Place p) noexcept { return p.at; }
inline void operator delete(void*, fieldops::Place) noexcept {}

namespace fieldops {

// What std::move does, for the lvalues the engine moves from.
template <class T>
FIELDOPS_INLINE T&& moved(T& x) noexcept {
  return static_cast<T&&>(x);
}

// Thrown when memory runs out; the C ABI answers with a fixed message.
struct OutOfMemory {};

// Raw memory for the types below: throws OutOfMemory instead of returning
// null. Inside an Arena's lifetime new blocks come from the arena, else from
// the heap; either kind may be grown or freed in either state, but an arena's
// blocks must all be dead when it ends.
void* mem_alloc(size_t bytes);
void* mem_realloc(void* p, size_t bytes);
void mem_free(void* p);

// The memory of one derive call on this thread: blocks are carved from a
// few large chunks and freeing one is a no-op (the newest one excepted), so
// a call makes a handful of mallocs instead of one per string and array.
// Everything goes when the arena does. Arenas nest; each thread has its own.
class Arena {
 public:
  Arena();
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  struct State {
    void* chunk = nullptr;  // the newest chunk; each links to the one before
    char* cur = nullptr;    // free space of the newest chunk: [cur, end)
    char* end = nullptr;
    void* last = nullptr;  // the newest block: it may grow or be popped in place
  };

 private:
  State state_;
  State* previous_;
};

// A view of bytes, usually UTF-8 text. Converts from string literals and
// from any string type with data() and size(), and to any type constructible
// from a pointer and a length, so the tests and tools pass and take the
// standard library's strings directly.
class Str {
 public:
  constexpr Str() = default;
  FIELDOPS_INLINE constexpr Str(const char* p, size_t n) : p_(p), n_(n) {}
  Str(const char* s) : p_(s), n_(strlen(s)) {}  // NOLINT: implicit like a string view
  template <class S, class = decltype(static_cast<const char*>(static_cast<const S*>(nullptr)->data()) +
                                      static_cast<const S*>(nullptr)->size())>
  Str(const S& s) : p_(s.data()), n_(size_t(s.size())) {}  // NOLINT
  template <class S, class = decltype(S(static_cast<const char*>(nullptr), size_t(0)))>
  operator S() const {  // NOLINT
    return S(p_, n_);
  }

  FIELDOPS_INLINE const char* data() const { return p_; }
  FIELDOPS_INLINE size_t size() const { return n_; }
  FIELDOPS_INLINE bool empty() const { return n_ == 0; }
  FIELDOPS_INLINE char operator[](size_t i) const { return p_[i]; }
  FIELDOPS_INLINE const char* begin() const { return p_; }
  FIELDOPS_INLINE const char* end() const { return p_ + n_; }

  // Bytes [pos, pos + len), clipped to the view.
  Str substr(size_t pos, size_t len = size_t(-1)) const {
    if (pos > n_) pos = n_;
    if (len > n_ - pos) len = n_ - pos;
    return Str(p_ + pos, len);
  }
  bool contains(char c) const { return n_ != 0 && memchr(p_, c, n_) != nullptr; }
  bool ends_with(Str s) const { return s.n_ <= n_ && memcmp(p_ + n_ - s.n_, s.p_, s.n_) == 0; }

 private:
  const char* p_ = "";
  size_t n_ = 0;
};

// Owned bytes.
class String {
 public:
  String() = default;
  String(Str s) { append(s); }  // NOLINT: implicit, a literal or a view makes a string
  String(const char* s) { append(Str(s)); }  // NOLINT
  String(const String& o) { append(o.view()); }
  String(String&& o) noexcept : p_(o.p_), n_(o.n_), cap_(o.cap_) { o.p_ = nullptr, o.n_ = o.cap_ = 0; }
  String& operator=(const String& o);
  String& operator=(String&& o) noexcept;
  ~String() { mem_free(p_); }

  // A String passes as a Str through Str's constructor from data() and size().
  FIELDOPS_INLINE Str view() const { return Str(p_ ? p_ : "", n_); }
  // And it converts to std::string (any type with c_str()) for the code
  // around the engine.
  template <class S, class = decltype(static_cast<const S*>(nullptr)->c_str())>
  operator S() const {  // NOLINT
    return S(view().data(), n_);
  }

  FIELDOPS_INLINE const char* data() const { return view().data(); }
  char* data() { return p_; }
  FIELDOPS_INLINE size_t size() const { return n_; }
  FIELDOPS_INLINE bool empty() const { return n_ == 0; }
  char operator[](size_t i) const { return p_[i]; }
  char& operator[](size_t i) { return p_[i]; }
  const char* begin() const { return data(); }
  const char* end() const { return data() + n_; }
  char* begin() { return p_; }
  char* end() { return p_ + n_; }

  void reserve(size_t n);
  // Shrinks, or grows with zero bytes.
  void resize(size_t n);
  void clear() { n_ = 0; }
  String& append(Str s);
  String& append(const char* p, size_t n) { return append(Str(p, n)); }
  FIELDOPS_INLINE void push_back(char c) {
    if (n_ == cap_) reserve(n_ + 1);
    p_[n_++] = c;
  }
  String& operator+=(Str s) { return append(s); }
  String& operator+=(char c) {
    push_back(c);
    return *this;
  }

 private:
  char* p_ = nullptr;
  size_t n_ = 0;
  size_t cap_ = 0;
};

// One pair of operators for views, strings and literals alike (a String
// converts to Str), so no comparison is ambiguous.
FIELDOPS_INLINE bool operator==(Str a, Str b) {
  return a.size() == b.size() && (a.size() == 0 || memcmp(a.data(), b.data(), a.size()) == 0);
}
inline bool operator!=(Str a, Str b) { return !(a == b); }

String operator+(Str a, Str b);

// The decimal digits of n.
String decimal(size_t n);

// Grows the storage of a Vec to hold at least `need` elements of `elem`
// bytes each; returns the new storage and sets `cap`.
void* grow_storage(void* data, size_t elem, size_t& cap, size_t need);

template <class T>
class Vec {
 public:
  Vec() = default;
  Vec(const Vec& o) { copy_from(o); }
  Vec(Vec&& o) noexcept : p_(o.p_), n_(o.n_), cap_(o.cap_) { o.p_ = nullptr, o.n_ = o.cap_ = 0; }
  Vec& operator=(const Vec& o) {
    if (this != &o) {
      clear();
      copy_from(o);
    }
    return *this;
  }
  Vec& operator=(Vec&& o) noexcept {
    if (this != &o) {
      destroy();
      p_ = o.p_, n_ = o.n_, cap_ = o.cap_;
      o.p_ = nullptr, o.n_ = o.cap_ = 0;
    }
    return *this;
  }
  ~Vec() { destroy(); }

  FIELDOPS_INLINE size_t size() const { return n_; }
  FIELDOPS_INLINE bool empty() const { return n_ == 0; }
  FIELDOPS_INLINE T* data() { return p_; }
  FIELDOPS_INLINE const T* data() const { return p_; }
  FIELDOPS_INLINE T& operator[](size_t i) { return p_[i]; }
  FIELDOPS_INLINE const T& operator[](size_t i) const { return p_[i]; }
  T* begin() { return p_; }
  T* end() { return p_ + n_; }
  const T* begin() const { return p_; }
  const T* end() const { return p_ + n_; }
  T& front() { return p_[0]; }
  const T& front() const { return p_[0]; }
  FIELDOPS_INLINE T& back() { return p_[n_ - 1]; }
  FIELDOPS_INLINE const T& back() const { return p_[n_ - 1]; }

  FIELDOPS_INLINE void reserve(size_t n) {
    if (n > cap_) p_ = static_cast<T*>(grow_storage(p_, sizeof(T), cap_, n));
  }
  void push_back(const T& v) {
    if (n_ == cap_) {
      // `v` may live in this Vec: copy it before the storage moves.
      T copy(v);
      reserve(n_ + 1);
      new (Place{p_ + n_}) T(moved(copy));
    } else {
      new (Place{p_ + n_}) T(v);
    }
    ++n_;
  }
  FIELDOPS_INLINE void push_back(T&& v) {
    reserve(n_ + 1);
    new (Place{p_ + n_}) T(moved(v));
    ++n_;
  }
  // A new default-constructed element at the end.
  T& emplace_back() {
    reserve(n_ + 1);
    new (Place{p_ + n_}) T();
    return p_[n_++];
  }
  void pop_back() { p_[--n_].~T(); }
  // Shrinks, or grows with default-constructed elements.
  void resize(size_t n) {
    reserve(n);
    while (n_ > n) p_[--n_].~T();
    while (n_ < n) new (Place{p_ + n_++}) T();
  }
  void clear() {
    if (!__has_trivial_destructor(T))
      while (n_) p_[--n_].~T();
    n_ = 0;
  }

 private:
  void copy_from(const Vec& o) {
    reserve(o.n_);
    for (size_t i = 0; i < o.n_; ++i) new (Place{p_ + i}) T(o.p_[i]);
    n_ = o.n_;
  }
  void destroy() {
    clear();
    mem_free(p_);
    p_ = nullptr;
    cap_ = 0;
  }

  T* p_ = nullptr;
  size_t n_ = 0;
  size_t cap_ = 0;
};

// A value that may be absent. T must be default-constructible.
template <class T>
class Maybe {
 public:
  Maybe() = default;
  Maybe(const T& v) : v_(v), has_(true) {}  // NOLINT
  Maybe(T&& v) : v_(moved(v)), has_(true) {}  // NOLINT

  bool has_value() const { return has_; }
  explicit operator bool() const { return has_; }
  T& operator*() { return v_; }
  const T& operator*() const { return v_; }
  T* operator->() { return &v_; }
  const T* operator->() const { return &v_; }
  T& emplace() {
    v_ = T();
    has_ = true;
    return v_;
  }
  void reset() {
    v_ = T();
    has_ = false;
  }

 private:
  T v_{};
  bool has_ = false;
};

}  // namespace fieldops

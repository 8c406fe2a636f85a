// The engine's few building blocks: a byte-string view, an owned byte
// string, a growable array, an optional value.
//
// The engine is compiled on every cold build of a user's project, so it uses
// no C++ standard library header: those headers and the templates they
// instantiate cost several times the compile time of the engine's own code.
// These types do only what the engine needs.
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

// Memory runs out: the engine ends the process as Rust's own allocation
// failure does, with "memory allocation of N bytes failed" on stderr, then
// abort(). A size that does not fit in size_t ends it the same way.
[[noreturn]] void allocation_failed(size_t bytes);

// The memory of one derive call: blocks are carved from a few large chunks,
// the first sized by the caller from the input, so a call makes one malloc
// where it can. Only the newest block grows in place or is given back; the
// others stay until the arena goes, with everything in it. The caller owns
// the arena (the C ABI shim holds one per call, on its stack) and every
// string, vector and stream built in it holds a pointer to it: a block
// always grows and is freed in the arena it came from. The owner may instead
// take the chunks out and free them later (the C ABI shim hands them to its
// caller with the answer written in them). A null arena means
// the heap, block by block, for code that outlives no call (tests, tools).
class Arena {
 public:
  explicit Arena(size_t first_chunk_bytes);
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // The largest block anyone may ask for: no machine has that much, and the
  // arena's arithmetic stays far from overflowing.
  static constexpr size_t kMaxBlock = size_t(-1) / 4;

  FIELDOPS_INLINE void* allocate(size_t bytes) {
    const size_t need = (bytes + 15) & ~size_t(15);
    if (bytes > kMaxBlock || need > size_t(end_ - cur_)) return allocate_in_new_chunk(bytes);
    last_ = cur_;
    cur_ += need;
    return last_;
  }
  // A block of `old_bytes` at p, now `bytes` long; the newest grows in place.
  FIELDOPS_INLINE void* grow(void* p, size_t old_bytes, size_t bytes) {
    // A first block (a string's or vector's first room) is a new one.
    if (!p) return allocate(bytes);
    if (p == last_ && bytes <= kMaxBlock &&
        ((bytes + 15) & ~size_t(15)) <= size_t(end_ - static_cast<char*>(p))) {
      cur_ = static_cast<char*>(p) + ((bytes + 15) & ~size_t(15));
      return p;
    }
    return move_block(p, old_bytes, bytes);
  }
  // Gives back the newest block; others stay until the arena goes.
  FIELDOPS_INLINE void release(void* p) {
    if (p && p == last_) {
      cur_ = static_cast<char*>(p);
      last_ = nullptr;
    }
  }
  // The chunks malloc'd so far (what the tests observe; no call asks).
  size_t chunk_count() const {
    size_t n = 0;
    for (const Chunk* c = chunk_; c; c = c->prev) ++n;
    return n;
  }

  // Hands every chunk to the caller, with the blocks in them: they stay
  // valid until free_chunks(chunks), and the arena is left empty, as if new
  // (a block of it that grows or is given back afterwards is not its newest;
  // one that grows moves to a new chunk). Null when it has no chunk.
  void* take_chunks();
  // Frees the chunks take_chunks() returned; null frees nothing.
  static void free_chunks(void* chunks);

 private:
  struct Chunk {
    Chunk* prev;
    size_t size;  // bytes after the chunk header
  };
  void* allocate_in_new_chunk(size_t bytes);
  void* move_block(void* p, size_t old_bytes, size_t bytes);

  Chunk* chunk_ = nullptr;  // the newest chunk; each links to the one before
  size_t next_chunk_;       // the size of the chunk after that one
  char* cur_ = nullptr;     // free space of the newest chunk: [cur_, end_)
  char* end_ = nullptr;
  void* last_ = nullptr;  // the newest block: it may grow or be given back in place
};

// Heap blocks, for a null arena.
void* heap_allocate(size_t bytes);
void* heap_grow(void* p, size_t bytes);
void heap_release(void* p);

// Blocks of `arena`, or of the heap when it is null.
FIELDOPS_INLINE void* mem_allocate(Arena* arena, size_t bytes) {
  return arena ? arena->allocate(bytes) : heap_allocate(bytes);
}
void* mem_grow(Arena* arena, void* p, size_t old_bytes, size_t bytes);
void mem_release(Arena* arena, void* p);

// A view of bytes, usually UTF-8 text; converts from string literals.
class Str {
 public:
  constexpr Str() = default;
  FIELDOPS_INLINE constexpr Str(const char* p, size_t n) : p_(p), n_(n) {}
  Str(const char* s) : p_(s), n_(strlen(s)) {}  // NOLINT: implicit like a string view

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

// Owned bytes, in an arena or on the heap (see Arena). A copy is made in the
// arena of the string it copies; a move takes the bytes and their arena;
// an assigned copy stays in the target's arena.
class String {
 public:
  static constexpr bool kRelocatable = true;
  String() = default;
  explicit String(Arena* arena) : arena_(arena) {}
  // A string made from bytes holds just them: its first block is their size.
  String(Arena* arena, Str s);
  String(Str s);          // NOLINT: implicit, a literal or a view makes a string
  String(const char* s);  // NOLINT
  String(const String& o);
  String(String&& o) noexcept : p_(o.p_), n_(o.n_), cap_(o.cap_), arena_(o.arena_) {
    o.p_ = nullptr, o.n_ = o.cap_ = 0;
  }
  String& operator=(const String& o) = delete;
  String& operator=(String&& o) noexcept;
  ~String();

  // Strings pass as views, explicitly.
  FIELDOPS_INLINE Str view() const { return Str(p_ ? p_ : "", n_); }
  FIELDOPS_INLINE operator Str() const { return view(); }  // NOLINT: a view of the bytes
  Arena* arena() const { return arena_; }
  // A heap string's bytes (null when it has none), for free() by the new
  // owner; the string is left empty.
  char* release() {
    FIELDOPS_ASSERT(!arena_, "release() of a string in an arena");
    char* p = p_;
    p_ = nullptr, n_ = cap_ = 0;
    return p;
  }

  FIELDOPS_INLINE const char* data() const { return view().data(); }
  char* data() { return p_; }
  FIELDOPS_INLINE size_t size() const { return n_; }
  FIELDOPS_INLINE size_t capacity() const { return cap_; }
  FIELDOPS_INLINE bool empty() const { return n_ == 0; }
  char operator[](size_t i) const { return p_[i]; }
  char& operator[](size_t i) { return p_[i]; }
  const char* begin() const { return data(); }
  const char* end() const { return data() + n_; }
  char* begin() { return p_; }
  char* end() { return p_ + n_; }

  FIELDOPS_INLINE void reserve(size_t n) {
    if (n > cap_) grow_to(n);
  }
  // Shrinks, or grows with zero bytes.
  void resize(size_t n);
  // Grows by `n` bytes left for the caller to write; returns where they start.
  char* append_unwritten(size_t n) {
    reserve(n_ + n);
    char* at = p_ + n_;
    n_ += n;
    return at;
  }
  void clear() { n_ = 0; }
  // Appends `s` if it fits in the room reserved already, and says whether it
  // did; the string is unchanged when it does not fit. Nothing is copied for
  // an empty `s`, which always fits. (The room past the bytes cannot overlap
  // `s`, even when `s` views this string's own bytes.)
  FIELDOPS_INLINE bool append_in_room(Str s) {
    if (s.size() > cap_ - n_) return false;
    if (s.size() != 0) memcpy(p_ + n_, s.data(), s.size());
    n_ += s.size();
    return true;
  }
  // Appends `s`, growing when it does not fit; `s` may view this string.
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
  void copy_exactly(Str s);
  void grow_to(size_t n);
  void append_growing(Str s);

  char* p_ = nullptr;
  size_t n_ = 0;
  size_t cap_ = 0;
  Arena* arena_ = nullptr;
};

// One pair of operators for views, strings and literals alike (a String
// converts to Str), so no comparison is ambiguous.
FIELDOPS_INLINE bool operator==(Str a, Str b) {
  return a.size() == b.size() && (a.size() == 0 || memcmp(a.data(), b.data(), a.size()) == 0);
}
inline bool operator!=(Str a, Str b) { return !(a == b); }

// Whether the `n` bytes at `a` and at `b` are the same, in loads of four
// bytes (the last one overlapping the one before), or of the first, middle
// and last bytes below four: for the short texts of tokens, whose compares
// cost less so than memcmp's call.
FIELDOPS_INLINE bool same_bytes(const char* a, const char* b, size_t n) {
  if (n < 4) return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
  uint32_t x, y;
  for (size_t i = 0; i + 4 < n; i += 4) {
    memcpy(&x, a + i, 4);
    memcpy(&y, b + i, 4);
    if (x != y) return false;
  }
  memcpy(&x, a + n - 4, 4);
  memcpy(&y, b + n - 4, 4);
  return x == y;
}

// The decimal digits of n, in the object itself.
class Digits {
 public:
  explicit Digits(size_t n);
  Str view() const { return Str(d_ + at_, sizeof d_ - at_); }

 private:
  char d_[20];
  size_t at_;
};

// The decimal digits of n, on the heap.
String decimal(size_t n);

// `pattern` with every "{}" replaced by `arg`, in `arena` (null, for the
// failures' messages: the heap).
String format1(Str pattern, Str arg, Arena* arena = nullptr);

// Whether a Vec may move T by copying its bytes: true for trivially copyable
// types and for those that declare `static constexpr bool kRelocatable =
// true;` (no member points into the object itself). Others move one by one
// through their move constructor.
template <class T, class = void>
struct DeclaresRelocatable {
  static constexpr bool value = false;
};
template <class T>
struct DeclaresRelocatable<T, decltype(void(T::kRelocatable))> {
  static constexpr bool value = T::kRelocatable;
};
template <class T>
inline constexpr bool kRelocatable = __is_trivially_copyable(T) || DeclaresRelocatable<T>::value;

// The element count a Vec of `elem`-byte elements grows to from `cap` to
// hold at least `need`: doubling, from at least 256 bytes.
size_t grown_capacity(size_t elem, size_t cap, size_t need);

template <class T>
class Vec {
 public:
  static constexpr bool kRelocatable = true;
  Vec() = default;
  explicit Vec(Arena* arena) : arena_(arena) {}
  Vec(const Vec& o) : arena_(o.arena_) { copy_from(o); }
  Vec(Vec&& o) noexcept : p_(o.p_), n_(o.n_), cap_(o.cap_), arena_(o.arena_) {
    o.p_ = nullptr, o.n_ = o.cap_ = 0;
  }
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
      p_ = o.p_, n_ = o.n_, cap_ = o.cap_, arena_ = o.arena_;
      o.p_ = nullptr, o.n_ = o.cap_ = 0;
    }
    return *this;
  }
  ~Vec() { destroy(); }

  Arena* arena() const { return arena_; }
  FIELDOPS_INLINE size_t size() const { return n_; }
  FIELDOPS_INLINE size_t capacity() const { return cap_; }
  FIELDOPS_INLINE bool empty() const { return n_ == 0; }
  FIELDOPS_INLINE T* data() { return p_; }
  FIELDOPS_INLINE const T* data() const { return p_; }
  FIELDOPS_INLINE T& operator[](size_t i) {
    FIELDOPS_ASSERT(i < n_, "Vec index out of range");
    return p_[i];
  }
  FIELDOPS_INLINE const T& operator[](size_t i) const {
    FIELDOPS_ASSERT(i < n_, "Vec index out of range");
    return p_[i];
  }
  T* begin() { return p_; }
  T* end() { return p_ + n_; }
  const T* begin() const { return p_; }
  const T* end() const { return p_ + n_; }
  T& front() { return (*this)[0]; }
  const T& front() const { return (*this)[0]; }
  FIELDOPS_INLINE T& back() { return (*this)[n_ - 1]; }
  FIELDOPS_INLINE const T& back() const { return (*this)[n_ - 1]; }

  FIELDOPS_INLINE void reserve(size_t n) {
    if (n > cap_) relocate(grown_capacity(sizeof(T), cap_, n));
  }
  // `v` may be an element of this Vec: at full capacity it is found again
  // after the storage has moved.
  FIELDOPS_INLINE void push_back(const T& v) {
    const T* src = n_ == cap_ ? grow_keeping(&v) : &v;
    new (Place{p_ + n_}) T(*src);
    ++n_;
  }
  FIELDOPS_INLINE void push_back(T&& v) {
    T* src = n_ == cap_ ? const_cast<T*>(grow_keeping(&v)) : &v;
    new (Place{p_ + n_}) T(moved(*src));
    ++n_;
  }
  // Grows by `n` elements left for the caller to write, in room reserved
  // already (size() + n <= capacity()), for a T any bytes make; returns
  // where they start.
  FIELDOPS_INLINE T* append_unwritten(size_t n) {
    FIELDOPS_ASSERT(n <= cap_ - n_, "append_unwritten() past the room reserved");
    T* at = p_ + n_;
    n_ += n;
    return at;
  }
  // A new default-constructed element at the end.
  T& emplace_back() {
    reserve(n_ + 1);
    new (Place{p_ + n_}) T();
    return p_[n_++];
  }
  void pop_back() {
    FIELDOPS_ASSERT(n_ > 0, "pop_back() of an empty Vec");
    p_[--n_].~T();
  }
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
  // Grows by one step; returns where *arg is now.
  const T* grow_keeping(const T* arg) {
    auto a = reinterpret_cast<uintptr_t>(arg), b = reinterpret_cast<uintptr_t>(p_);
    const bool own = a >= b && a < b + n_ * sizeof(T);
    const size_t at = own ? (a - b) / sizeof(T) : 0;
    reserve(n_ + 1);
    return own ? p_ + at : arg;
  }
  // Moves the elements to storage for `cap` of them.
  void relocate(size_t cap) {
    if constexpr (::fieldops::kRelocatable<T>) {
      p_ = static_cast<T*>(mem_grow(arena_, p_, cap_ * sizeof(T), cap * sizeof(T)));
    } else {
      T* q = static_cast<T*>(mem_allocate(arena_, cap * sizeof(T)));
      for (size_t i = 0; i < n_; ++i) {
        new (Place{q + i}) T(moved(p_[i]));
        p_[i].~T();
      }
      mem_release(arena_, p_);
      p_ = q;
    }
    cap_ = cap;
  }
  void copy_from(const Vec& o) {
    reserve(o.n_);
    for (size_t i = 0; i < o.n_; ++i) new (Place{p_ + i}) T(o.p_[i]);
    n_ = o.n_;
  }
  void destroy() {
    clear();
    mem_release(arena_, p_);
    p_ = nullptr;
    cap_ = 0;
  }

  T* p_ = nullptr;
  size_t n_ = 0;
  size_t cap_ = 0;
  Arena* arena_ = nullptr;
};

// A value that may be absent; an empty one constructs no T.
template <class T>
class Maybe {
 public:
  static constexpr bool kRelocatable = ::fieldops::kRelocatable<T>;
  Maybe() {}
  Maybe(const T& v) : has_(true) { new (Place{&u_.v}) T(v); }    // NOLINT
  Maybe(T&& v) : has_(true) { new (Place{&u_.v}) T(moved(v)); }  // NOLINT
  Maybe(const Maybe& o) : has_(o.has_) {
    if (has_) new (Place{&u_.v}) T(o.u_.v);
  }
  Maybe(Maybe&& o) noexcept : has_(o.has_) {
    if (has_) new (Place{&u_.v}) T(moved(o.u_.v));
  }
  Maybe& operator=(const Maybe& o) {
    if (this != &o) {
      reset();
      if (o.has_) emplace(o.u_.v);
    }
    return *this;
  }
  Maybe& operator=(Maybe&& o) noexcept {
    if (this != &o) {
      reset();
      if (o.has_) emplace(moved(o.u_.v));
    }
    return *this;
  }
  ~Maybe() { reset(); }

  bool has_value() const { return has_; }
  explicit operator bool() const { return has_; }
  T& operator*() {
    FIELDOPS_ASSERT(has_, "the value of an empty Maybe");
    return u_.v;
  }
  const T& operator*() const {
    FIELDOPS_ASSERT(has_, "the value of an empty Maybe");
    return u_.v;
  }
  T* operator->() { return &**this; }
  const T* operator->() const { return &**this; }
  template <class... A>
  T& emplace(A&&... args) {
    reset();
    new (Place{&u_.v}) T(static_cast<A&&>(args)...);
    has_ = true;
    return u_.v;
  }
  void reset() {
    if (has_) u_.v.~T();
    has_ = false;
  }

 private:
  // Zeroed while empty: no T lives there, and no compiler takes the bytes a
  // destructor never reads for ones it might.
  union U {
    U() : raw{} {}
    ~U() {}
    char raw[sizeof(T)];
    T v;
  } u_;
  bool has_ = false;
};

}  // namespace fieldops

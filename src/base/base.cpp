#include "base/base.h"

#include <stdio.h>
#include <stdlib.h>

namespace fieldops {

namespace {

// Every block starts with a header: its size, and whether it lives in an
// arena (then freeing it is a no-op) or on the heap (malloc'd with its
// header). 16 bytes keep the blocks 16-byte aligned.
struct Header {
  size_t size;
  size_t in_arena;
};
static_assert(sizeof(Header) == 16, "headers keep blocks aligned");

Header* header_of(void* p) { return static_cast<Header*>(p) - 1; }

size_t round16(size_t n) { return (n + 15) & ~size_t(15); }

// A chunk of arena memory; the blocks follow it.
struct Chunk {
  Chunk* prev;
  size_t size;  // bytes after the chunk header
};
static_assert(sizeof(Chunk) == 16, "chunks keep blocks aligned");

// The first chunk of a call; each further chunk is twice the one before.
constexpr size_t kFirstChunk = 32 * 1024;
// The largest chunk a thread keeps from one call to the next.
constexpr size_t kKeptChunk = 4 * 1024 * 1024;

// The largest chunk of the thread's last call, kept for its next call: memory
// malloc hands back and takes again is, for large sizes, unmapped and faulted
// in afresh every time, which costs more than the expansion itself.
struct KeptChunk {
  Chunk* chunk = nullptr;
  ~KeptChunk() { free(chunk); }
};
thread_local KeptChunk t_kept;

}  // namespace

namespace {

// The arena of the derive call running on this thread, if any.
thread_local Arena::State* t_arena = nullptr;

void* heap_block(size_t n) {
  if (n > size_t(-1) - sizeof(Header)) throw OutOfMemory{};
  auto* h = static_cast<Header*>(malloc(sizeof(Header) + n));
  if (!h) throw OutOfMemory{};
  h->size = n;
  h->in_arena = 0;
  return h + 1;
}

void* arena_block(Arena::State& a, size_t n) {
  if (n > size_t(-1) / 4) throw OutOfMemory{};
  const size_t need = sizeof(Header) + round16(n);
  if (size_t(a.end - a.cur) < need) {
    auto* newest = static_cast<Chunk*>(a.chunk);
    Chunk* c = nullptr;
    if (!newest && t_kept.chunk && t_kept.chunk->size >= need) {
      c = t_kept.chunk;
      t_kept.chunk = nullptr;
    } else {
      size_t size = newest ? newest->size * 2 : kFirstChunk;
      if (size < need) size = need;
      c = static_cast<Chunk*>(malloc(sizeof(Chunk) + size));
      if (!c) throw OutOfMemory{};
      c->size = size;
    }
    c->prev = newest;
    a.chunk = c;
    a.cur = reinterpret_cast<char*>(c + 1);
    a.end = a.cur + c->size;
  }
  auto* h = reinterpret_cast<Header*>(a.cur);
  h->size = n;
  h->in_arena = 1;
  a.cur += need;
  a.last = h + 1;
  return a.last;
}

}  // namespace

Arena::Arena() : previous_(t_arena) { t_arena = &state_; }

Arena::~Arena() {
  t_arena = previous_;
  // Chunks grow from the oldest to the newest. The largest one that is not
  // too large to keep replaces the kept one if it is larger, so a call that
  // outgrows the kept size still starts the next call from the kept size.
  auto* c = static_cast<Chunk*>(state_.chunk);
  Chunk** link = &c;
  while (*link && (*link)->size > kKeptChunk) link = &(*link)->prev;
  Chunk* keep = *link;
  if (keep && (!t_kept.chunk || t_kept.chunk->size < keep->size)) {
    *link = keep->prev;
    free(t_kept.chunk);
    t_kept.chunk = keep;
  }
  while (c) {
    Chunk* prev = c->prev;
    free(c);
    c = prev;
  }
}

void* mem_alloc(size_t bytes) { return t_arena ? arena_block(*t_arena, bytes) : heap_block(bytes); }

void* mem_realloc(void* p, size_t bytes) {
  if (!p) return mem_alloc(bytes);
  Header* h = header_of(p);
  if (!h->in_arena) {
    if (bytes > size_t(-1) - sizeof(Header)) throw OutOfMemory{};
    auto* q = static_cast<Header*>(realloc(h, sizeof(Header) + bytes));
    if (!q) throw OutOfMemory{};
    q->size = bytes;
    return q + 1;
  }
  Arena::State& a = *t_arena;
  if (p == a.last && bytes <= size_t(-1) / 4 && round16(bytes) <= size_t(a.end - static_cast<char*>(p))) {
    // The newest block grows in place.
    h->size = bytes;
    a.cur = static_cast<char*>(p) + round16(bytes);
    return p;
  }
  void* q = arena_block(a, bytes);
  memcpy(q, p, h->size < bytes ? h->size : bytes);
  return q;
}

void mem_free(void* p) {
  if (!p) return;
  Header* h = header_of(p);
  if (!h->in_arena) {
    free(h);
  } else if (p == t_arena->last) {
    t_arena->cur = reinterpret_cast<char*>(h);
    t_arena->last = nullptr;
  }
}

void* grow_storage(void* data, size_t elem, size_t& cap, size_t need) {
  // At least 256 bytes: a call's many small streams then rarely grow.
  size_t n = cap ? cap : (elem < 64 ? 256 / elem : 4);
  while (n < need) {
    if (n > size_t(-1) / 2) throw OutOfMemory{};
    n *= 2;
  }
  if (n > size_t(-1) / elem) throw OutOfMemory{};
  void* p = mem_realloc(data, n * elem);
  cap = n;
  return p;
}

String& String::operator=(const String& o) {
  if (this != &o) {
    n_ = 0;
    append(o.view());
  }
  return *this;
}

String& String::operator=(String&& o) noexcept {
  if (this != &o) {
    mem_free(p_);
    p_ = o.p_, n_ = o.n_, cap_ = o.cap_;
    o.p_ = nullptr, o.n_ = o.cap_ = 0;
  }
  return *this;
}

void String::reserve(size_t n) {
  if (n > cap_) p_ = static_cast<char*>(grow_storage(p_, 1, cap_, n));
}

void String::resize(size_t n) {
  reserve(n);
  if (n > n_) memset(p_ + n_, 0, n - n_);
  n_ = n;
}

String& String::append(Str s) {
  if (s.empty()) return *this;
  // `s` may view this string's own bytes: note its offset before they move.
  const bool own = p_ && s.data() >= p_ && s.data() < p_ + n_;
  const size_t offset = own ? size_t(s.data() - p_) : 0;
  reserve(n_ + s.size());
  memcpy(p_ + n_, own ? p_ + offset : s.data(), s.size());
  n_ += s.size();
  return *this;
}

String operator+(Str a, Str b) {
  String out;
  out.reserve(a.size() + b.size());
  out.append(a).append(b);
  return out;
}

String decimal(size_t n) {
  char digits[24];
  size_t i = sizeof digits;
  do {
    digits[--i] = char('0' + n % 10);
    n /= 10;
  } while (n);
  return String(Str(digits + i, sizeof digits - i));
}

#ifdef FIELDOPS_ASSERTIONS
void assertion_failed(const char* what, const char* file, int line) {
  fprintf(stderr, "fieldops: assertion failed at %s:%d: %s\n", file, line, what);
  abort();
}
#endif

}  // namespace fieldops

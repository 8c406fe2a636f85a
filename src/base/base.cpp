#include "base/base.h"

#include <stdio.h>
#include <stdlib.h>

namespace fieldops {

namespace {

size_t round16(size_t n) { return (n + 15) & ~size_t(15); }

// The smallest chunk, and the size of the first one when the caller's is smaller.
constexpr size_t kMinChunk = 4096;

}  // namespace

// A chunk of arena memory; its blocks follow it.
void allocation_failed(size_t bytes) {
  fprintf(stderr, "memory allocation of %zu bytes failed\n", bytes);
  abort();
}

Arena::Arena(size_t first_chunk_bytes)
    : next_chunk_(first_chunk_bytes < kMinChunk ? kMinChunk : round16(first_chunk_bytes)) {}

Arena::~Arena() { free_chunks(chunk_); }

void* Arena::take_chunks() {
  Chunk* chunks = chunk_;
  chunk_ = nullptr;
  cur_ = end_ = nullptr;
  last_ = nullptr;
  return chunks;
}

void Arena::free_chunks(void* chunks) {
  auto* c = static_cast<Chunk*>(chunks);
  while (c) {
    Chunk* prev = c->prev;
    free(c);
    c = prev;
  }
}

void* Arena::allocate_in_new_chunk(size_t bytes) {
  if (bytes > kMaxBlock) allocation_failed(bytes);
  const size_t need = round16(bytes);
  const size_t planned = next_chunk_;
  const size_t size = planned < need ? need : planned;
  constexpr size_t header = (sizeof(Chunk) + 15) & ~size_t(15);
  auto* c = static_cast<Chunk*>(malloc(header + size));
  if (!c) allocation_failed(header + size);
  c->size = size;
  char* const block = reinterpret_cast<char*>(c) + header;
  if (size != planned && chunk_) {
    // A block larger than a chunk has a malloc of its own, behind the chunk
    // blocks are carved from, which stays the one they are carved from.
    c->prev = chunk_->prev;
    chunk_->prev = c;
    return block;
  }
  c->prev = chunk_;
  chunk_ = c;
  cur_ = block;
  end_ = block + size;
  if (size == planned) next_chunk_ = planned <= kMaxBlock / 2 ? planned * 2 : planned;
  last_ = cur_;
  cur_ += need;
  return last_;
}

void* Arena::move_block(void* p, size_t old_bytes, size_t bytes) {
  void* q = allocate(bytes);
  if (p) memcpy(q, p, old_bytes < bytes ? old_bytes : bytes);
  return q;
}

void* heap_allocate(size_t bytes) {
  if (bytes > Arena::kMaxBlock) allocation_failed(bytes);
  void* p = malloc(bytes ? bytes : 1);
  if (!p) allocation_failed(bytes);
  return p;
}

void* heap_grow(void* p, size_t bytes) {
  if (bytes > Arena::kMaxBlock) allocation_failed(bytes);
  void* q = realloc(p, bytes ? bytes : 1);
  if (!q) allocation_failed(bytes);
  return q;
}

void heap_release(void* p) { free(p); }

void* mem_grow(Arena* arena, void* p, size_t old_bytes, size_t bytes) {
  return arena ? arena->grow(p, old_bytes, bytes) : heap_grow(p, bytes);
}

void mem_release(Arena* arena, void* p) {
  if (arena) {
    arena->release(p);
  } else if (p) {
    // An empty string or vector made without an arena holds no block.
    heap_release(p);
  }
}

size_t grown_capacity(size_t elem, size_t cap, size_t need) {
  // At least 256 bytes: a call's many small streams then rarely grow.
  // Twice the room, or what is needed when that is more: a reservation of
  // the size a caller knows is taken as it is.
  size_t n = cap ? cap : (elem < 64 ? 256 / elem : 4);
  if (n < need) {
    if (n > size_t(-1) / 2) allocation_failed(size_t(-1));
    n = need > 2 * n ? need : 2 * n;
  }
  if (n > size_t(-1) / elem) allocation_failed(size_t(-1));
  return n;
}

String::String(Arena* arena, Str s) : arena_(arena) { copy_exactly(s); }
String::String(Str s) { copy_exactly(s); }
String::String(const char* s) { copy_exactly(Str(s)); }
String::String(const String& o) : arena_(o.arena_) { copy_exactly(o.view()); }
String::~String() { mem_release(arena_, p_); }

String& String::append(Str s) {
  if (!append_in_room(s)) append_growing(s);
  return *this;
}

String& String::operator=(String&& o) noexcept {
  if (this != &o) {
    mem_release(arena_, p_);
    p_ = o.p_, n_ = o.n_, cap_ = o.cap_, arena_ = o.arena_;
    o.p_ = nullptr, o.n_ = o.cap_ = 0;
  }
  return *this;
}

void String::grow_to(size_t n) {
  const size_t cap = grown_capacity(1, cap_, n);
  p_ = static_cast<char*>(mem_grow(arena_, p_, cap_, cap));
  cap_ = cap;
}

void String::resize(size_t n) {
  reserve(n);
  if (n > n_) memset(p_ + n_, 0, n - n_);
  n_ = n;
}

void String::copy_exactly(Str s) {
  if (s.empty()) return;
  p_ = static_cast<char*>(mem_allocate(arena_, s.size()));
  memcpy(p_, s.data(), s.size());
  n_ = cap_ = s.size();
}

void String::append_growing(Str s) {
  // `s` (not empty: an empty one fits) may view this string's own bytes:
  // note its offset before they move.
  const bool own = p_ && s.data() >= p_ && s.data() < p_ + n_;
  const size_t offset = own ? size_t(s.data() - p_) : 0;
  grow_to(n_ + s.size());
  memcpy(p_ + n_, own ? p_ + offset : s.data(), s.size());
  n_ += s.size();
}

String format1(Str pattern, Str arg, Arena* arena) {
  String out(arena);
  out.reserve(pattern.size() + arg.size());
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
      out.append(arg);
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

Digits::Digits(size_t n) : at_(sizeof d_) {
  do {
    d_[--at_] = char('0' + n % 10);
    n /= 10;
  } while (n);
}

String decimal(size_t n) { return String(Digits(n).view()); }

#ifdef FIELDOPS_ASSERTIONS
void assertion_failed(const char* what, const char* file, int line) {
  fprintf(stderr, "fieldops: assertion failed at %s:%d: %s\n", file, line, what);
  abort();
}
#endif

}  // namespace fieldops

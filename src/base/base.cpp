#include "base/base.h"

#include <stdlib.h>

namespace fieldops {

void* mem_alloc(size_t bytes) {
  void* p = malloc(bytes ? bytes : 1);
  if (!p) throw OutOfMemory{};
  return p;
}

void* mem_realloc(void* p, size_t bytes) {
  void* q = realloc(p, bytes ? bytes : 1);
  if (!q) throw OutOfMemory{};
  return q;
}

void mem_free(void* p) { free(p); }

void* grow_storage(void* data, size_t elem, size_t& cap, size_t need) {
  size_t n = cap < 4 ? 4 : cap;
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

}  // namespace fieldops

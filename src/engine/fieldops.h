/* The engine's C ABI: the only functions the Rust layer calls.
 *
 * Only bytes and integers cross it. Every function is noexcept: exceptions,
 * std::bad_alloc included, are caught inside and come back as a message. */
#ifndef FIELDOPS_ENGINE_FIELDOPS_H
#define FIELDOPS_ENGINE_FIELDOPS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define FIELDOPS_NOEXCEPT noexcept
extern "C" {
#else
#define FIELDOPS_NOEXCEPT
#endif

/* Result of fieldops_expand. `ptr` is owned by the engine and released with
 * fieldops_free; it may be null when `len` is 0. */
typedef struct FieldopsBuffer {
  uint8_t* ptr;
  size_t len;
} FieldopsBuffer;

enum {
  FIELDOPS_OK = 0,          /* out: the generated tokens, wire-encoded */
  FIELDOPS_PANIC = 1,       /* out: the panic message, UTF-8 */
  FIELDOPS_PARSE_ERROR = 2  /* out: the parser's messages, each u32 length + UTF-8 */
};

/* Expands the derive named `derive` (e.g. "Add", "BitXorAssign") on the item
 * whose tokens are wire-encoded in `input`; `span_count` is the size of the
 * caller's span table. Returns one of the codes above and fills `out`. */
uint32_t fieldops_expand(const uint8_t* derive, size_t derive_len, const uint8_t* input,
                         size_t input_len, uint32_t span_count, FieldopsBuffer* out) FIELDOPS_NOEXCEPT;

void fieldops_free(FieldopsBuffer buffer) FIELDOPS_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif

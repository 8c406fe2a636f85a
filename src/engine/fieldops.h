/* The engine's C ABI: the only functions the Rust layer calls.
 *
 * Only bytes and integers cross it. Nothing is thrown inside the engine:
 * every failure comes back as a status and a message. Running out of memory
 * ends the process as Rust's own allocation failure does. */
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

/* Result of fieldops_expand: `len` bytes at `ptr`, for the caller to read
 * (`ptr` may be null when `len` is 0). They live in the memory the call
 * allocated, which `owner` holds (null when the call allocated none): all of
 * it stays valid until the buffer is passed to fieldops_free, once. */
typedef struct FieldopsBuffer {
  const uint8_t* ptr;
  size_t len;
  void* owner;
} FieldopsBuffer;

enum {
  /* out: the generated tokens, wire-encoded as an answer to `input`: leaves
   * may be copies of its trees (a literal sent shortened always is: its text
   * stays with the caller), identifiers repeats of earlier ones */
  FIELDOPS_OK = 0,
  /* The derive does not apply to the type (a unit struct, a union, …), or
   * a token of the input is one the compiler could not have made (an
   * identifier whose text is no identifier, an empty literal).
   * out: the panic text, UTF-8, for rustc to report at the derive */
  FIELDOPS_REFUSAL = 1,
  /* The input is no type definition the parser accepts.
   * out: the parser's messages, each u32 length + UTF-8 */
  FIELDOPS_PARSE_ERROR = 2,
  /* A fault of the engine or of the layer that calls it: a malformed wire
   * buffer, an unknown derive (its name escaped), a broken invariant.
   * out: what broke, UTF-8 */
  FIELDOPS_INTERNAL_ERROR = 3
};

/* Expands the derive named `derive` (e.g. "Add", "BitXorAssign") on the item
 * whose tokens are wire-encoded in `input`; `span_count` is the size of the
 * caller's span table. Either pointer may be null when its length is 0 (an
 * empty name or input). Returns one of the codes above and fills `out`. */
uint32_t fieldops_expand(const uint8_t* derive, size_t derive_len, const uint8_t* input,
                         size_t input_len, uint32_t span_count,
                         FieldopsBuffer* out) FIELDOPS_NOEXCEPT;

/* Releases the memory of the call that filled `buffer`, its bytes included. */
void fieldops_free(FieldopsBuffer buffer) FIELDOPS_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif

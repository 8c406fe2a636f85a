/* A stand-in for the Windows SDK's <string.h> (the Universal C Runtime's),
   so that tests/build_script.rs can compile the engine with clang-cl on a
   machine that has no SDK. The declarations are ISO C's, as the UCRT has
   them; the objects are only compiled and archived, never linked. */
#pragma once
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
void* __cdecl memchr(const void* s, int c, size_t n);
int __cdecl memcmp(const void* a, const void* b, size_t n);
void* __cdecl memcpy(void* dst, const void* src, size_t n);
void* __cdecl memmove(void* dst, const void* src, size_t n);
void* __cdecl memset(void* dst, int c, size_t n);
size_t __cdecl strlen(const char* s);
int __cdecl strcmp(const char* a, const char* b);
int __cdecl strncmp(const char* a, const char* b, size_t n);
char* __cdecl strchr(const char* s, int c);
#ifdef __cplusplus
}
#endif

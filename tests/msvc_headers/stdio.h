/* A stand-in for the Windows SDK's <stdio.h>: see string.h beside it. The
   UCRT's stderr is its stream 2 from __acrt_iob_func. */
#pragma once
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
typedef struct _iobuf FILE;
FILE* __cdecl __acrt_iob_func(unsigned index);
#define stderr (__acrt_iob_func(2))
int __cdecl fprintf(FILE* stream, const char* format, ...);
int __cdecl fputs(const char* text, FILE* stream);
int __cdecl snprintf(char* buffer, size_t size, const char* format, ...);
#ifdef __cplusplus
}
#endif

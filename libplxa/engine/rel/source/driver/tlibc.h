// The library's own byte, string, formatting and sorting routines.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "driver/rcdef.h"

void *TLIB_memset(void *buffer, int value, size_t n);
void *TLIB_memcpy(void *dst, const void *src, size_t n);
int TLIB_strlen(const char *text);
int TLIB_wcslen(const u16 *codes);

// Formats d, i (signed decimal), x, X (hexadecimal), s (string, "(null)"
// for a null pointer) and p (an address, "0x" and its hexadecimal
// digits). Digits and spaces after '%' are skipped: no width or padding.
// A piece (a literal run or one converted value) that does not fit whole
// with its terminator ends the output. Returns the characters written.
int TLIB_vsnprintf(char *buffer, int size, const char *format, va_list args);
int TLIB_snprintf(char *buffer, int size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Sorts n records of size bytes; compare > 0 puts the first after the
// second.
void TLIB_qsort(void *base, int n, int size,
                int (*compare)(const void *, const void *));

// Compares at least one and at most n bytes, stopping at the first
// difference only; returns the difference of the last compared bytes.
int TLIB_strncmp(const char *a, const char *b, int n);
// Compares up to the first difference or the end of a.
int TLIB_strcmp(const char *a, const char *b);

// Appends src after the end of dst without a terminator; nothing when dst
// is empty.
char *TLIB_strcat(char *dst, const char *src);
// Writes src from the start of dst without a terminator; nothing when dst
// or src is empty.
char *TLIB_strcpy(char *dst, const char *src);
// strtok with one saved position; a call that meets only delimiters up
// to the end returns the empty string at the end, the next one null.
char *TLIB_strtok(char *text, const char *delimiters);

// Trace and error lines of the client interface server, the socket
// wrapper and the DTUN tunnel: traces go to the standard output stream,
// errors to the standard error stream, each line led by the name of the
// function that writes it.
#pragma once

#include <cstdio>

#define KVLIF_TRACE_AS(name, fmt, ...)                          \
  do {                                                         \
    std::fprintf(stdout, "%s: " fmt "\n", name, ##__VA_ARGS__); \
    std::fflush(stdout);                                       \
  } while (0)
#define KVLIF_ERROR_AS(name, fmt, ...)                                        \
  do {                                                                       \
    std::fprintf(stderr, "##### ERROR : %s:  " fmt " #####\n", name, ##__VA_ARGS__); \
  } while (0)
#define KVLIF_TRACE(fmt, ...) KVLIF_TRACE_AS(__func__, fmt, ##__VA_ARGS__)
#define KVLIF_ERROR(fmt, ...) KVLIF_ERROR_AS(__func__, fmt, ##__VA_ARGS__)

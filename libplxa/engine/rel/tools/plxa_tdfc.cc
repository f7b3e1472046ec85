// plxa_tdfc LIST OUT: compiles a word list (one word a line, UTF-8) into
// a TDF word dictionary for PLXALoadDict.
#include <cstdio>
#include <string>

#include "tools/tdf_builder.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s WORDLIST OUT.tdf\n", argv[0]);
    return 2;
  }
  std::string err;
  bool ok = plxa::CompileWordList(argv[1], argv[2], &err);
  std::fputs(err.c_str(), stderr);
  return ok ? 0 : 1;
}

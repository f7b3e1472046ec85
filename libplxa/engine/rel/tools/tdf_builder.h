// Compiles a word list into a TDF word dictionary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plxa {

// One UTF-8 line as 16-bit codes; false for malformed UTF-8 or a code
// outside the Basic Multilingual Plane.
bool DecodeUtf8(const std::string &line, std::vector<uint16_t> *codes);

// A dictionary of the given words of 1 to 10 codes (others are left out),
// duplicates removed, sorted by base letters and then by codes. The code
// width is 1 byte when every code fits, else 2.
std::vector<unsigned char> BuildTdf(std::vector<std::vector<uint16_t>> words);

// Reads a word list (one word a line, UTF-8) and writes its dictionary.
// Lines it cannot take are reported on err; false when a file fails.
bool CompileWordList(const std::string &listPath, const std::string &outPath, std::string *err);

}  // namespace plxa

/*
 * Turns a text word list into the bytes of a word dictionary and writes them to disk.
 * CompileWordList takes the list line by line, has DecodeUtf8 turn each into 16-bit codes, and
 * passes the collected words to BuildTdf. That sorts them, drops duplicates and lays out an 8-byte
 * header, a table of end offsets and the codes grouped by word length. A bad line costs only that
 * line, while a file that cannot be opened ends the run.
 */
#include "tools/tdf_builder.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "driver/tavdict.h"

namespace plxa {

// On false, codes still holds what was decoded before the bad byte, so use it only after true.
bool DecodeUtf8(const std::string &line, std::vector<uint16_t> *codes) {
  codes->clear();
  size_t i = 0;
  while (i < line.size()) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    uint32_t cp;
    int more;
    if (c < 0x80) {
      cp = c;
      more = 0;
    } else if ((c & 0xe0) == 0xc0) {
      cp = c & 0x1f;
      more = 1;
    } else if ((c & 0xf0) == 0xe0) {
      cp = c & 0x0f;
      more = 2;
    } else {
      return false;  // outside the BMP or malformed
    }
    if (i + more >= line.size()) return false;  // cut short
    for (int k = 1; k <= more; ++k) {
      unsigned char n = static_cast<unsigned char>(line[i + k]);
      if ((n & 0xc0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC. Three bytes give at
      // most 16 bits, so the cast below loses nothing.
      cp = cp << 6 | (n & 0x3f);
    }
    // Overlong forms, surrogates and code 0 are refused.
    if ((more == 1 && cp < 0x80) || (more == 2 && cp < 0x800) || (cp >= 0xd800 && cp <= 0xdfff) ||
        cp == 0)
      return false;
    codes->push_back(static_cast<uint16_t>(cp));
    i += more + 1;
  }
  return true;
}

namespace {

// The last comparison, on the raw codes, leaves only identical words equal. BuildTdf needs that,
// since std::unique removes only neighbours.
bool BaseThenCodes(const std::vector<uint16_t> &a, const std::vector<uint16_t> &b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    uint16_t x = tavGetLatinBaseCode(a[i]), y = tavGetLatinBaseCode(b[i]);
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

void PutLe32(std::vector<unsigned char> *out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out->push_back(static_cast<unsigned char>(v >> (8 * k)));
}

}  // namespace

std::vector<unsigned char> BuildTdf(std::vector<std::vector<uint16_t>> words) {
  words.erase(std::remove_if(words.begin(), words.end(),
                             [](const std::vector<uint16_t> &w) {
                               return w.empty() || w.size() > TDF_MAX_WORD;
                             }),
              words.end());
  std::sort(words.begin(), words.end(), BaseThenCodes);
  words.erase(std::unique(words.begin(), words.end()), words.end());
  // One width serves the whole dictionary, so a single code above 0xff doubles the space of every
  // word.
  int width = 1;
  size_t longest = 0;
  for (const auto &w : words) {
    longest = std::max(longest, w.size());
    for (uint16_t c : w)
      if (c > 0xff) width = 2;
  }
  std::vector<unsigned char> out = {'Q', 'O', 'X', 'F', 1, static_cast<unsigned char>(width),
                                    static_cast<unsigned char>(longest), 0};
  // O[L] is where the words of length L end; O[0] is 0.
  uint32_t end = 0;
  PutLe32(&out, 0);
  // Offsets count bytes from the start of the codes, not of the file. For a, cat and dog at width
  // 1 the table is 0, 1, 1, 7; the repeated 1 marks length 2 as empty.
  for (size_t len = 1; len <= longest; ++len) {
    for (const auto &w : words)
      if (w.size() == len) end += static_cast<uint32_t>(len * width);
    PutLe32(&out, end);
  }
  for (size_t len = 1; len <= longest; ++len) {
    // Walking the sorted list once per length keeps the sort order inside each group.
    for (const auto &w : words) {
      if (w.size() != len) continue;
      for (uint16_t c : w) {
        out.push_back(static_cast<unsigned char>(c));
        if (width == 2) out.push_back(static_cast<unsigned char>(c >> 8));
      }
    }
  }
  return out;
}

// Messages are appended to err, and it can hold some even when the result is true.
bool CompileWordList(const std::string &listPath, const std::string &outPath, std::string *err) {
  std::ifstream in(listPath, std::ios::binary);
  if (!in) {
    *err += "cannot read " + listPath + "\n";
    return false;
  }
  std::vector<std::vector<uint16_t>> words;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (lineNo == 1 && line.rfind("\xef\xbb\xbf", 0) == 0) line.erase(0, 3);
    if (line.empty()) continue;
    std::vector<uint16_t> codes;
    if (!DecodeUtf8(line, &codes)) {
      *err += listPath + ":" + std::to_string(lineNo) + ": not UTF-8 in the BMP, left out\n";
      continue;
    }
    if (codes.size() > TDF_MAX_WORD) {
      *err += listPath + ":" + std::to_string(lineNo) + ": longer than 10 codes, left out\n";
      continue;
    }
    words.push_back(codes);
  }
  std::vector<unsigned char> dict = BuildTdf(words);
  std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(dict.data()), static_cast<std::streamsize>(dict.size()));
  if (!out) {
    *err += "cannot write " + outPath + "\n";
    return false;
  }
  return true;
}

}  // namespace plxa

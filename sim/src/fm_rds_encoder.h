// The RDS encoder of a simulated FM station: station options become the
// groups of four 16-bit blocks the station sends, one kind of item after
// another, each a whole cycle of its groups (a PS name four 0A or 0B
// segments, a radiotext its 2A or 2B segments up to the carriage return).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kvlsim {

struct RdsGroup {
  std::array<uint16_t, 4> w{};
  std::array<uint8_t, 4> err{};  // error level of each block, 0..3
};

class RdsEncoder {
 public:
  RdsEncoder() = default;
  void set_station(uint16_t pi, uint8_t pty) {
    pi_ = pi;
    pty_ = pty;
  }
  // Takes one station option. False when key is none of the encoder's;
  // *err is set when the value is bad.
  //   ps=TEXT psb=TEXT        PS in 0A (with the AF list) or 0B groups
  //   af=F10,...              AF method A in the 0A groups
  //   afb=TN,F10[r],...       AF method B (r: a regional variant)
  //   rt=TEXT rtb=TEXT        radiotext in 2A or 2B groups ('_' a space)
  //   ptyn=TEXT               programme type name, 10A
  //   ct=YYYY-MM-DD,HH:MM,OFF clock time, 4A (OFF in half hours, signed)
  //   pin=D,H,M slc=V,DATA    programme item number and slow labelling, 1A
  //   tdc=CH,HEX              transparent data channel, 5A (4 bytes)
  //   ews=B5,C,D              emergency warning, 9A
  //   eon=PI,PS  eonta=PI,TP,TA  other networks, 14A variants 0-3 and 14B
  //   oda=AID,GRP[,C,D]       an announcement in 3A (and one data group)
  //   rtplus=GRP,CT,S,L,CT,S,L  RadioText Plus on GRP with its announcement
  bool option(const std::string& key, const std::string& value, std::string* err);
  std::vector<RdsGroup> groups() const;

  // The modified Julian day of a civil date.
  static uint32_t mjd(int year, int month, int day);

 private:
  RdsGroup group(unsigned type, bool version_b, uint16_t low5, uint16_t c, uint16_t d) const;
  void text_groups(std::vector<RdsGroup>* out, unsigned type, bool version_b, std::string text, size_t max,
                   size_t per_group) const;

  uint16_t pi_ = 0;
  uint8_t pty_ = 0;
  std::string ps_, psb_, rt_, rtb_, ptyn_;
  std::vector<uint8_t> af_codes_;   // method A: the codes of the list
  std::vector<uint16_t> afb_words_;  // method B: the code pairs
  std::vector<RdsGroup> other_;      // every other item, in the order given
};

}  // namespace kvlsim

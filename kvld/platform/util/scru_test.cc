#include "platform/util/scru.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Scru, AddressAndClassText) {
  BD_ADDR a;
  scru_ascii_2_bdaddr("0022ab33CD44", a);
  EXPECT_EQ(0, std::memcmp(a, "\x00\x22\xAB\x33\xCD\x44", 6));
  char text[13];
  scru_bdaddr_2_ascii(a, text);
  EXPECT_STREQ("0022AB33CD44", text);
  tCLASS_OF_DEVICE cod;
  scru_ascii_2_dev_class("5a020C", cod);
  EXPECT_EQ(0, std::memcmp(cod, "\x5A\x02\x0C", 3));
  BD_ADDR f;
  scru_flip_bda(f, a);
  EXPECT_EQ(0, std::memcmp(f, "\x44\xCD\x33\xAB\x22\x00", 6));
}

TEST(Scru, StrictAddressParseRefusesShortOrNonHexText) {
  BD_ADDR a = {1, 2, 3, 4, 5, 6};
  for (const char* bad : {"", "0022ab33CD4", "0022ab33CD445", "0022ab33CDxx", "0022ab33 D44", "00:22:ab:33"})
    EXPECT_FALSE(scru_parse_bdaddr(bad, a)) << bad;
  EXPECT_FALSE(scru_parse_bdaddr(nullptr, a));
  EXPECT_EQ(0, std::memcmp(a, "\x01\x02\x03\x04\x05\x06", 6));  // untouched
  EXPECT_TRUE(scru_parse_bdaddr("0022ab33CD44", a));
  // The lenient reader stops at the end of a short text.
  scru_ascii_2_bdaddr("0022a", a);
  EXPECT_EQ(0, std::memcmp(a, "\x00\x22\xA0\x00\x00\x00", 6));
}

TEST(Scru, HexNumbersAndBytes) {
  UINT8 b = 0;
  scru_ascii_2_uint("1f", 1, &b);
  EXPECT_EQ(0x1F, b);
  scru_ascii_2_uint("123", 1, &b);
  EXPECT_EQ(0x23, b);
  UINT16 w = 0;
  scru_ascii_2_uint("12345", 2, &w);
  EXPECT_EQ(0x2345, w);
  UINT32 d = 7;
  scru_ascii_2_uint("", 4, &d);
  EXPECT_EQ(0u, d);
  scru_ascii_2_uint("ff", 3, &d);  // no such size: nothing stored
  EXPECT_EQ(0u, d);

  UINT8 out[4] = {};
  EXPECT_EQ(2, scru_ascii_2_hex("abc", 4, out));
  EXPECT_EQ(0xAB, out[0]);
  EXPECT_EQ(0xC0, out[1]);
  EXPECT_EQ(1, scru_ascii_2_hex("0102", 1, out));
  EXPECT_EQ(0, scru_ascii_2_hex("01", 0, out));
  EXPECT_EQ(0, scru_ascii_2_hex("", 4, out));

  const UINT8 data[3] = {0x00, 0xAB, 0x7F};
  char text[16];
  scru_hex_2_ascii(data, 3, text);
  EXPECT_STREQ("00AB7F", text);
  scru_hex_2_string(data, 2, text);
  EXPECT_STREQ("\\x00\\xAB", text);
}

TEST(Scru, EscapeTranslation) {
  struct Case {
    const char* in;
    std::string out;  // bytes written, terminator included when counted
  };
  const Case cases[] = {
      {"\\65", std::string("\x41", 1)},
      {"a\\x41", std::string("a\x41\0", 3)},
      {"\\x4142", std::string("\x41" "42\0", 4)},
      {"\\xz1", std::string("\\xz1\0", 5)},
      {"\\q", std::string("\\q\0", 3)},
      {"end\\", std::string("end\\\0", 5)},
      {"\\1\\23", std::string("\x01\x17", 2)},
      {"", std::string("\0", 1)},
  };
  for (const Case& c : cases) {
    char out[32];
    std::memset(out, 0x55, sizeof out);
    UINT16 n = scru_translate_and_copy_string(c.in, out);
    EXPECT_EQ(c.out, std::string(out, n)) << c.in;
  }
}

TEST(Scru, FlowControlEvent) {
  struct {
    BT_HDR hdr;
    UINT8 data[8];
  } m{};
  m.hdr.event = 14;
  EXPECT_TRUE(scru_hci_flow_control_event(&m.hdr));
  m.data[3] = 0x03;
  m.data[4] = 0x0C;
  EXPECT_FALSE(scru_hci_flow_control_event(&m.hdr));
  m.data[3] = m.data[4] = 0;
  m.hdr.event = 15;
  EXPECT_FALSE(scru_hci_flow_control_event(&m.hdr));
}

}  // namespace

// OBEX packets and headers, the text conversions, MD5 and the OBEX
// digest, and the engine's blocks, handles, connection ids and timers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "stack/btu/btu.h"
#include "stack/hci/testing/hci_test_util.h"
#include "stack/obex/obx_int.h"

namespace {

using Bytes = std::vector<UINT8>;

// d must hold 16 bytes. b has room for two digits and the terminator that snprintf writes.
std::string hex16(const UINT8* d) {
  std::string s;
  char b[3];
  for (int i = 0; i < 16; ++i) {
    snprintf(b, sizeof b, "%02x", d[i]);
    s += b;
  }
  return s;
}

// Runs each test on an initialised stack and keeps the packets it hands out in pkts_. A test that
// gets a buffer from elsewhere pushes it there too, so that TearDown frees it.
class ObxHdrTest : public hci_test::StackFixture {
 protected:
  void SetUp() override {
    StackFixture::SetUp();
    OBX_Init();
    // Set after OBX_Init. Some tests look for trace lines in the log.
    obx_cb.trace_level = 5;
  }
  void TearDown() override {
    // The buffers go back before the base fixture takes the stack down.
    for (BT_HDR* p : pkts_) GKI_freebuf(p);
    StackFixture::TearDown();
  }
  // Handle 0 has the default MTU of 255, so the free space ends up as 220 here. A null result is
  // passed on but not recorded.
  BT_HDR* fresh(UINT16 size = 660) {
    BT_HDR* p = OBX_HdrInit(0, size);
    if (p) pkts_.push_back(p);
    return p;
  }
  // A received packet: the bytes at offset 33, the event stamped.
  BT_HDR* received(const Bytes& b, UINT16 event) {
    // Eight spare bytes lie behind the data. They are not offered as free space, since
    // layer_specific is set to 0.
    BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + 33 + b.size() + 8)));
    p->offset = 33;
    p->len = UINT16(b.size());
    // The event decides where the header walk starts, so it has to match the layout of the bytes
    // given.
    p->event = event;
    p->layer_specific = 0;
    std::memcpy(bt_hdr_data(p), b.data(), b.size());
    pkts_.push_back(p);
    return p;
  }
  // Just the used bytes, without the gap in front and the free space behind.
  static Bytes bytes(BT_HDR* p) { return Bytes(bt_hdr_data(p), bt_hdr_data(p) + p->len); }
  std::vector<BT_HDR*> pkts_;
};

TEST_F(ObxHdrTest, AFreshPacketLeavesRoomForTheEngineInFront) {
  BT_HDR* p = fresh(660);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(33, p->offset);
  EXPECT_EQ(0, p->len);
  EXPECT_EQ(0, p->event);
  EXPECT_EQ(220, p->layer_specific);  // MTU 255 - 35
  // The space follows the buffer the pools gave (288 bytes here), within the MTU.
  EXPECT_EQ(220, fresh(200)->layer_specific);
}

TEST_F(ObxHdrTest, AddersCheckIdRangeAndFreeSpace) {
  // free_space replaces the packet's own value, so each adder can be tried exactly at its limit
  // and one byte below. wire is the whole packet expected afterwards, empty when the adder must
  // refuse.
  struct Case {
    const char* what;
    UINT16 free_space;
    std::function<BOOLEAN(BT_HDR*)> add;
    bool ok;
    Bytes wire;
  };
  const UINT8 data[3] = {1, 2, 3};
  const UINT16 units[2] = {0x0041, 0};
  const Case cases[] = {
      {"1-byte", 2, [](BT_HDR* p) { return OBX_Add1ByteHdr(p, 0x97, 1); }, true, {0x97, 1}},
      {"1-byte no room", 1, [](BT_HDR* p) { return OBX_Add1ByteHdr(p, 0x97, 1); }, false, {}},
      {"1-byte wrong id", 10, [](BT_HDR* p) { return OBX_Add1ByteHdr(p, 0xC3, 1); }, false, {}},
      {"4-byte with 4 free", 4, [](BT_HDR* p) { return OBX_Add4ByteHdr(p, 0xC3, 0x01020304); }, false, {}},
      {"4-byte with 5 free", 5, [](BT_HDR* p) { return OBX_Add4ByteHdr(p, 0xC3, 0x01020304); }, true,
       {0xC3, 1, 2, 3, 4}},
      {"4-byte wrong id", 10, [](BT_HDR* p) { return OBX_Add4ByteHdr(p, 0x97, 1); }, false, {}},
      {"bytes", 6, [&](BT_HDR* p) { return OBX_AddByteStrHdr(p, 0x4A, data, 3); }, true, {0x4A, 0, 6, 1, 2, 3}},
      {"bytes no room", 5, [&](BT_HDR* p) { return OBX_AddByteStrHdr(p, 0x4A, data, 3); }, false, {}},
      {"bytes wrong id", 10, [&](BT_HDR* p) { return OBX_AddByteStrHdr(p, 0x01, data, 3); }, false, {}},
      {"unicode", 7, [&](BT_HDR* p) { return OBX_AddUnicodeHdr(p, 0x01, units, 2); }, true,
       {0x01, 0, 7, 0, 0x41, 0, 0}},
      {"unicode wrong id", 20, [&](BT_HDR* p) { return OBX_AddUnicodeHdr(p, 0x42, units, 2); }, false, {}},
      {"type", 8, [](BT_HDR* p) { return OBX_AddTypeHdr(p, "x/y"); }, true, {0x42, 0, 7, 'x', '/', 'y', 0}},
      {"permissions", 5, [](BT_HDR* p) { return OBX_AddPermissionHdr(p, 1, 2, 3); }, true, {0xD6, 0, 1, 2, 3}},
      {"length", 5, [](BT_HDR* p) { return OBX_AddLengthHdr(p, 0x100000); }, true, {0xC3, 0, 0x10, 0, 0}},
      {"empty name", 3, [](BT_HDR* p) { return OBX_AddUtf8NameHdr(p, nullptr); }, true, {0x01, 0, 3}},
      {"descr needs text", 30, [](BT_HDR* p) { return OBX_AddUtf8DescrHdr(p, nullptr); }, false, {}},
  };
  for (const Case& c : cases) {
    BT_HDR* p = fresh();
    // The values are far below the 220 bytes really free, so lowering the counter by hand stays
    // inside the buffer.
    p->layer_specific = c.free_space;
    EXPECT_EQ(c.ok, bool(c.add(p))) << c.what;
    EXPECT_EQ(c.wire, bytes(p)) << c.what;
    // Covers both outcomes: a refused header has an empty wire and must leave the space as it was,
    // an added one must take exactly its size, such as 5 - 5 = 0.
    EXPECT_EQ(c.free_space - c.wire.size(), p->layer_specific) << c.what;
  }
}

TEST_F(ObxHdrTest, ByteStringStartClipsTheWantedLength) {
  struct Case {
    // want is the length passed in, got the one handed back through the same variable.
    UINT16 want, got;
  };
  // Free space 100: 0 and anything from 98 up become 97.
  for (Case c : {Case{0, 97}, Case{98, 97}, Case{500, 97}, Case{97, 97}, Case{10, 10}}) {
    BT_HDR* p = fresh();
    p->layer_specific = 100;
    UINT16 len = c.want;
    UINT8* at = OBX_AddByteStrStart(p, &len);
    EXPECT_EQ(c.got, len) << c.want;
    // The value starts three bytes behind the packet's end, leaving the place for id and length
    // that are written later.
    EXPECT_EQ(bt_hdr_data(p) + 3, at);
  }
  // A body written in place.
  BT_HDR* p = fresh();
  UINT16 len = 4;
  UINT8* at = OBX_AddBodyStart(p, &len);
  std::memcpy(at, "abcd", 4);
  OBX_AddBodyEnd(p, at, 4, TRUE);
  // The last argument TRUE picks the end-of-body id, and the length 7 is 3 + 4 body bytes.
  EXPECT_EQ((Bytes{0x49, 0, 7, 'a', 'b', 'c', 'd'}), bytes(p));
  // A value written in place, then its header added: given where it lies,
  // or as nullptr.
  for (bool in_place : {true, false}) {
    p = fresh();
    len = 3;
    at = OBX_AddByteStrStart(p, &len);
    std::memcpy(at, "xyz", 3);
    EXPECT_TRUE(OBX_AddByteStrHdr(p, 0x4A, in_place ? at : nullptr, 3)) << in_place;
    EXPECT_EQ((Bytes{0x4A, 0, 6, 'x', 'y', 'z'}), bytes(p)) << in_place;
  }
}

TEST_F(ObxHdrTest, TargetMustBeTheFirstHeader) {
  const UINT8 t[2] = {0xF9, 0xEC};
  BT_HDR* p = fresh();
  EXPECT_TRUE(OBX_AddTargetHdr(p, t, 2));
  p = fresh();
  // The sequence number header takes two bytes, the one length besides 0 at which a Target is
  // still accepted.
  ASSERT_TRUE(OBX_Add1ByteHdr(p, OBX_HDR_SESSION_SEQ_NUM, 4));
  EXPECT_TRUE(OBX_AddTargetHdr(p, t, 2));
  p = fresh();
  ASSERT_TRUE(OBX_AddLengthHdr(p, 3));
  // Cleared so that the message checked below can only come from the next call.
  log.clear();
  EXPECT_FALSE(OBX_AddTargetHdr(p, t, 2));
  // The 5 is the Length header already in the packet; the refused Target must leave len at that.
  EXPECT_TRUE(log.contains("Target header must be the first:5"));
  EXPECT_EQ(5, p->len);
}

TEST_F(ObxHdrTest, ReadersFindHeadersInReceivedPackets) {
  // A Put response: code, length, then Name "ab" split over two headers,
  // an empty Name, Who, 4 App Params triplets, Action Id 3, Length.
  Bytes b = {0x90, 0, 0,                                   // code, length (patched)
             0x01, 0, 7, 0, 'a', 0, 'b',                    // Name "ab"
             0x01, 0, 5, 0, 'c',                            // Name "c" (continues)
             0x4A, 0, 5, 9, 8,                              // Who
             0x4C, 0, 14, 1, 1, 0xA, 2, 1, 0xB, 3, 1, 0xC, 4, 0,  // App params, 4 triplets
             0x94, 3,                                       // Action Id 3
             0xC3, 0, 0, 1, 0};                             // Length 256
  // The parts add up to 41 bytes, so the low byte of the length field is enough.
  b[2] = UINT8(b.size());
  BT_HDR* p = received(b, OBX_PUT_RSP_EVT);
  UINT16 units[10];
  // Ten units are the capacity. Three come back because the reader joins the two Name headers and
  // adds no terminator.
  UINT16 n = 10;
  ASSERT_TRUE(OBX_ReadUnicodeHdr(p, OBX_HDR_NAME, units, &n));
  EXPECT_EQ((std::vector<UINT16>{'a', 'b', 'c'}), std::vector<UINT16>(units, units + n));
  UINT8 text[8];
  EXPECT_TRUE(OBX_ReadUtf8NameHdr(p, text, sizeof text));
  EXPECT_STREQ("abc", reinterpret_cast<char*>(text));
  // Only the first Name counts here: 3 + 2 units of two bytes = 7.
  EXPECT_EQ(7, OBX_ReadHdrLen(p, OBX_HDR_NAME));
  EXPECT_EQ(0xFFFF, OBX_ReadHdrLen(p, OBX_HDR_TYPE));
  UINT8* d;
  UINT16 l;
  ASSERT_TRUE(OBX_ReadWhoHdr(p, &d, &l));
  EXPECT_EQ((Bytes{9, 8}), Bytes(d, d + l));
  UINT8 tag, alen, *ap;
  // The index starts at 0, so 2 picks the third triplet, whose tag is 3.
  EXPECT_TRUE(OBX_ReadAppParamHdr(p, &tag, &ap, &alen, 2));
  EXPECT_EQ(3, tag);
  EXPECT_FALSE(OBX_ReadAppParamHdr(p, &tag, &ap, &alen, 3));  // only three are reachable
  // A marker value: the action id 3 is out of range and must not reach the caller's variable.
  UINT8 action = 0xEE;
  EXPECT_FALSE(OBX_ReadActionIdHdr(p, &action));
  EXPECT_EQ(0xEE, action);
  UINT32 len32;
  ASSERT_TRUE(OBX_ReadLengthHdr(p, &len32));
  EXPECT_EQ(256u, len32);
  UINT8 bodies = 9;
  // Two Names, Who, App Params, Action Id and Length make six. None is a body, so the 9 must be
  // overwritten with 0.
  EXPECT_EQ(6, OBX_ReadNumHdrs(p, &bodies));
  EXPECT_EQ(0, bodies);
  // Connect responses start their headers behind the fixed fields.
  BT_HDR* c = received({0xA0, 0, 12, 0x10, 0, 0x1F, 0x81, 0xCB, 0, 0, 0, 2}, OBX_CONNECT_RSP_EVT);
  // Code, length, version, flags and the MTU take seven bytes, so the connection id header is
  // found at index 7.
  ASSERT_TRUE(OBX_Read4ByteHdr(c, OBX_HDR_CONNECTION_ID, &len32));
  EXPECT_EQ(2u, len32);
}

TEST_F(ObxHdrTest, MalformedHeadersReadAsAbsent) {
  struct Case {
    const char* what;
    Bytes b;
  };
  // In turn: a length of 9 with 5 bytes left, a length smaller than the three bytes it counts, a
  // broken header that stops the walk before the valid one behind it, and a packet length of
  // 0x1000 that is clipped to the 7 bytes held, where a header of 0x40 does not fit.
  const Case cases[] = {
      {"value runs past the packet", {0xA0, 0, 8, 0x4A, 0, 9, 1, 2}},
      {"length below 3", {0xA0, 0, 6, 0x4A, 0, 2, 0}},
      {"a header of length 0 in front", {0xA0, 0, 9, 0x42, 0, 0, 0x4A, 0, 3}},
      {"length field beyond the buffer", {0xA0, 0x10, 0, 0x4A, 0, 0x40, 1}},
  };
  for (const Case& c : cases) {
    BT_HDR* p = received(c.b, OBX_PUT_RSP_EVT);
    UINT8* d = nullptr;
    // Starts out nonzero to show that the reader sets the length to 0 on failure.
    UINT16 l = 77;
    EXPECT_FALSE(OBX_ReadWhoHdr(p, &d, &l)) << c.what;
    EXPECT_EQ(0, l) << c.what;
  }
  // A triplet whose value runs past its header ends the list.
  BT_HDR* p = received({0xA0, 0, 12, 0x4C, 0, 9, 1, 1, 0xA, 2, 9, 0}, OBX_PUT_RSP_EVT);
  tOBX_TRIPLET t[4];
  UINT8 n = 4;
  // The second triplet claims nine value bytes with one left. The call still succeeds and reports
  // the one before it.
  ASSERT_TRUE(OBX_ReadTriplet(p, OBX_HDR_APP_PARAMS, t, &n));
  EXPECT_EQ(1, n);
}

TEST_F(ObxHdrTest, FieldsInsideHeadersAndPacketsTheEngineRebuilds) {
  // Permissions: 0, then user, group, others; the n-th of Targets in a row.
  BT_HDR* p = received({0x90, 0, 20, 0xD6, 0, 1, 2, 3, 0x46, 0, 4, 7, 0x46, 0, 5, 8, 9, 0x46, 0, 3}, OBX_PUT_RSP_EVT);
  UINT8 user = 0, group = 0, other = 0;
  ASSERT_TRUE(OBX_ReadPermissionHdr(p, &user, &group, &other));
  EXPECT_EQ((Bytes{1, 2, 3}), (Bytes{user, group, other}));
  UINT8* d = nullptr;
  UINT16 l = 0;
  ASSERT_TRUE(OBX_ReadTargetHdr(p, &d, &l, 1));
  EXPECT_EQ((Bytes{8, 9}), Bytes(d, d + l));
  // The third Target is three bytes long: it is found, with an empty value. Index 3 has no header
  // left and fails.
  ASSERT_TRUE(OBX_ReadTargetHdr(p, &d, &l, 2));
  EXPECT_EQ(0, l);
  EXPECT_FALSE(OBX_ReadTargetHdr(p, &d, &l, 3));
  // The engine's own answer: code and length, the connection id when the
  // session has one.
  tOBX_SERVER_SESS scb{};
  scb.conn_id = 0x01020304;
  BT_HDR* r = obx_build_dummy_rsp(&scb, OBX_RSP_CONTINUE);
  ASSERT_NE(nullptr, r);
  // The caller owns the packet that was built, so it joins the ones the fixture frees.
  pkts_.push_back(r);
  // 0x90 is the code with the final bit set, and 8 is 3 + 5 bytes for the connection id header.
  EXPECT_EQ((Bytes{0x90, 0, 8, 0xCB, 1, 2, 3, 4}), bytes(r));
  EXPECT_EQ(OBX_PUT_RSP_EVT, r->event);
  // Id 0 means that there is none, so the answer is down to code and length.
  scb.conn_id = 0;
  r = obx_build_dummy_rsp(&scb, OBX_RSP_BAD_REQUEST);
  ASSERT_NE(nullptr, r);
  pkts_.push_back(r);
  EXPECT_EQ((Bytes{0xC0, 0, 3}), bytes(r));
  // A copy without the authentication headers; what does not lie whole
  // in the packet is not copied.
  BT_HDR* src = received({0x02, 0, 26, 0x01, 0, 5, 0, 'a', 0x4D, 0, 5, 1, 2, 0xC3, 0, 0, 0, 9, 0x4E, 0, 4, 7,
                          0x4A, 0, 9, 1},
                         OBX_PUT_REQ_EVT);
  BT_HDR* dest = fresh();
  // The ids to leave out, ended by a 0.
  const UINT8 ids[] = {OBX_HDR_AUTH_CHALLENGE, OBX_HDR_AUTH_RESPONSE, 0};
  ASSERT_EQ(OBX_RESULT_OK, obx_copy_and_rm_auth_hdrs(src, dest, ids));
  // What remains is 3 + 5 for the Name + 5 for the Length = 13. The last header claims 9 bytes
  // with 4 left and is dropped, and the length field is written anew.
  EXPECT_EQ((Bytes{0x02, 0, 13, 0x01, 0, 5, 0, 'a', 0xC3, 0, 0, 0, 9}), bytes(dest));
  EXPECT_EQ(OBX_PUT_REQ_EVT, dest->event);
}

TEST_F(ObxHdrTest, Utf8ToUtf16Table) {
  struct Case {
    const char* what;
    std::string in;
    UINT16 size;
    std::vector<UINT16> out;  // the terminator included
  };
  // size counts units with the terminator. In the pair without room, size 3 leaves two units for
  // text; 'a' takes one, and the pair is left out whole because it needs two.
  const Case cases[] = {
      {"ascii", "abc", 4, {'a', 'b', 'c', 0}},
      {"ascii cut", "abc", 3, {'a', 'b', 0}},
      {"two-byte", "\xC3\xA9", 4, {0xE9, 0}},
      {"three-byte", "\xE2\x82\xAC", 4, {0x20AC, 0}},
      {"pair", "\xF0\x9F\x98\x80", 4, {0xD83D, 0xDE00, 0}},
      {"pair without room", "a\xF0\x9F\x98\x80", 3, {'a', 0}},
      {"encoded surrogate dropped", "\xED\xA0\x80z", 4, {'z', 0}},
      {"stray continuation skipped", "\x80q", 4, {'q', 0}},
      {"truncated sequence ends", "x\xE2\x82", 4, {'x', 0}},
      {"size 1", "abc", 1, {0}},
  };
  for (const Case& c : cases) {
    // Filled with a marker so that units left unwritten would show up in the comparison.
    std::vector<UINT16> u(c.size + 2, 0xEEEE);
    UINT16 n = utfc_8_to_16(u.data(), c.size, reinterpret_cast<const UINT8*>(c.in.c_str()));
    EXPECT_EQ(c.out.size(), n) << c.what;
    EXPECT_EQ(c.out, std::vector<UINT16>(u.begin(), u.begin() + n)) << c.what;
  }
  UINT16 none = 0xEEEE;
  // With size 0 there is no place even for the terminator, so the result is 0 and the target stays
  // untouched.
  EXPECT_EQ(0, utfc_8_to_16(&none, 0, reinterpret_cast<const UINT8*>("a")));
  EXPECT_EQ(0xEEEE, none);
}

TEST_F(ObxHdrTest, Utf16ToUtf8Table) {
  struct Case {
    const char* what;
    std::vector<UINT16> in;
    UINT16 size;
    std::string out;
  };
  // size counts bytes with the terminator: 'a' and the three-byte sequence need 5, and with 4 only
  // 'a' is kept. A lone low surrogate is encoded like any other unit, while a high one without its
  // partner is dropped.
  const Case cases[] = {
      {"stops at 0", {'a', 0, 'b'}, 10, "a"},
      {"pair", {0xD83D, 0xDE00}, 10, "\xF0\x9F\x98\x80"},
      {"lone low surrogate", {0xDC00}, 10, "\xED\xB0\x80"},
      {"high then non-low drops both", {0xD800, 'x', 'y'}, 10, "y"},
      {"high at the end", {'a', 0xD800}, 10, "a"},
      {"does not split a sequence", {'a', 0x20AC}, 4, "a"},
      {"fits exactly", {'a', 0x20AC}, 5, "a\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    UINT8 out[16];
    std::memset(out, 0xEE, sizeof out);
    UINT16 n = utfc_16_to_8(out, c.size, c.in.data(), UINT16(c.in.size()));
    // The count leaves out the terminator, which is why out[n] is checked separately below.
    EXPECT_EQ(c.out.size(), n) << c.what;
    EXPECT_EQ(c.out, std::string(reinterpret_cast<char*>(out), n)) << c.what;
    EXPECT_EQ(0, out[n]) << c.what;
  }
}

TEST_F(ObxHdrTest, Latin1Conversions) {
  UINT16 w[8];
  EXPECT_EQ(4, OBX_CharToWchar(w, "abc", 8));
  // Size 3 holds two characters and the terminator, and the result counts all three.
  EXPECT_EQ(3, OBX_CharToWchar(w, "abc", 3));
  // Old content that would show if the conversion did not end the string.
  char a[8] = "zzzz";
  const UINT16 ok[] = {'h', 0xE9, 0};
  OBX_WcharToChar(a, ok, 8);
  EXPECT_STREQ("h\xE9", a);
  const UINT16 wide[] = {'h', 0x100, 'i', 0};
  OBX_WcharToChar(a, wide, 8);
  // 0x100 does not fit into one byte, so even the 'h' converted before it is given up.
  EXPECT_STREQ("", a);
}

TEST_F(ObxHdrTest, Md5MatchesTheReferenceVectors) {
  struct Case {
    std::string in, hex;
  };
  // The lengths matter as well as the text: 62 bytes leave no room for padding and length in the
  // first 64-byte block, and 80 bytes fill more than one block.
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    UINT8 d[16];
    obx_md5_raw(reinterpret_cast<const UINT8*>(c.in.data()), c.in.size(), d);
    EXPECT_EQ(c.hex, hex16(d)) << c.in;
  }
}

TEST_F(ObxHdrTest, DigestOfNonceColonAndPassword) {
  // The reference digests were computed with Python's hashlib.
  UINT8 d[16];
  OBX_MD5(d, reinterpret_cast<const UINT8*>("0000000000000007"), reinterpret_cast<const UINT8*>("abc"), 3);
  EXPECT_EQ("a034bce894b123e1769cd34fed4ce3df", hex16(d));
  // The number 7 matches the digest made with the nonce "0000000000000007", so the check expands
  // it to sixteen digits. Another number must not match.
  EXPECT_TRUE(OBX_VerifyResponse(7, reinterpret_cast<const UINT8*>("abc"), 3, d));
  EXPECT_FALSE(OBX_VerifyResponse(8, reinterpret_cast<const UINT8*>("abc"), 3, d));
  EXPECT_FALSE(OBX_VerifyResponse(7, reinterpret_cast<const UINT8*>(""), 0, d));
  UINT8 nonce[16];
  // This nonce is binary and begins with a 0 byte, so it has to be taken as 16 bytes and not as a
  // string.
  for (int i = 0; i < 16; ++i) nonce[i] = UINT8(i);
  OBX_MD5(d, nonce, reinterpret_cast<const UINT8*>("password"), 8);
  EXPECT_EQ("a30118c8da9fa0e748ffe592401d2e52", hex16(d));
  // The reliable-session id: client address and nonce, then server's.
  const UINT8 ca[6] = {1, 2, 3, 4, 5, 6}, cn[4] = {0, 0, 0, 1}, sa[6] = {0xA, 0xB, 0xC, 0xD, 0xE, 0xF},
              sn[4] = {0x12, 0x34, 0x56, 0x78};
  obx_session_id(d, ca, cn, 4, sa, sn, 4);
  EXPECT_EQ("930ff35aa6fc1f931a68fed522b6d43a", hex16(d));
  // Nonces come from the random source: two in a row differ.
  UINT8 n1[16], n2[16];
  ASSERT_TRUE(obx_make_nonce(n1));
  ASSERT_TRUE(obx_make_nonce(n2));
  EXPECT_NE(0, std::memcmp(n1, n2, 16));
}

TEST_F(ObxHdrTest, ClientBlocksAreTakenRoundRobin) {
  std::vector<tOBX_HANDLE> got;
  for (int i = 0; i < 8; ++i) {
    tOBX_CLIENT_BLOCK* p = obx_cl_alloc_cb();
    ASSERT_NE(nullptr, p);
    got.push_back(p->xport.handle);
    EXPECT_EQ(OBX_INVALID_CONN_ID, p->conn_id);
  }
  EXPECT_EQ((std::vector<tOBX_HANDLE>{0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88}), got);
  // All eight blocks are taken, so a ninth request gets nullptr.
  EXPECT_EQ(nullptr, obx_cl_alloc_cb());
  obx_cl_free_cb(obx_cl_get_cb(0x83));
  obx_cl_free_cb(obx_cl_get_cb(0x86));
  // The search starts behind the last block taken (0x88) and wraps.
  EXPECT_EQ(0x83, obx_cl_alloc_cb()->xport.handle);
  EXPECT_EQ(0x86, obx_cl_alloc_cb()->xport.handle);
  // 0x89 lies one past the last client handle, and 0x03 lacks the 0x80 that the client handles
  // above have.
  EXPECT_EQ(nullptr, obx_cl_get_cb(0x89));
  EXPECT_EQ(nullptr, obx_cl_get_cb(0x03));
}

TEST_F(ObxHdrTest, ConnectionIdsWrapAndSkipClientIds) {
  // Two steps before the top: 0xFFFFFFFE is still given out, then counting goes on at 1, passing
  // over 0xFFFFFFFF and 0.
  obx_cb.last_conn_id = 0xFFFFFFFD;
  EXPECT_EQ(0xFFFFFFFEu, obx_sr_get_next_conn_id());
  EXPECT_EQ(1u, obx_sr_get_next_conn_id());
  tOBX_CLIENT_BLOCK* c = obx_cl_alloc_cb();
  // Takes the id that would come next, so the server side must log the collision and move on to 3.
  c->conn_id = 2;
  log.clear();
  EXPECT_EQ(3u, obx_sr_get_next_conn_id());
  EXPECT_TRUE(log.contains("OBX CONN_ID Collision (0x00000002)"));
}

TEST_F(ObxHdrTest, MtuOfHandles) {
  // Neither handle has a connection behind it, so both get the default of 255.
  EXPECT_EQ(255, OBX_HandleToMtu(0));
  EXPECT_EQ(255, OBX_HandleToMtu(0x85));
  tOBX_CLIENT_BLOCK* c = obx_cl_alloc_cb();
  EXPECT_EQ(255, OBX_HandleToMtu(c->xport.handle));  // the peer's maximum not known yet
  // A peer's maximum below OBEX's smallest stands: nothing beyond it is
  // built, and a packet too small for the engine's own bytes has no room.
  c->xport.tx_mtu = 100;
  c->xport.rx_mtu = 4000;
  EXPECT_EQ(100, OBX_HandleToMtu(c->xport.handle));
  for (UINT16 small : {UINT16(100), UINT16(35), UINT16(16)}) {
    c->xport.tx_mtu = small;
    // The request is far above each of these MTUs, so the MTU alone limits the space: 100 leaves
    // 65 bytes, 35 and 16 leave none.
    BT_HDR* q = OBX_HdrInit(c->xport.handle, 4112);
    ASSERT_NE(nullptr, q);
    pkts_.push_back(q);
    EXPECT_EQ(small > 35 ? small - 35 : 0, q->layer_specific) << small;
    // The header needs two free bytes, which of the three sizes only 100 has.
    EXPECT_EQ(small > 37, OBX_Add1ByteHdr(q, 0x93, 1)) << small;
  }
  // With 0x40 set in the handle the receive side's maximum is returned instead of the transmit
  // side's.
  EXPECT_EQ(4000, OBX_HandleToMtu(tOBX_HANDLE(c->xport.handle | 0x40)));
  c->xport.tx_mtu = 1000;
  EXPECT_EQ(1000, OBX_HandleToMtu(c->xport.handle));
  BT_HDR* p = OBX_HdrInit(c->xport.handle, 4112);
  ASSERT_NE(nullptr, p);
  pkts_.push_back(p);
  EXPECT_EQ(1000 - 35, p->layer_specific);
}

TEST_F(ObxHdrTest, ResponseTimerIsShortWhileADisconnectIsSent) {
  tOBX_CLIENT_BLOCK* c = obx_cl_alloc_cb();
  c->xport.p_txmsg = fresh();
  // The timer's length depends on the message being sent: 5 for a disconnect, 60 for a put.
  c->xport.p_txmsg->event = OBX_DISCONNECT_REQ_EVT;
  obx_start_timer(&c->xport);
  EXPECT_EQ(BTU_TTYPE_OBX_CLIENT_TO, c->xport.tle.event);
  EXPECT_EQ(5u, btu_remaining_time(&c->xport.tle));
  c->xport.p_txmsg->event = OBX_PUT_REQ_EVT;
  // Starting it again while it runs replaces the remaining time and does not add to it.
  obx_start_timer(&c->xport);
  EXPECT_EQ(60u, btu_remaining_time(&c->xport.tle));
  // The fixture frees this packet, so the block lets go of it before it is freed itself.
  c->xport.p_txmsg = nullptr;
  obx_stop_timer(&c->xport.tle);
  EXPECT_EQ(0u, btu_remaining_time(&c->xport.tle));
  obx_cl_free_cb(c);
}

TEST_F(ObxHdrTest, AServerTooBigForTheFreeSessionsChangesNothing) {
  tOBX_StartParams sp{};
  sp.max_sessions = 4;
  sp.psm = 0;
  sp.scn = 9;
  // Take 23 of the 26 session blocks.
  for (int i = 0; i < 23; ++i) obx_cb.sr_sess[i].handle = 0x0C;
  // 23 of 26 blocks are taken, so three are free and a server that wants four is refused with 0.
  EXPECT_EQ(0, obx_sr_alloc_cb(&sp));
  // No free block may have been claimed on the way to the refusal, and the server records below
  // must be untouched as well.
  for (int i = 0; i < 26; ++i) EXPECT_EQ(i < 23 ? 0x0C : 0, obx_cb.sr_sess[i].handle) << i;
  for (const auto& r : obx_cb.server) EXPECT_EQ(0, r.scn + r.psm + r.num_sess);
  // Three sessions fit exactly, and the same request then succeeds with handle 1.
  sp.max_sessions = 3;
  EXPECT_EQ(1, obx_sr_alloc_cb(&sp));
}

}  // namespace

// The local database and the data element routines: handles, id order,
// replacement, the pad and attribute limits, the list builders' bytes,
// the record reader, deletion, the request-list parsers and the
// serialiser, and the log of added values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/testing/kvl_test_util.h"
#include "stack/sdp/sdp_int.h"

namespace {

using Bytes = std::vector<UINT8>;

// Each test starts from an empty database. The two helpers look at a record from both sides:
// read() gives the bytes a peer would get, and ids() gives the attribute order inside the table.
class SdpDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The database lives in the global sdp_cb, so records of an earlier test would otherwise
    // remain and the fixed handles expected below would be wrong.
    sdp_cb = tSDP_CB{};
    // The log test at the end depends on this level, since added values are logged only at debug
    // level.
    sdp_cb.trace_level = 5;
  }
  // SDP_ReadRecord returns the offset in out at which the list starts, not always 0, or -1 on
  // failure. len goes in as the room available and comes back as the length of the list with its
  // header. An empty result here means the read was refused.
  static Bytes read(UINT32 h) {
    UINT8 out[1000];
    INT32 len = sizeof out;
    INT32 at = SDP_ReadRecord(h, out, &len);
    if (at < 0) return {};
    return Bytes(out + at, out + at + len);
  }
  // An unknown handle gives an empty vector, because the loop condition tests r before it uses it.
  static std::vector<UINT16> ids(UINT32 h) {
    std::vector<UINT16> v;
    const tSDP_LOCAL_RECORD* r = sdp_db_find_record(h);
    for (UINT16 i = 0; r && i < r->attr_count; ++i) v.push_back(r->attribute[i].id);
    return v;
  }
};

TEST_F(SdpDbTest, HandlesStartAt0x10000AreReusedAndTheDatabaseHoldsTwenty) {
  EXPECT_EQ(0x10000u, SDP_CreateRecord());
  EXPECT_EQ(0x10001u, SDP_CreateRecord());
  // The freed number is handed out again by the next create, so a handle kept after its record is
  // deleted may later name another record.
  EXPECT_TRUE(SDP_DeleteRecord(0x10001));
  EXPECT_EQ(0x10001u, SDP_CreateRecord());
  // Two records exist already, so starting at 2 fills the table exactly. The next create has no
  // slot and returns 0, which is therefore never a valid handle.
  for (int i = 2; i < SDP_MAX_RECORDS; ++i) EXPECT_NE(0u, SDP_CreateRecord());
  EXPECT_EQ(0u, SDP_CreateRecord());
  EXPECT_FALSE(SDP_DeleteRecord(0x30000));
  // The handle attribute comes first in every record.
  EXPECT_EQ((Bytes{0x35, 0x08, 0x09, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x00}), read(0x10000));
  // Handle 0 means every record. The primary handle is set by hand here to show that deleting all
  // records clears it too, so it can't point at a record that is gone.
  sdp_cb.di_primary_handle = 0x10003;
  EXPECT_TRUE(SDP_DeleteRecord(0));
  EXPECT_EQ(0, sdp_cb.server_db.rec_count);
  EXPECT_EQ(0u, sdp_cb.di_primary_handle);
}

TEST_F(SdpDbTest, AttributesAreKeptInIdOrderAndAddingReplaces) {
  UINT32 h = SDP_CreateRecord();
  const UINT8 one[1] = {7}, two[2] = {1, 2};
  // The ids go in as 0x0100, 0x0001, 0x0009, so the sorted list below can't come from the order of
  // the calls.
  EXPECT_TRUE(SDP_AddAttribute(h, 0x0100, UINT_DESC_TYPE, 1, one));
  EXPECT_TRUE(SDP_AddAttribute(h, 0x0001, UINT_DESC_TYPE, 1, one));
  EXPECT_TRUE(SDP_AddAttribute(h, 0x0009, UINT_DESC_TYPE, 1, one));
  EXPECT_EQ((std::vector<UINT16>{0x0000, 0x0001, 0x0009, 0x0100}), ids(h));
  EXPECT_TRUE(SDP_AddAttribute(h, 0x0100, UINT_DESC_TYPE, 2, two));
  EXPECT_EQ(4u, ids(h).size());
  const tSDP_LOCAL_RECORD* r = sdp_db_find_record(h);
  // Handle 4, ids 0x0001 and 0x0009 one byte each, and the new two-byte value make 8. Had the
  // replaced byte of 0x0100 stayed in the pad, the sum would be 9.
  EXPECT_EQ(4u + 1 + 1 + 2, r->pad_used);
  const tSDP_LOCAL_ATTRIBUTE* a = sdp_db_find_attr_in_rec(r, 0x0100, 0x0100);
  ASSERT_NE(nullptr, a);
  // The value is read through sdp_attr_value after the replacement, so this also checks that the
  // attribute points at its new bytes.
  EXPECT_EQ(Bytes(two, two + 2), Bytes(sdp_attr_value(r, a), sdp_attr_value(r, a) + a->len));
  EXPECT_TRUE(SDP_DeleteAttribute(h, 0x0001));
  EXPECT_FALSE(SDP_DeleteAttribute(h, 0x0001));
  EXPECT_EQ((std::vector<UINT16>{0x0000, 0x0009, 0x0100}), ids(h));
  EXPECT_FALSE(SDP_AddAttribute(0x5555, 1, UINT_DESC_TYPE, 1, one));
}

TEST_F(SdpDbTest, PadAndAttributeLimits) {
  UINT32 h = SDP_CreateRecord();  // 4 pad bytes: the handle
  UINT8 big[400];
  std::memset(big, 'x', sizeof big);
  ASSERT_TRUE(SDP_AddAttribute(h, 0x0200, TWO_COMP_INT_DESC_TYPE, 336, big));  // 340 used
  // An integer can't be cut, so it is refused whole. It must also leave the total below 350: 340 +
  // 10 is refused, while 340 + 9 passes.
  EXPECT_FALSE(SDP_AddAttribute(h, 0x0201, UINT_DESC_TYPE, 10, big));          // would reach 350
  EXPECT_TRUE(SDP_AddAttribute(h, 0x0201, UINT_DESC_TYPE, 9, big));            // 349
  // Deleting gives the 9 bytes back, so 340 are in use again and the text that follows finds 10
  // free.
  EXPECT_TRUE(SDP_DeleteAttribute(h, 0x0201));
  EXPECT_TRUE(SDP_AddAttribute(h, 0x0100, TEXT_STR_DESC_TYPE, 20, big));  // cut to 10: the pad is full
  const tSDP_LOCAL_RECORD* r = sdp_db_find_record(h);
  EXPECT_EQ(350u, r->pad_used);
  EXPECT_EQ(10u, sdp_db_find_attr_in_rec(r, 0x0100, 0x0100)->len);
  // Text is shortened to the space left, but with 350 of 350 used nothing would remain, and an
  // empty remainder counts as a failure.
  EXPECT_FALSE(SDP_AddAttribute(h, 0x0101, TEXT_STR_DESC_TYPE, 5, big));  // cut to nothing
  EXPECT_FALSE(SDP_AddAttribute(h, 0x0102, UINT_DESC_TYPE, 1, nullptr));

  UINT32 g = SDP_CreateRecord();
  // The handle attribute already takes one slot, so ids from 1 up to SDP_MAX_REC_ATTR - 1 fill the
  // table.
  for (UINT16 id = 1; id < SDP_MAX_REC_ATTR; ++id) ASSERT_TRUE(SDP_AddAttribute(g, id, UINT_DESC_TYPE, 1, big));
  EXPECT_FALSE(SDP_AddAttribute(g, 0x0300, UINT_DESC_TYPE, 1, big));  // a 14th id
  // Replacing needs no further slot, so it works even when the attribute table is full.
  EXPECT_TRUE(SDP_AddAttribute(g, 0x0005, UINT_DESC_TYPE, 2, big));   // a new value for an existing id
}

TEST_F(SdpDbTest, ListBuildersWriteTheirBytes) {
  UINT32 h = SDP_CreateRecord();
  // The parameter width depends on the protocol: L2CAP's 0x0003 is written as a two-byte integer
  // (0x09 0x00 0x03), RFCOMM's 5 as a single byte (0x08 0x05).
  tSDP_PROTO_ELEMENT p[2] = {{UUID_PROTOCOL_L2CAP, 1, {0x0003, 0}}, {UUID_PROTOCOL_RFCOMM, 1, {5, 0}}};
  ASSERT_TRUE(SDP_AddProtocolList(h, 2, p));
  UINT16 classes[2] = {0x1101, 0x1203};
  ASSERT_TRUE(SDP_AddServiceClassIdList(h, 2, classes));
  ASSERT_TRUE(SDP_AddProfileDescriptorList(h, 0x1101, 0x0102));
  ASSERT_TRUE(SDP_AddLanguageBaseAttrIDList(h, 0x656E, 0x006A, 0x0100));
  tSDP_PROTO_LIST_ELEM add[1] = {{1, {{0x0100, 1, {0x001B, 0}}}}};
  // This form nests one level deeper than the plain protocol list: 0x35 0x0A holds the lists, 0x35
  // 0x08 one list, and 0x35 0x06 one protocol with its parameter.
  ASSERT_TRUE(SDP_AddAdditionProtoLists(h, 1, add));
  UINT8 t[2] = {UINT_DESC_TYPE, TEXT_STR_DESC_TYPE}, l[2] = {2, 3};
  UINT8 v0[2] = {0xAB, 0xCD}, v1[3] = {'a', 'b', 'c'};
  UINT8* vals[2] = {v0, v1};
  // Types, lengths and value pointers are parallel arrays. The two-byte integer takes 3 bytes with
  // its header and the text 2 + 3, which gives the inner length 8.
  ASSERT_TRUE(SDP_AddSequence(h, 0x0301, 2, t, l, vals));
  // The attributes stand in id order, not call order: the classes (0x0001) come before the
  // protocols (0x0004) that were added first. The parts sum to 8 + 11 + 20 + 14 + 13 + 15 + 13 =
  // 94 = 0x5E.
  const Bytes want = {
      0x35, 0x5E,                                                                    // 94 bytes
      0x09, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x00,                                // handle
      0x09, 0x00, 0x01, 0x35, 0x06, 0x19, 0x11, 0x01, 0x19, 0x12, 0x03,              // classes
      0x09, 0x00, 0x04, 0x35, 0x0F, 0x35, 0x06, 0x19, 0x01, 0x00, 0x09, 0x00, 0x03,  // protocols
      0x35, 0x05, 0x19, 0x00, 0x03, 0x08, 0x05,                                      //
      0x09, 0x00, 0x06, 0x35, 0x09, 0x09, 0x65, 0x6E, 0x09, 0x00, 0x6A, 0x09, 0x01, 0x00,  // languages
      0x09, 0x00, 0x09, 0x35, 0x08, 0x35, 0x06, 0x19, 0x11, 0x01, 0x09, 0x01, 0x02,        // profile
      0x09, 0x00, 0x0D, 0x35, 0x0A, 0x35, 0x08, 0x35, 0x06, 0x19, 0x01, 0x00, 0x09, 0x00, 0x1B,  // additional
      0x09, 0x03, 0x01, 0x35, 0x08, 0x09, 0xAB, 0xCD, 0x25, 0x03, 'a', 'b', 'c'};                // sequence
  EXPECT_EQ(want, read(h));

  // Limits: 32 UUIDs kept of 40; a sequence kept within 100 bytes.
  UINT16 uuids[40] = {};
  ASSERT_TRUE(SDP_AddUuidSequence(h, 0x0302, 40, uuids));
  // Each UUID takes 3 bytes, so 32 of them make 96. A 33rd would make only 99, so it is the count
  // that stops the list here, and the call still succeeds.
  EXPECT_EQ(96u, sdp_db_find_attr_in_rec(sdp_db_find_record(h), 0x0302, 0x0302)->len);
  UINT8 big[60] = {};
  UINT8* two[2] = {big, big};
  UINT8 tt[2] = {TEXT_STR_DESC_TYPE, TEXT_STR_DESC_TYPE}, ll[2] = {60, 60};
  UINT32 g = SDP_CreateRecord();
  ASSERT_TRUE(SDP_AddSequence(g, 0x0303, 2, tt, ll, two));
  // Each text takes 2 + 60 = 62 bytes. The second would bring the sequence to 124, so it is
  // dropped whole and the first is stored alone.
  EXPECT_EQ(62u, sdp_db_find_attr_in_rec(sdp_db_find_record(g), 0x0303, 0x0303)->len);
  UINT8 l101[1] = {101};
  UINT8 big101[101] = {};
  UINT8* one[1] = {big101};
  // When even the first element is too long nothing is left to store, so the call fails instead of
  // adding an empty sequence.
  EXPECT_FALSE(SDP_AddSequence(g, 0x0304, 1, tt, l101, one));
}

TEST_F(SdpDbTest, ReadRecordTakesTheShortHeaderUpTo255Bytes) {
  UINT32 h = SDP_CreateRecord();  // 8 bytes
  UINT8 v[200] = {};
  ASSERT_TRUE(SDP_AddAttribute(h, 0x0300, TWO_COMP_INT_DESC_TYPE, 87, v));  // 3 + 2 + 87 = 92
  UINT8 out[400];
  INT32 len = sizeof out;
  // The short header is two bytes and starts at out[1]; the long one is three and starts at
  // out[0]. The caller must use the returned offset, as out[0] is not part of the list here.
  EXPECT_EQ(1, SDP_ReadRecord(h, out, &len));
  EXPECT_EQ(102, len);
  EXPECT_EQ(0x35, out[1]);
  EXPECT_EQ(100, out[2]);
  ASSERT_TRUE(SDP_AddAttribute(h, 0x0301, TWO_COMP_INT_DESC_TYPE, 200, v));
  // len was overwritten with the result of the last call, so it has to be set to the room again
  // before each read.
  len = sizeof out;
  EXPECT_EQ(0, SDP_ReadRecord(h, out, &len));
  // The new attribute takes 3 + 2 + 200 = 205 bytes. With the earlier 100 the content is 305 =
  // 0x0131, too much for one length byte, so the header becomes 0x36 0x01 0x31.
  EXPECT_EQ(3 + 100 + 205, len);
  EXPECT_EQ((Bytes{0x36, 0x01, 0x31}), Bytes(out, out + 3));
  // Too little room: the list ends before the attribute that does not fit.
  len = 120;
  // The 100 bytes of the first two attributes fit in 120 and the 205 of the third do not. The
  // shortened list is still a success, with a header that matches what was written.
  EXPECT_EQ(1, SDP_ReadRecord(h, out, &len));
  EXPECT_EQ(102, len);
  len = sizeof out;
  EXPECT_EQ(-1, SDP_ReadRecord(0x7777, out, &len));
  EXPECT_EQ(-1, SDP_ReadRecord(h, nullptr, &len));
}

// Values over 255 bytes (the pad takes up to 350) get a two-byte length.
TEST_F(SdpDbTest, LongTextAndSequenceValuesGetATwoByteLength) {
  UINT8 v[300];
  // A running pattern shows a shifted or shortened copy, which a constant fill would hide.
  for (size_t i = 0; i < sizeof v; ++i) v[i] = UINT8('a' + i % 26);
  for (UINT8 type : {TEXT_STR_DESC_TYPE, DATA_ELE_SEQ_DESC_TYPE, URL_DESC_TYPE}) {
    SCOPED_TRACE(int(type));
    // One record's pad holds 4 + 300 bytes but not a second value of 300, so each type gets a new
    // database.
    sdp_cb = tSDP_CB{};
    UINT32 h = SDP_CreateRecord();
    ASSERT_TRUE(SDP_AddAttribute(h, 0x0100, type, 300, v));
    const tSDP_LOCAL_RECORD* r = sdp_db_find_record(h);
    const tSDP_LOCAL_ATTRIBUTE* a = sdp_db_find_attr_in_rec(r, 0x0100, 0x0100);
    EXPECT_EQ(3 + 3 + 300, sdpu_get_attrib_entry_len(a));
    UINT8 out[400];
    UINT8* end = sdpu_build_attrib_entry(out, r, a);
    ASSERT_EQ(306, end - out);
    // The low three bits of the type byte select the length form: 6 means two length bytes follow,
    // here 0x012C = 300. For text the byte is (4 << 3) | 6 = 0x26.
    EXPECT_EQ((Bytes{0x09, 0x01, 0x00, UINT8((type << 3) | 6), 0x01, 0x2C}), Bytes(out, out + 6));
    EXPECT_EQ(Bytes(v, v + 300), Bytes(out + 6, out + 306));
  }
}

TEST_F(SdpDbTest, DeletingAMiddleRecordLeavesTheOthersByteIdentical) {
  UINT32 h[5];
  for (int i = 0; i < 5; ++i) {
    h[i] = SDP_CreateRecord();
    UINT8 text[40];
    std::memset(text, 'A' + i, sizeof text);
    // Lengths 10, 15, 20, 25 and 30 with a different letter each make any mix-up between
    // neighbouring records visible in the bytes.
    ASSERT_TRUE(SDP_AddAttribute(h[i], 0x0100, TEXT_STR_DESC_TYPE, UINT32(10 + 5 * i), text));
    UINT16 cls = UINT16(0x1100 + i);
    ASSERT_TRUE(SDP_AddServiceClassIdList(h[i], 1, &cls));
  }
  std::vector<Bytes> before;
  for (UINT32 x : h) before.push_back(read(x));
  ASSERT_TRUE(SDP_DeleteRecord(h[2]));
  EXPECT_TRUE(read(h[2]).empty());
  // The other handles must stay valid, and their values intact, on both sides of the gap.
  for (int i : {0, 1, 3, 4}) EXPECT_EQ(before[size_t(i)], read(h[i])) << i;
}

TEST_F(SdpDbTest, ServiceSearchMatchesEveryUuidOfThePatternInAnyForm) {
  UINT32 a = SDP_CreateRecord(), b = SDP_CreateRecord();
  UINT16 ca = 0x110A, cb = 0x1101;
  SDP_AddServiceClassIdList(a, 1, &ca);
  SDP_AddServiceClassIdList(b, 1, &cb);
  // For record a, UUID 0x0019 appears only inside the nested protocol list, so the search has to
  // descend into sequences to find it.
  tSDP_PROTO_ELEMENT p[2] = {{UUID_PROTOCOL_L2CAP, 1, {0x0019, 0}}, {0x0019, 0, {0, 0}}};
  SDP_AddProtocolList(a, 2, p);
  tSDP_UUID_LIST l{};
  l.count = 2;
  l.entry[0] = {4, {0x00, 0x00, 0x11, 0x0A}};
  // This is 0x0019 written out on the Bluetooth base UUID; the record stores it in two bytes, so
  // the match has to work across lengths.
  l.entry[1] = {16, {0x00, 0x00, 0x00, 0x19, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
  // A null first argument starts at the first record. Passing a record goes on after it, which is
  // how a caller walks through all matches.
  const tSDP_LOCAL_RECORD* r = sdp_db_service_search(nullptr, &l);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(a, r->rec_handle);
  EXPECT_EQ(nullptr, sdp_db_service_search(r, &l));
  // Record a has 0x110A and b has 0x1101. The pattern must be met within one record, so the two
  // together match neither.
  l.entry[1] = {2, {0x11, 0x01}};
  EXPECT_EQ(nullptr, sdp_db_service_search(nullptr, &l));  // no record has both
}

TEST_F(SdpDbTest, UuidComparison) {
  const UINT8 u16[2] = {0x11, 0x0A}, u32[4] = {0x00, 0x00, 0x11, 0x0A}, u32b[4] = {0x12, 0x34, 0x11, 0x0A};
  const UINT8 u128[16] = {0x00, 0x00, 0x11, 0x0A, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
  EXPECT_TRUE(sdpu_compare_uuid_arrays(u32, 4, u16, 2));
  EXPECT_TRUE(sdpu_compare_uuid_arrays(u128, 16, u16, 2));
  EXPECT_TRUE(sdpu_compare_uuid_arrays(u16, 2, u128, 16));
  EXPECT_TRUE(sdpu_compare_uuid_arrays(u32, 4, u128, 16));
  // The low half is 0x110A in both, but the upper half 0x1234 must count: cutting the longer UUID
  // to 16 bits would wrongly match.
  EXPECT_FALSE(sdpu_compare_uuid_arrays(u32b, 4, u16, 2));
  EXPECT_FALSE(sdpu_compare_uuid_arrays(u32b, 4, u128, 16));
  tSDP_UUID_VALUE a{}, b{};
  a.len = 2;
  a.uu.uuid16 = 0x110A;
  b.len = 16;
  std::memcpy(b.uu.uuid128, u128, 16);
  // Unlike the array comparison, this one does not widen: the same UUID in two and in sixteen
  // bytes counts as different.
  EXPECT_FALSE(sdpu_compare_bt_uuids(&a, &b));
  b = a;
  EXPECT_TRUE(sdpu_compare_bt_uuids(&a, &b));
}

TEST_F(SdpDbTest, SearchPatternParse) {
  // The rows cover the one-, two- and four-byte sequence lengths (0x35, 0x36, 0x37) and UUIDs of
  // two and four bytes. An empty sequence is accepted with count 0; a malformed one refuses the
  // whole pattern, even when an earlier UUID in it was good.
  struct Case {
    Bytes in;
    int count;  // -1: refused
  } const cases[] = {
      {{0x35, 0x03, 0x19, 0x11, 0x0A, 0x00}, 1},
      {{0x35, 0x00, 0x00}, 0},
      {{0x35, 0x06, 0x19, 0x11, 0x0A, 0x19}, -1},       // sequence as long as the parameters
      {{0x36, 0x00, 0x05, 0x1A, 0, 0, 0x11, 0x0A, 0}, 1},
      {{0x35, 0x03, 0x09, 0x11, 0x0A, 0x00}, -1},       // not a UUID
      {{0x35, 0x04, 0x1D, 0x03, 0, 0, 0, 0}, -1},       // explicit length 3
      {{0x35, 0x05, 0x19, 0x11, 0x0A, 0x19, 0x11, 0}, -1},  // last UUID runs past the sequence
      {{0x30, 0x00}, -1},                               // size index 0
      {{0x37, 0x00, 0x00, 0x00, 0x03, 0x19, 0x11, 0x0A, 0x00}, 1},
  };
  for (const Case& c : cases) {
    tSDP_UUID_LIST l{};
    const UINT8* p = sdpu_extract_uid_seq(c.in.data(), UINT16(c.in.size()), &l);
    if (c.count < 0) {
      EXPECT_EQ(nullptr, p) << ::testing::PrintToString(c.in);
    } else {
      EXPECT_NE(nullptr, p) << ::testing::PrintToString(c.in);
      EXPECT_EQ(c.count, l.count);
    }
  }
  // Fifteen UUIDs of 3 bytes make the sequence length 45.
  Bytes fifteen = {0x35, 45};
  for (int i = 0; i < 15; ++i) fifteen.insert(fifteen.end(), {0x19, 0x11, UINT8(i)});
  fifteen.push_back(0);
  tSDP_UUID_LIST l{};
  EXPECT_NE(nullptr, sdpu_extract_uid_seq(fifteen.data(), UINT16(fifteen.size()), &l));
  EXPECT_EQ(15, l.count);
  Bytes sixteen = fifteen;
  sixteen[1] = 48;
  // The sixteenth goes in before the trailing byte, so it lies inside the sequence, whose length
  // is now 16 * 3 = 48. Too many UUIDs are refused, not cut to fifteen.
  sixteen.insert(sixteen.end() - 1, {0x19, 0x11, 0x20});
  EXPECT_EQ(nullptr, sdpu_extract_uid_seq(sixteen.data(), UINT16(sixteen.size()), &l));
}

TEST_F(SdpDbTest, AttributeListParse) {
  // A two-byte integer is a single id, so start equals end. A four-byte one is a range, with the
  // start in the upper half and the end in the lower. Input that is no list of integers gives a
  // non-null result with no entries; null is kept for a bad integer size or a range that runs out.
  struct Case {
    Bytes in;
    int result;  // -1 refused, else the entries parsed
    UINT16 start, end;
  } const cases[] = {
      {{0x35, 0x03, 0x09, 0x00, 0x01}, 1, 1, 1},
      {{0x35, 0x05, 0x0A, 0x00, 0x00, 0xFF, 0xFF}, 1, 0x0000, 0xFFFF},
      {{0x35, 0x09, 0x0B, 0, 0, 0, 0, 0, 0, 0, 1}, -1, 0, 0},  // 8-byte integer
      {{0x35, 0x03, 0x19, 0x00, 0x01}, 0, 0, 0},               // a UUID: nothing parsed
      {{0x19, 0x00, 0x01}, 0, 0, 0},                           // not a sequence
      {{0x35, 0x09, 0x09, 0x00, 0x01}, 0, 0, 0},               // longer than the parameters
      {{0x35, 0x04, 0x0D, 0x02, 0x00, 0x05}, 1, 5, 5},         // explicit length 2
      {{0x35, 0x03, 0x0A, 0x00, 0x01}, -1, 0, 0},              // range runs past the list
  };
  for (const Case& c : cases) {
    tSDP_ATTR_RANGE_LIST l{};
    const UINT8* p = sdpu_extract_attr_seq(c.in.data(), UINT16(c.in.size()), &l);
    SCOPED_TRACE(::testing::PrintToString(c.in));
    if (c.result < 0) {
      EXPECT_EQ(nullptr, p);
      continue;
    }
    ASSERT_NE(nullptr, p);
    ASSERT_EQ(c.result, l.count);
    if (c.result) {
      EXPECT_EQ(c.start, l.entry[0].start);
      EXPECT_EQ(c.end, l.entry[0].end);
    }
  }
  // A four-byte length: its low 16 bits.
  UINT32 len = 0;
  const UINT8 hdr[4] = {0x00, 0x01, 0x00, 0x10};
  // The length bytes read 0x00010010 and the result is 0x10. The returned pointer still moves past
  // all four bytes.
  EXPECT_EQ(hdr + 4, sdpu_get_len_from_type(hdr, hdr + 4, 0x37, &len));
  EXPECT_EQ(0x10u, len);
  UINT8 out[400];
  const UINT16 want_ids[3] = {1, 4, 9};
  EXPECT_EQ(out + 11, sdpu_build_attrib_seq(out, want_ids, 3));
  EXPECT_EQ((Bytes{0x35, 0x09, 0x09, 0, 1, 0x09, 0, 4, 0x09, 0, 9}), Bytes(out, out + 11));
  // No ids means all of them: a single range 0x0000 to 0xFFFF, 2 + 5 = 7 bytes.
  EXPECT_EQ(out + 7, sdpu_build_attrib_seq(out, nullptr, 0));
  EXPECT_EQ((Bytes{0x35, 0x05, 0x0A, 0x00, 0x00, 0xFF, 0xFF}), Bytes(out, out + 7));
}

TEST_F(SdpDbTest, SerialisedAttributesWholeAndInParts) {
  UINT32 h = SDP_CreateRecord();
  const UINT8 v[2] = {0x01, 0x00};
  SDP_AddAttribute(h, 0x0009, UINT_DESC_TYPE, 2, v);
  SDP_AddAttribute(h, 0x0100, TEXT_STR_DESC_TYPE, 3, reinterpret_cast<const UINT8*>("abc"));
  UINT8 seven[7] = {1, 2, 3, 4, 5, 6, 7};
  SDP_AddAttribute(h, 0x0300, UINT_DESC_TYPE, 7, seven);
  const tSDP_LOCAL_RECORD* r = sdp_db_find_record(h);
  UINT8 out[50];
  const tSDP_LOCAL_ATTRIBUTE* a = sdp_db_find_attr_in_rec(r, 9, 9);
  // Three bytes of id, one type byte and two of value: the type byte itself gives the size of a
  // two-byte integer, so no length byte is needed.
  EXPECT_EQ(6, sdpu_get_attrib_entry_len(a));
  EXPECT_EQ(out + 6, sdpu_build_attrib_entry(out, r, a));
  EXPECT_EQ((Bytes{0x09, 0x00, 0x09, 0x09, 0x01, 0x00}), Bytes(out, out + 6));
  a = sdp_db_find_attr_in_rec(r, 0x0100, 0x0100);
  EXPECT_EQ(out + 8, sdpu_build_attrib_entry(out, r, a));
  EXPECT_EQ((Bytes{0x09, 0x01, 0x00, 0x25, 0x03, 'a', 'b', 'c'}), Bytes(out, out + 8));
  a = sdp_db_find_attr_in_rec(r, 0x0300, 0x0300);
  EXPECT_EQ(12, sdpu_get_attrib_entry_len(a));  // no fixed size for 7 bytes: a length byte
  Bytes whole(out, sdpu_build_attrib_entry(out, r, a));
  // Type 1 with size code 5, (1 << 3) | 5, says that one length byte follows.
  EXPECT_EQ(0x0D, whole[3]);
  UINT16 offset = 0;
  Bytes parts;
  for (UINT16 max : {3, 3, 100}) {
    // offset is carried from call to call, and each part is written at the start of out. The ends
    // are 3, 6 and 12: the last call may take 100 bytes but gets only the 6 that remain.
    UINT8* end = sdpu_build_partial_attrib_entry(out, r, a, max, &offset);
    parts.insert(parts.end(), out, end);
  }
  EXPECT_EQ(whole, parts);
  EXPECT_EQ(12, offset);
}

// Added values are logged at debug level; a PIN-code attribute's never.
TEST_F(SdpDbTest, AddedValuesAreLoggedButNeverAPinCode) {
  kvl_test::LogCapture log;
  UINT32 h = SDP_CreateRecord();
  const UINT8 v[4] = {0x12, 0x34, 0xAB, 0xCD};
  SDP_AddAttribute(h, 0x0202, UINT_DESC_TYPE, 4, v);
  // Both attributes get the same value, so only the id can account for the difference in the log.
  SDP_AddAttribute(h, ATTR_ID_EXT_PIN_CODE, UINT_DESC_TYPE, 4, v);
  int shown = 0;
  for (const auto& l : log.lines()) {
    if (l.text.find("id:8002") != std::string::npos) {
      EXPECT_EQ(std::string::npos, l.text.find("1234ABCD")) << l.text;
    }
    if (l.text.find("id:0202") != std::string::npos && l.text.find("1234ABCD") != std::string::npos) ++shown;
  }
  EXPECT_EQ(1, shown);
  // Without this the loop would also pass if nothing at all were logged for the attribute.
  EXPECT_TRUE(log.contains("id:8002"));
}

}  // namespace

// A2MP messages: every message's exact bytes, declared lengths against the
// bytes received, and the controller-list check.
#include "stack/amp/amp_sig_pdu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gki/gki.h"

namespace {

using Bytes = std::vector<UINT8>;

// The message a builder wrote, checked for offset and length; freed.
Bytes take(BT_HDR* p) {
  // A null buffer is recorded here as a failure without stopping the test. The early return that
  // follows keeps the null from being dereferenced, and its empty result also fails the caller's
  // comparison, which carries the case name.
  EXPECT_NE(p, nullptr);
  if (!p) return {};
  EXPECT_EQ(p->offset, AMP_SIG_BUF_OFFSET);
  // The message starts offset bytes after the end of the BT_HDR, so p + 1 steps over the header
  // struct first. The bytes are copied out before the buffer is freed.
  const UINT8* d = reinterpret_cast<const UINT8*>(p + 1) + p->offset;
  Bytes out(d, d + p->len);
  GKI_freebuf(p);
  return out;
}

// The discover and change notify builders take their controller entries from the global amp_cb and
// amp_lc rather than from arguments, so SetUp resets that state before each test.
class AmpSigPdu : public ::testing::Test {
 protected:
  void SetUp() override {
    GKI_init();
    amp_init();
    // With no local controller a Discover Response lists just the BR/EDR entry 0, 0, 1, until
    // local_amp() is called.
    amp_cb.lcs_num = 0;
  }
  // One local 802.11 controller, id 1, full capacity.
  void local_amp() {
    // The builders now append the entry 1, 1, 6 (id, type, status) after the BR/EDR one.
    amp_cb.lcs_num = 1;
    amp_lc.lc_id = 1;
    amp_lc.info.ctrlr_type = 1;
    amp_lc.info.amp_status = 6;
  }
};

TEST_F(AmpSigPdu, EveryMessageHasItsExactBytes) {
  const UINT16 one_word[] = {0};
  // Bit 15 says that another mask word follows, and the builder sets it by position: 0x0001 goes
  // out as 01 80 because a word follows, and 0x8002 as 02 00 because it is the last.
  const UINT16 two_words[] = {0x0001, 0x8002};  // the caller's bit 15 is not trusted
  // The two bandwidths are made of distinct bytes, so a swapped field or a wrong byte order shows
  // up in the expected bytes.
  tAMP_CTRLR_INFO info{};
  info.total_bw = 0x11223344;
  info.max_guar_bw = 0x55667788;
  info.min_latency = 0x000000AA;
  info.pal_cap = 0x0001;
  info.max_assoc_len = 0x02A0;
  const UINT8 assoc[] = {0xA1, 0xA2, 0xA3};
  const UINT8 one[] = {1};
  const UINT8 ids_status[] = {1, 2, 3};
  const UINT8 ids[] = {1, 2};

  struct Case {
    const char* what;
    BT_HDR* p;
    Bytes want;
  };
  // Each message is built while its case is being added, so the place of local_amp() among these
  // calls decides which ones see an AMP controller.
  std::vector<Case> cases;
  cases.push_back({"command reject", amp_sig_build_cmd_reject(7, AMP_CMD_REJ_NOT_RECOGNISED), {1, 7, 2, 0, 0, 0}});
  // The length 4 is two MTU bytes and one mask word; 670 is 0x029E, sent low byte first as 9E 02.
  cases.push_back({"discover request", amp_sig_build_discover(AMP_DISCOVER_REQ, 1, 670, 670, one_word, 1),
                   {2, 1, 4, 0, 0x9E, 0x02, 0, 0}});
  cases.push_back({"discover request, two mask words",
                   amp_sig_build_discover(AMP_DISCOVER_REQ, 2, 670, 670, two_words, 2),
                   {2, 2, 6, 0, 0x9E, 0x02, 0x01, 0x80, 0x02, 0x00}});
  // The third argument is the MTU written into the message. The fourth, 700 here, does not appear
  // in the bytes; it limits the size of the message.
  cases.push_back({"discover response, no AMP", amp_sig_build_discover(AMP_DISCOVER_RSP, 5, 670, 700, one_word, 1),
                   {3, 5, 7, 0, 0x9E, 0x02, 0, 0, 0, 0, 1}});
  local_amp();
  cases.push_back({"discover response, MTU 670 and one AMP",
                   amp_sig_build_discover(AMP_DISCOVER_RSP, 5, 670, 670, one_word, 1),
                   {3, 5, 10, 0, 0x9E, 0x02, 0, 0, 0, 0, 1, 1, 1, 6}});
  // With the AMP entry the message would take 4 + 10 = 14 bytes, one more than the limit of 13.
  // The entry is left out whole, giving 11 bytes with a length field of 7.
  cases.push_back({"discover response, room for BR/EDR only",
                   amp_sig_build_discover(AMP_DISCOVER_RSP, 5, 670, 13, one_word, 1),
                   {3, 5, 7, 0, 0x9E, 0x02, 0, 0, 0, 0, 1}});
  // A Change Notify carries the controller list alone, without MTU or mask, so its two entries
  // give length 6.
  cases.push_back({"change notify", amp_sig_build_change_notify(9, 670), {4, 9, 6, 0, 0, 0, 1, 1, 1, 6}});
  cases.push_back({"change response", amp_sig_build(AMP_CHANGE_RSP, 9, {}), {5, 9, 0, 0}});
  cases.push_back({"get info request", amp_sig_build(AMP_GET_INFO_REQ, 3, one), {6, 3, 1, 0, 1}});
  cases.push_back({"get info response", amp_sig_build_get_info_rsp(3, 1, 0, &info),
                   {7, 3, 18, 0, 1, 0, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0xAA, 0, 0, 0, 0x01, 0x00,
                    0xA0, 0x02}});
  // Although a filled info is passed, the 16 bytes after id 4 and status 1 stay zero: a failed
  // answer keeps its fixed size but gives no controller values.
  cases.push_back({"get info response, invalid id: still 18 bytes", amp_sig_build_get_info_rsp(3, 4, 1, &info),
                   {7, 3, 18, 0, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
  cases.push_back({"get assoc request", amp_sig_build(AMP_GET_AMP_ASSOC_REQ, 4, one), {8, 4, 1, 0, 1}});
  cases.push_back({"get assoc response", amp_sig_build_id_pair_assoc(AMP_GET_AMP_ASSOC_RSP, 4, 1, 0, 3, assoc),
                   {9, 4, 5, 0, 1, 0, 0xA1, 0xA2, 0xA3}});
  // A null assoc is accepted when its length is 0, leaving just the two leading bytes. With a
  // length of 3 the same null is refused, as the next test shows.
  cases.push_back({"get assoc response, failed",
                   amp_sig_build_id_pair_assoc(AMP_GET_AMP_ASSOC_RSP, 4, 1, 1, 0, nullptr), {9, 4, 2, 0, 1, 1}});
  cases.push_back({"create physical link request",
                   amp_sig_build_id_pair_assoc(AMP_CREATE_PHYS_LINK_REQ, 6, 1, 2, 3, assoc),
                   {10, 6, 5, 0, 1, 2, 0xA1, 0xA2, 0xA3}});
  cases.push_back({"create physical link response", amp_sig_build(AMP_CREATE_PHYS_LINK_RSP, 6, ids_status),
                   {11, 6, 3, 0, 1, 2, 3}});
  cases.push_back({"disconnect physical link request", amp_sig_build(AMP_DISCONN_PHYS_LINK_REQ, 8, ids),
                   {12, 8, 2, 0, 1, 2}});
  cases.push_back({"disconnect physical link response", amp_sig_build(AMP_DISCONN_PHYS_LINK_RSP, 8, ids_status),
                   {13, 8, 3, 0, 1, 2, 3}});
  // take() frees the buffer, so a case can be read only once.
  for (auto& c : cases) EXPECT_EQ(take(c.p), c.want) << c.what;
}

TEST_F(AmpSigPdu, LongAssocAndRefusedBuilds) {
  // A 249-byte assoc: length field 251, every byte in place.
  Bytes assoc(249);
  // The values run from 0 to 248 without repeating, so a lost, doubled or shifted byte breaks the
  // comparison.
  for (size_t i = 0; i < assoc.size(); ++i) assoc[i] = UINT8(i);
  Bytes m = take(amp_sig_build_id_pair_assoc(AMP_CREATE_PHYS_LINK_REQ, 1, 1, 1, 249, assoc.data()));
  ASSERT_EQ(m.size(), 4u + 2 + 249);
  EXPECT_EQ(m[2], 251);
  EXPECT_EQ(m[3], 0);
  // The assoc begins at byte 6, after the 4-byte header and the two ids.
  EXPECT_EQ(Bytes(m.begin() + 6, m.end()), assoc);

  const UINT16 w[] = {0};
  // A refused build returns null, so there is nothing to free. This builder takes the two discover
  // codes and refuses Change Notify, a null mask and a mask of zero words.
  EXPECT_EQ(amp_sig_build_discover(AMP_CHANGE_NOTIFY, 1, 670, 670, w, 1), nullptr);
  EXPECT_EQ(amp_sig_build_discover(AMP_DISCOVER_REQ, 1, 670, 670, nullptr, 1), nullptr);
  EXPECT_EQ(amp_sig_build_discover(AMP_DISCOVER_REQ, 1, 670, 670, w, 0), nullptr);
  EXPECT_EQ(amp_sig_build_get_info_rsp(1, 1, 0, nullptr), nullptr);
  EXPECT_EQ(amp_sig_build_id_pair_assoc(AMP_GET_AMP_ASSOC_RSP, 1, 1, 0, 3, nullptr), nullptr);
  // One byte over the limit is enough for a refusal, even though the pointer and the length agree.
  Bytes big(AMP_MAX_ASSOC_LEN + 1);
  EXPECT_EQ(amp_sig_build_id_pair_assoc(AMP_CREATE_PHYS_LINK_REQ, 1, 1, 1, UINT16(big.size()), big.data()), nullptr);
}

TEST(AmpSigHdr, DeclaredLengthMustMatchTheBytesReceived) {
  struct Case {
    Bytes frame;
    bool ok;
  } cases[] = {
      {{5, 9, 0, 0}, true},
      {{6, 3, 1, 0, 1}, true},
      {{6, 3, 1, 0}, false},        // truncated
      {{6, 3, 2, 0, 1}, false},     // declared more than received
      {{6, 3, 1, 0, 1, 0}, false},  // over-long
      {{6, 3, 1}, false},           // no whole header
      {{}, false},
  };
  for (const auto& c : cases) {
    tAMP_SIG_HDR h{};
    EXPECT_EQ(amp_sig_read_hdr(c.frame, h), c.ok) << ::testing::PrintToString(c.frame);
    // The header fields are compared only after a successful read. For 6, 3, 1, 0, 1 the declared
    // length is 1 and data is the single byte after the 4-byte header.
    if (c.ok) {
      EXPECT_EQ(h.code, c.frame[0]);
      EXPECT_EQ(h.id, c.frame[1]);
      EXPECT_EQ(h.data.size(), h.len);
      EXPECT_EQ(h.data.size(), c.frame.size() - 4);
    }
  }
}

TEST(AmpSigParse, DiscoverRequestAndResponse) {
  // words and list_len count only for accepted data; the refused rows hold 0 there as a filler. A
  // response needs at least 7 bytes: MTU, one mask word and one 3-byte entry.
  struct Case {
    bool rsp;
    Bytes data;
    tAMP_DSCV_CHECK want;
    UINT8 words;
    size_t list_len;
  } cases[] = {
      {false, {0x9E, 0x02, 0x00, 0x00}, AMP_DSCV_OK, 1, 0},
      {false, {0x9E, 0x02, 0x01, 0x80, 0x05, 0x00}, AMP_DSCV_OK, 2, 0},
      {false, {0x9E, 0x02, 0x00}, AMP_DSCV_BAD_LEN, 0, 0},               // odd
      {false, {0x9E, 0x02}, AMP_DSCV_BAD_LEN, 0, 0},                     // no mask
      {false, {0x9D, 0x02, 0x00, 0x00}, AMP_DSCV_SMALL_MTU, 0, 0},       // 669
      {false, {0x9E, 0x02, 0x00, 0x80}, AMP_DSCV_BAD_MASK, 0, 0},        // last word says more
      {false, {0x9E, 0x02, 0x00, 0x00, 0x00, 0x00}, AMP_DSCV_BAD_MASK, 0, 0},  // data after the mask
      {true, {0x9E, 0x02, 0x00, 0x00, 0, 0, 1}, AMP_DSCV_OK, 1, 3},
      {true, {0x9E, 0x02, 0x00, 0x00, 0, 0, 1, 1, 1, 6}, AMP_DSCV_OK, 1, 6},
      {true, {0x9E, 0x02, 0x00, 0x80, 0x00, 0x00, 0, 0, 1}, AMP_DSCV_OK, 2, 3},
      {true, {0x9E, 0x02, 0x00, 0x00, 0, 0}, AMP_DSCV_BAD_LEN, 0, 0},  // 6 bytes
      {true, {0x00, 0x01, 0x00, 0x00, 0, 0, 1}, AMP_DSCV_SMALL_MTU, 0, 0},
      {true, {0x9E, 0x02, 0x00, 0x80, 0x00, 0x80, 0}, AMP_DSCV_BAD_MASK, 0, 0},  // mask runs off the end
  };
  for (const auto& c : cases) {
    tAMP_DISCOVER d{};
    auto got = c.rsp ? amp_sig_parse_discover_rsp(c.data, d) : amp_sig_parse_discover_req(c.data, d);
    EXPECT_EQ(got, c.want) << c.rsp << ::testing::PrintToString(c.data);
    if (got == AMP_DSCV_OK) {
      EXPECT_EQ(d.mtu, 670);
      EXPECT_EQ(d.mask_words, c.words);
      EXPECT_EQ(d.ctrlr_list.size(), c.list_len);
      // ext_feat is the first mask word as received, with bit 15 still in it: 01 80 gives 0x8001.
      // Later words are counted in mask_words but are not merged into it.
      EXPECT_EQ(d.ext_feat, UINT16(c.data[2] | (c.data[3] << 8)));
    }
  }
}

TEST(AmpSigParse, FixedSizeMessagesRefuseShortAndLongData) {
  // Each reader with data of its size, one byte less and one byte more.
  struct Case {
    const char* what;
    size_t size;
    // The lambdas capture nothing, so they convert to plain function pointers. Each hides its own
    // output type, which lets readers with different results share one table.
    bool (*parse)(std::span<const UINT8>);
  } cases[] = {
      {"command reject", 2, [](std::span<const UINT8> d) { UINT16 r; return amp_sig_parse_cmd_reject(d, r); }},
      {"get request", 1, [](std::span<const UINT8> d) { UINT8 id; return amp_sig_parse_ctrl_id(d, id); }},
      {"get info response", 18,
       [](std::span<const UINT8> d) { tAMP_GET_INFO_RSP r; return amp_sig_parse_get_info_rsp(d, r); }},
      {"disconnect request", 2,
       [](std::span<const UINT8> d) { tAMP_PHYS_LINK_MSG m; return amp_sig_parse_phys_link_req(d, m); }},
      {"physical link response", 3,
       [](std::span<const UINT8> d) { tAMP_PHYS_LINK_MSG m; return amp_sig_parse_phys_link_rsp(d, m); }},
  };
  for (const auto& c : cases) {
    // One buffer of size + 1 bytes serves all three checks as prefixes. The filler 0x5A is no
    // meaningful id or status, yet the exact size is accepted: these readers judge the length and
    // leave the values to their callers.
    Bytes d(c.size + 1, 0x5A);
    EXPECT_TRUE(c.parse(std::span<const UINT8>(d).first(c.size))) << c.what;
    // For a size of 0, size - 1 would wrap around to a huge count.
    if (c.size) {
      EXPECT_FALSE(c.parse(std::span<const UINT8>(d).first(c.size - 1))) << c.what;
    }
    EXPECT_FALSE(c.parse(d)) << c.what;
  }
}

TEST(AmpSigParse, FieldsComeOutAsWritten) {
  // Multi-byte fields are read low byte first: 44 33 22 11 becomes 0x11223344, and A0 02 becomes
  // 0x02A0.
  const Bytes info = {2, 0, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0xAA, 0, 0, 0, 0x01, 0x00, 0xA0, 0x02};
  tAMP_GET_INFO_RSP r{};
  ASSERT_TRUE(amp_sig_parse_get_info_rsp(info, r));
  EXPECT_EQ(r.ctrl_id, 2);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.total_bw, 0x11223344u);
  EXPECT_EQ(r.max_guar_bw, 0x55667788u);
  EXPECT_EQ(r.min_latency, 0xAAu);
  EXPECT_EQ(r.pal_cap, 1);
  EXPECT_EQ(r.max_assoc_len, 0x2A0);

  tAMP_ID_PAIR_ASSOC a{};
  const Bytes with_assoc = {3, 1, 0xA1, 0xA2};
  ASSERT_TRUE(amp_sig_parse_id_pair_assoc(with_assoc, a));
  EXPECT_EQ(a.first, 3);
  EXPECT_EQ(a.second, 1);
  EXPECT_EQ(Bytes(a.assoc.begin(), a.assoc.end()), Bytes({0xA1, 0xA2}));
  const Bytes ids_only = {3, 1};
  // The struct still holds the two assoc bytes of the previous parse, so the empty assoc below
  // shows that a successful parse replaces them.
  ASSERT_TRUE(amp_sig_parse_id_pair_assoc(ids_only, a));
  EXPECT_TRUE(a.assoc.empty());
  const Bytes short_ids = {3};
  EXPECT_FALSE(amp_sig_parse_id_pair_assoc(short_ids, a));

  tAMP_PHYS_LINK_MSG m{};
  const Bytes rsp = {2, 1, 3};
  ASSERT_TRUE(amp_sig_parse_phys_link_rsp(rsp, m));
  EXPECT_EQ(m.sender_id, 2);
  EXPECT_EQ(m.receiver_id, 1);
  EXPECT_EQ(m.status, 3);
}

TEST(AmpCtrlrList, EntriesCheckedAndCounted) {
  // A list with a broken structure, such as a wrong entry 0 or a repeated id, counts as 0 as a
  // whole. An AMP entry with a bad type or status is dropped alone and the last entry takes its
  // place: with status 7 in entry 1, entry 2, 1, 3 moves there and the count falls from 3 to 2.
  struct Case {
    const char* what;
    Bytes list;
    UINT8 want;
    Bytes kept;  // the usable entries after the check
  } cases[] = {
      {"BR/EDR only", {0, 0, 1}, 1, {0, 0, 1}},
      {"one AMP", {0, 0, 1, 1, 1, 6}, 2, {0, 0, 1, 1, 1, 6}},
      {"bad type dropped", {0, 0, 1, 1, 1, 6, 2, 9, 3}, 2, {0, 0, 1, 1, 1, 6}},
      {"bad status replaced by the last", {0, 0, 1, 1, 1, 7, 2, 1, 3}, 2, {0, 0, 1, 2, 1, 3}},
      {"too many", {0, 0, 1, 1, 1, 6, 2, 1, 5, 3, 2, 4}, 3, {0, 0, 1, 1, 1, 6, 2, 1, 5}},
      {"empty", {}, 0, {}},
      {"not whole entries", {0, 0, 1, 1}, 0, {}},
      {"entry 0 not BR/EDR", {1, 1, 6}, 0, {}},
      {"entry 0 with another status", {0, 0, 2, 1, 1, 6}, 0, {}},
      {"same id twice", {0, 0, 1, 1, 1, 6, 1, 1, 5}, 0, {}},
      {"AMP claiming id 0", {0, 0, 1, 0, 1, 6}, 0, {}},
  };
  for (auto& c : cases) {
    // The check rearranges the list in place, so it works on a copy.
    Bytes l = c.list;
    UINT8 n = amp_num_entries_in_ctrlr_list(l.data(), UINT16(l.size()));
    EXPECT_EQ(n, c.want) << c.what;
    if (n) {
      // Entries are 3 bytes each, so only the first 3 * n bytes count; what lies behind them after
      // a drop is not compared.
      EXPECT_EQ(Bytes(l.begin(), l.begin() + 3 * n), c.kept) << c.what;
    }
  }
  EXPECT_EQ(amp_num_entries_in_ctrlr_list(nullptr, 3), 0);
}

TEST_F(AmpSigPdu, BuiltMessagesReadBack) {
  local_amp();
  const UINT16 w[] = {0};
  Bytes m = take(amp_sig_build_discover(AMP_DISCOVER_RSP, 42, 670, 670, w, 1));
  tAMP_SIG_HDR h{};
  ASSERT_TRUE(amp_sig_read_hdr(m, h));
  EXPECT_EQ(h.code, AMP_DISCOVER_RSP);
  EXPECT_EQ(h.id, 42);
  tAMP_DISCOVER d{};
  ASSERT_EQ(amp_sig_parse_discover_rsp(h.data, d), AMP_DSCV_OK);
  // The check needs a writable list, hence the copy of the parsed entries. The expected 2 is the
  // BR/EDR entry plus the controller from local_amp().
  Bytes list(d.ctrlr_list.begin(), d.ctrlr_list.end());
  EXPECT_EQ(amp_num_entries_in_ctrlr_list(list.data(), UINT16(list.size())), 2);
}

}  // namespace

// The BNEP codec: packet headers of every type (read and built), the
// extension chain, each control message with its length checks, the
// filter sets a peer sends and the filters applied to own frames.
#include "stack/bnep/bnep_codec.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace kvl::bnep;
using Bytes = std::vector<uint8_t>;

// All three addresses have the low bit of byte 0 clear, so they are unicast. The filter test at
// the end depends on that when it sends to kLocal and expects multicast filters to have no say.
const Addr kPeer = {0x00, 0x1b, 0xdc, 0x01, 0x02, 0x03};
const Addr kLocal = {0x00, 0x1b, 0xdc, 0x0a, 0x0b, 0x0c};
const Addr kOther = {0x02, 0x00, 0x00, 0x00, 0x00, 0x09};

// A round trip: the type comes from the two omitted flags, the header is written with it and then
// parsed back. The lengths follow from 1 type byte, 2 protocol bytes and 6 for an address that is
// carried: 3 with none, 9 with one, 15 with both.
TEST(BnepCodec, HeaderTypeFollowsTheOmittedAddressesAndReadsBack) {
  struct Case {
    bool src_omitted, dst_omitted;
    uint8_t type;
    size_t len;
  };
  for (const Case& c : {Case{true, true, 2, 3}, Case{false, true, 3, 9}, Case{true, false, 4, 9},
                        Case{false, false, 0, 15}}) {
    SCOPED_TRACE(int(c.type));
    EXPECT_EQ(c.type, bnepu_hdr_type(c.src_omitted, c.dst_omitted));
    std::array<uint8_t, 32> buf{};
    kvl::ByteWriter w(buf);
    bnepu_write_hdr(w, c.type, false, kOther, kPeer, 0x0800);
    ASSERT_EQ(c.len, w.size());
    EXPECT_EQ(c.len, bnepu_hdr_len(c.type));
    // The span is now one byte longer than the header, so hdr_len can only match if it is derived
    // from the type and not from the size of the packet.
    w.u8(0x45);  // one payload byte
    tBNEP_FRAME_HDR h;
    ASSERT_EQ(tBNEP_HDR_RESULT::OK, bnep_parse_frame_hdr(std::span(buf.data(), w.size()), h));
    EXPECT_EQ(c.type, h.type);
    EXPECT_FALSE(h.ext);
    EXPECT_EQ(0x0800, h.protocol);
    EXPECT_EQ(c.len, h.hdr_len);
    // The table speaks of omitted addresses and the parser of present ones, hence the negation.
    // h.dst and h.src are compared only when their flag says the packet carried them.
    EXPECT_EQ(!c.dst_omitted, h.has_dst);
    EXPECT_EQ(!c.src_omitted, h.has_src);
    if (h.has_dst) {
      EXPECT_EQ(kOther, h.dst);
    }
    if (h.has_src) {
      EXPECT_EQ(kPeer, h.src);
    }
  }
}

TEST(BnepCodec, PacketsTooShortTooLongOrOfUnknownTypeAreRefused) {
  struct Case {
    Bytes pkt;
    tBNEP_HDR_RESULT want;
  };
  // Filled with 0x02 so that byte 0 names a valid type and size alone decides. The two packets
  // differ by one byte, which pins the limit as inclusive: BNEP_MTU_SIZE passes, one more does
  // not.
  Bytes too_long(BNEP_MTU_SIZE + 1, 0x02);
  Bytes max_len(BNEP_MTU_SIZE, 0x02);
  // The short rows stop one byte before the minimum: 1 of 2 for control, 2 of 3 for type 2, 8 of 9
  // for types 3 and 4. The top bit of byte 0 is the extension flag and not part of the type, so
  // 0x82 passes as type 2, while 0xff is still unknown without that bit.
  const Case cases[] = {
      {{}, tBNEP_HDR_RESULT::TOO_SHORT},
      {Bytes(14, 0x00), tBNEP_HDR_RESULT::TOO_SHORT},  // general: 15 bytes needed
      {Bytes(15, 0x00), tBNEP_HDR_RESULT::OK},
      {{0x01}, tBNEP_HDR_RESULT::TOO_SHORT},
      {{0x01, 0x07}, tBNEP_HDR_RESULT::OK},
      {{0x02, 0x08}, tBNEP_HDR_RESULT::TOO_SHORT},
      {{0x82, 0x08, 0x00}, tBNEP_HDR_RESULT::OK},
      {Bytes(8, 0x03), tBNEP_HDR_RESULT::TOO_SHORT},
      {Bytes(8, 0x04), tBNEP_HDR_RESULT::TOO_SHORT},
      {{0x05, 0, 0, 0}, tBNEP_HDR_RESULT::UNKNOWN_TYPE},
      {{0xff, 0, 0, 0}, tBNEP_HDR_RESULT::UNKNOWN_TYPE},
      {too_long, tBNEP_HDR_RESULT::TOO_LONG},
      {max_len, tBNEP_HDR_RESULT::OK},
  };
  for (const Case& c : cases) {
    // An empty packet has no byte 0 to print, so its size is tested before the index is used.
    SCOPED_TRACE(testing::PrintToString(c.pkt.size()) + " bytes, byte 0 " +
                 (c.pkt.empty() ? "-" : std::to_string(c.pkt[0])));
    tBNEP_FRAME_HDR h;
    EXPECT_EQ(c.want, bnep_parse_frame_hdr(c.pkt, h));
  }
}

TEST(BnepCodec, ExtensionChainLengthStopsAtTheLastAndRefusesOneThatDoesNotFit) {
  // An extension is a type byte, a length byte and that many bytes, so this one takes 2 + 3 = 5.
  // The top bit of the type byte is clear, which ends the chain, and 0xAA is payload.
  EXPECT_EQ(5u, bnep_ext_chain_len(Bytes{0x00, 0x03, 0x04, 0x00, 0x00, 0xAA}));
  // 0x80 announces another extension: 5 bytes for the first and 2 + 2 for the second give 9.
  EXPECT_EQ(9u, bnep_ext_chain_len(Bytes{0x80, 0x03, 0x04, 0x00, 0x00, 0x01, 0x02, 0xBB, 0xCC, 0xAA}));
  // 0 is the refusal value. It can't be confused with a real length, because the shortest chain
  // already has 2 bytes.
  EXPECT_EQ(0u, bnep_ext_chain_len(Bytes{0x80, 0x03, 0x04, 0x00, 0x00}));  // says another follows
  EXPECT_EQ(0u, bnep_ext_chain_len(Bytes{0x00, 0x05, 0x04}));              // length past the end
  EXPECT_EQ(0u, bnep_ext_chain_len(Bytes{0x00}));
}

TEST(BnepCodec, ControlMessagesParseWithTheirLengthChecks) {
  struct Case {
    const char* name;
    Bytes body;  // from the control type on (outside an extension)
    tBNEP_CTRL_RESULT want;
    // Bytes the reader must have taken, counted from the control type. The 0 in BAD_LENGTH rows is
    // a filler that is never compared.
    size_t consumed;
  };
  const Case cases[] = {
      {"not understood", {0x00, 0x07}, tBNEP_CTRL_RESULT::OK, 2},
      {"not understood short", {0x00}, tBNEP_CTRL_RESULT::BAD_LENGTH, 0},
      {"setup 16-bit", {0x01, 0x02, 0x11, 0x16, 0x11, 0x15}, tBNEP_CTRL_RESULT::OK, 6},
      {"setup 128-bit", [] {
         Bytes b{0x01, 16};
         // The type and size bytes, then two UUIDs of 16 bytes each: 34 in total, which is also
         // what must be consumed.
         b.resize(2 + 32, 0x5A);
         return b;
       }(), tBNEP_CTRL_RESULT::OK, 34},
      {"setup size 8 parses (answered 3 later)", [] {
         Bytes b{0x01, 8};
         // 2 + 2 * 8 = 18 bytes. The parser checks only that both UUIDs fit the size given.
         // Whether that size is one BNEP accepts is decided later, by bnep_read_setup_uuids.
         b.resize(18, 0);
         return b;
       }(), tBNEP_CTRL_RESULT::OK, 18},
      {"setup short", {0x01, 0x02, 0x11, 0x16, 0x11}, tBNEP_CTRL_RESULT::BAD_LENGTH, 0},
      {"setup no size", {0x01}, tBNEP_CTRL_RESULT::BAD_LENGTH, 0},
      {"setup response", {0x02, 0x00, 0x03}, tBNEP_CTRL_RESULT::OK, 3},
      {"setup response short", {0x02, 0x00}, tBNEP_CTRL_RESULT::BAD_LENGTH, 0},
      {"filter set empty", {0x03, 0x00, 0x00}, tBNEP_CTRL_RESULT::OK, 3},
      {"filter set", {0x03, 0x00, 0x04, 0x08, 0x00, 0x08, 0x06}, tBNEP_CTRL_RESULT::OK, 7},
      {"filter set list past end", {0x03, 0x00, 0x08, 0x08, 0x00, 0x08, 0x06}, tBNEP_CTRL_RESULT::BAD_LENGTH, 0},
      {"filter set no length", {0x03, 0x00}, tBNEP_CTRL_RESULT::BAD_LENGTH, 0},
      {"filter response", {0x04, 0x00, 0x00}, tBNEP_CTRL_RESULT::OK, 3},
      {"multicast set", {0x05, 0x00, 0x00}, tBNEP_CTRL_RESULT::OK, 3},
      {"multicast set past end", {0x05, 0x00, 0x0c, 0x01}, tBNEP_CTRL_RESULT::BAD_LENGTH, 0},
      {"multicast response", {0x06, 0x00, 0x02}, tBNEP_CTRL_RESULT::OK, 3},
      {"unknown type", {0x07, 0x01, 0x02}, tBNEP_CTRL_RESULT::UNKNOWN_TYPE, 1},
      {"empty", {}, tBNEP_CTRL_RESULT::BAD_LENGTH, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kvl::ByteReader r(c.body);
    tBNEP_CTRL_MSG m;
    EXPECT_EQ(c.want, bnep_parse_control(r, false, m));
    // After a bad length the reader's position has no defined meaning for the caller. After an
    // unknown type it has: outside an extension nothing tells how long such a message is, so only
    // its type byte is consumed.
    if (c.want != tBNEP_CTRL_RESULT::BAD_LENGTH) {
      EXPECT_EQ(c.consumed, r.pos());
    }
  }
}

TEST(BnepCodec, ControlExtensionReadsItsLengthAndSkipsAnUnknownType) {
  // After the extension type byte: length 3, unknown control type 0x09 with
  // 2 more bytes, then the payload.
  Bytes ext{0x03, 0x09, 0xAA, 0xBB, 0x45};
  // The reader starts at the length byte, because the flag passed as true makes bnep_parse_control
  // read a length before the control type.
  kvl::ByteReader r(ext);
  tBNEP_CTRL_MSG m;
  EXPECT_EQ(tBNEP_CTRL_RESULT::UNKNOWN_TYPE, bnep_parse_control(r, true, m));
  EXPECT_EQ(0x09, m.ctrl_type);
  // 1 length byte plus the 3 it covers. The length lets the parser step over a message it does not
  // know, and the payload byte 0x45 stays unread.
  EXPECT_EQ(4u, r.pos());

  Bytes fset{0x03, 0x03, 0x00, 0x00, 0x45};  // protocol filter set, empty list
  kvl::ByteReader r2(fset);
  EXPECT_EQ(tBNEP_CTRL_RESULT::OK, bnep_parse_control(r2, true, m));
  EXPECT_EQ(BNEP_FILTER_NET_TYPE_SET_MSG, m.ctrl_type);
  EXPECT_EQ(4u, r2.pos());

  // A message longer than its extension, or an extension past the packet.
  for (const Bytes& bad : {Bytes{}, Bytes{0x00, 0x03}, Bytes{0x05, 0x03, 0x00}, Bytes{0x02, 0x03, 0x00, 0x00, 0x45}}) {
    // In order: no length byte at all, a length of 0 that leaves no room for the control type, a
    // length of 5 with 2 bytes left, and a length of 2 that cuts a filter set before its 2-byte
    // list length is complete. The last must fail although the packet itself has enough bytes: the
    // extension is the bound, not the packet.
    kvl::ByteReader rb(bad);
    EXPECT_EQ(tBNEP_CTRL_RESULT::BAD_LENGTH, bnep_parse_control(rb, true, m));
  }
}

TEST(BnepCodec, BuiltControlMessagesHaveTheirWireBytes) {
  // One buffer serves all the builders in turn and is not cleared between them, so only the first
  // n bytes of it belong to the latest message.
  std::array<uint8_t, 80> out{};
  const Bytes nap{0x11, 0x16}, panu{0x11, 0x15};
  size_t n = bnep_build_conn_req(out, 2, nap, panu);
  EXPECT_EQ((Bytes{0x01, 0x01, 0x02, 0x11, 0x16, 0x11, 0x15}), Bytes(out.begin(), out.begin() + n));
  // The UUIDs given are 2 bytes long, which contradicts a size of 4. The builder answers 0 and not
  // a request that the peer would misread.
  EXPECT_EQ(0u, bnep_build_conn_req(out, 4, nap, panu));
  n = bnep_build_code_msg(out, BNEP_SETUP_CONNECTION_RESPONSE_MSG, 3);
  EXPECT_EQ((Bytes{0x01, 0x02, 0x00, 0x03}), Bytes(out.begin(), out.begin() + n));
  n = bnep_build_not_understood(out, 0x07);
  EXPECT_EQ((Bytes{0x01, 0x00, 0x07}), Bytes(out.begin(), out.begin() + n));
  tBNEP_PROT_FILTERS pf{};
  // count decides how many ranges go on the wire. Two ranges of 4 bytes make the list length
  // 0x0008 in the expected bytes.
  pf.count = 2;
  pf.start = {0x0800, 0x86DD};
  pf.end = {0x0806, 0x86DD};
  n = bnep_build_prot_filters(out, pf);
  EXPECT_EQ((Bytes{0x01, 0x03, 0x00, 0x08, 0x08, 0x00, 0x08, 0x06, 0x86, 0xDD, 0x86, 0xDD}),
            Bytes(out.begin(), out.begin() + n));
  tBNEP_MULTI_FILTERS mf{};
  mf.count = 1;
  mf.start[0] = {0x01, 0x00, 0x5e, 0, 0, 0};
  mf.end[0] = {0x01, 0x00, 0x5e, 0x7f, 0xff, 0xff};
  n = bnep_build_multi_filters(out, mf);
  // 4 bytes of packet type, control type and list length, then one range of two 6-byte addresses:
  // 4 + 12. ASSERT is used because the next line reads the first 10 bytes.
  ASSERT_EQ(16u, n);
  EXPECT_EQ((Bytes{0x01, 0x05, 0x00, 0x0c, 0x01, 0x00, 0x5e, 0, 0, 0}), Bytes(out.begin(), out.begin() + 10));
  // Six ranges are over the limit, and the builder refuses the set as a whole instead of sending
  // the first ones.
  pf.count = 6;
  EXPECT_EQ(0u, bnep_build_prot_filters(out, pf));
  // The message needs 4 bytes. With room for 3 the result is 0, not a message cut short.
  std::array<uint8_t, 3> tiny{};
  EXPECT_EQ(0u, bnep_build_code_msg(tiny, BNEP_FILTER_NET_TYPE_RESPONSE_MSG, 0));
}

TEST(BnepCodec, SetupRequestUuidsOfEverySizeReadBackAndOthersAreAnswered3) {
  const Bytes u128 = {0x00, 0x00, 0x11, 0x16, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb};
  Bytes u128b = u128;
  // Bytes 2 and 3 hold the short UUID inside the 128-bit form, so this turns 0x1116 into 0x1115
  // and leaves the base UUID around it alone.
  u128b[3] = 0x15;
  struct Case {
    const char* name;
    uint8_t size;
    Bytes dst, src;
    uint16_t code;
  };
  const Case cases[] = {
      {"16-bit", 2, {0x11, 0x16}, {0x11, 0x15}, 0},
      {"32-bit", 4, {0, 0, 0x11, 0x16}, {0, 0, 0x11, 0x15}, 0},
      {"128-bit", 16, u128, u128b, 0},
      {"size 8", 8, Bytes(8, 0), Bytes(8, 0), 3},
      {"size 0", 0, {}, {}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes pkt(64);
    size_t n = bnep_build_conn_req(pkt, c.size, c.dst, c.src);
    ASSERT_GT(n, 0u);
    // Skips the packet type byte, which the builder writes but bnep_parse_control does not expect.
    kvl::ByteReader r(std::span(pkt.data() + 1, n - 1));
    tBNEP_CTRL_MSG m;
    ASSERT_EQ(tBNEP_CTRL_RESULT::OK, bnep_parse_control(r, false, m));
    tSDP_UUID_VALUE local{}, remote{};
    // A marker no valid UUID can have. When the size is refused it must still be there, which
    // shows that the outputs are left untouched.
    local.len = 99;
    ASSERT_EQ(c.code, bnep_read_setup_uuids(m, local, remote));
    if (c.code != 0) {
      EXPECT_EQ(99, local.len);
      continue;
    }
    EXPECT_EQ(c.size, local.len);
    EXPECT_EQ(c.size, remote.len);
    // The request's destination is the receiver's own service, so dst is read into local and src
    // into remote. The three sizes must all reduce to the same 32-bit value.
    EXPECT_EQ(0x1116, bnep_get_uuid32(local));
    EXPECT_EQ(0x1115, bnep_get_uuid32(remote));
    // Written back, the request's bytes again.
    Bytes again(64);
    kvl::ByteWriter w(again);
    // Packet type, control type and UUID size are written by hand. The UUIDs follow with the
    // destination first, as in the request.
    w.u8(0x01).u8(0x01).u8(c.size);
    ASSERT_TRUE(bnep_write_uuid(w, local));
    ASSERT_TRUE(bnep_write_uuid(w, remote));
    EXPECT_EQ(Bytes(pkt.begin(), pkt.begin() + n), Bytes(again.begin(), again.begin() + w.size()));
  }
}

// A filter list from the peer, the response code it gets and the count
// of filters held afterwards.
struct FilterCase {
  const char* name;
  Bytes list;
  uint16_t code;
  // For a refused list this is the count the test stored before the call, because a refusal must
  // not disturb the filters in force.
  uint16_t count_after;
};

TEST(BnepCodec, PeerProtocolFilterListsAreCheckedBeforeTheyAreStored) {
  // A range is 4 bytes. 10 is no multiple of that and gives code 2, as does a reversed range; 24
  // bytes are well formed but hold 6 ranges, one too many, and give code 3.
  const FilterCase cases[] = {
      {"one range", {0x08, 0x00, 0x08, 0x06}, 0, 1},
      {"empty clears", {}, 0, 0},
      {"10 bytes", Bytes(10, 0x00), 2, 3},
      {"6 ranges", Bytes(24, 0x00), 3, 3},
      {"start above end", {0x08, 0x06, 0x08, 0x00}, 2, 3},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    tBNEP_PROT_FILTERS f{};
    // A nonzero start makes both outcomes visible: a refused list leaves 3, an accepted one
    // replaces the set, so one range gives 1 and not 4.
    f.count = 3;  // filters set before
    EXPECT_EQ(c.code, bnepu_process_peer_filter_list(c.list, f));
    EXPECT_EQ(c.count_after, f.count);
  }
}

TEST(BnepCodec, PeerMulticastFilterListsAreCheckedAndAllZeroExcludesEverything) {
  auto range = [](const Addr& s, const Addr& e) {
    Bytes b(s.begin(), s.end());
    b.insert(b.end(), e.begin(), e.end());
    return b;
  };
  const Addr lo = {0x01, 0x00, 0x5e, 0, 0, 0}, hi = {0x01, 0x00, 0x5e, 0x7f, 0xff, 0xff};
  Bytes five;
  for (int i = 0; i < 5; ++i) {
    Bytes r = range(lo, hi);
    five.insert(five.end(), r.begin(), r.end());
  }
  Bytes six = five;
  // A multicast range is 12 bytes, so this adds a sixth to the 60 bytes already there.
  six.insert(six.end(), five.begin(), five.begin() + 12);
  Bytes zero_second = range(lo, hi);
  Bytes z = range(Addr{}, Addr{});
  zero_second.insert(zero_second.end(), z.begin(), z.end());
  // An all-zero range turns the whole set into BNEP_NO_MULTICAST wherever it stands in the list,
  // so a valid range before it does not survive. Six ranges get code 3; a length that is no
  // multiple of 12 gets code 2.
  const FilterCase cases[] = {
      {"one range", range(lo, hi), 0, 1},
      {"five ranges (60 bytes)", five, 0, 5},
      {"six ranges (72 bytes)", six, 3, 2},
      {"13 bytes", Bytes(13, 0), 2, 2},
      {"start above end", range(hi, lo), 2, 2},
      {"all zero", z, 0, BNEP_NO_MULTICAST},
      {"all zero after one", zero_second, 0, BNEP_NO_MULTICAST},
      {"empty clears", {}, 0, 0},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    tBNEP_MULTI_FILTERS f{};
    f.count = 2;
    EXPECT_EQ(c.code, bnepu_process_peer_multicast_list(c.list, f));
    EXPECT_EQ(c.count_after, f.count);
  }
}

TEST(BnepCodec, PeerFiltersDecideWhichOwnFramesGo) {
  tBNEP_PROT_FILTERS pf{};
  // The peer's filters are loaded through the same function that handles its messages. The second
  // range starts and ends at 0x86DD and so admits that one protocol.
  ASSERT_EQ(0, bnepu_process_peer_filter_list(Bytes{0x08, 0x00, 0x08, 0x06, 0x86, 0xDD, 0x86, 0xDD}, pf));
  tBNEP_MULTI_FILTERS mf{};
  const Addr mlo = {0x01, 0x00, 0x5e, 0, 0, 0}, mhi = {0x01, 0x00, 0x5e, 0x7f, 0xff, 0xff};
  Bytes ml(mlo.begin(), mlo.end());
  ml.insert(ml.end(), mhi.begin(), mhi.end());
  ASSERT_EQ(0, bnepu_process_peer_multicast_list(ml, mf));
  tBNEP_MULTI_FILTERS none{};
  tBNEP_MULTI_FILTERS all_out{};
  ASSERT_EQ(0, bnepu_process_peer_multicast_list(Bytes(12, 0), all_out));

  // For protocol 0x8100 the payload starts with 2 tag bytes, here VLAN 5, followed by the inner
  // protocol. It is the inner one that the filters must judge.
  const Bytes tag_v6{0x00, 0x05, 0x86, 0xDD, 0x60};
  const Bytes tag_0842{0x00, 0x05, 0x08, 0x42, 0x00};
  // One extension of type 0 with a single byte of data, 3 bytes in all, stands before the tag.
  // Read without skipping it, the inner protocol would come from the wrong offset.
  const Bytes ext_then_tag{0x00, 0x01, 0x07, 0x00, 0x05, 0x86, 0xDD};
  const Addr v4_mcast = {0x01, 0x00, 0x5e, 0x00, 0x00, 0xfb};
  const Addr v6_mcast = {0x33, 0x33, 0x00, 0x00, 0x00, 0x01};
  struct Case {
    const char* name;
    // A reference, so none, mf and all_out must outlive the table.
    const tBNEP_MULTI_FILTERS& mf;
    Addr dst;
    uint16_t proto;
    bool ext;
    Bytes data;
    uint8_t want;
  };
  // 0 lets the frame go and 16 holds it back. A tag cut short is held back because its inner
  // protocol can't be read. The out-of-range multicast row uses 0x86DD, which the protocol filters
  // admit, so only the multicast filters can have stopped it.
  const Case cases[] = {
      {"IPv4", none, kPeer, 0x0800, false, {0x45}, 0},
      {"ARP", none, kPeer, 0x0806, false, {0x00}, 0},
      {"IPv6 outside", none, kPeer, 0x86DE, false, {0x60}, 16},
      {"802.1Q inner IPv6", none, kPeer, 0x8100, false, tag_v6, 0},
      {"802.1Q inner 0x0842", none, kPeer, 0x8100, false, tag_0842, 16},
      {"802.1Q after an extension", none, kPeer, 0x8100, true, ext_then_tag, 0},
      {"802.1Q tag cut short", none, kPeer, 0x8100, false, {0x00, 0x05, 0x86}, 16},
      {"multicast in range", mf, v4_mcast, 0x0800, false, {0x45}, 0},
      {"multicast out of range", mf, v6_mcast, 0x86DD, false, {0x60}, 16},
      {"unicast never by multicast filters", all_out, kLocal, 0x0800, false, {0x45}, 0},
      {"all multicast excluded", all_out, v4_mcast, 0x0800, false, {0x45}, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, bnep_is_packet_allowed(pf, c.mf, c.dst, c.proto, c.ext, c.data));
  }
  // Without protocol filters every protocol passes.
  EXPECT_EQ(0, bnep_is_packet_allowed(tBNEP_PROT_FILTERS{}, none, kPeer, 0x9000, false, Bytes{}));
}

}  // namespace

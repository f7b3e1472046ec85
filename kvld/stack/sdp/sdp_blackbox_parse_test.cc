// The records our server sends, read by an independent SDP parser used as
// a black box (the system's libbluetooth record parser): every record of
// a service search attribute answer, joined from its parts at a small
// MTU, parses whole with its handle, classes, protocol channel and name.
#include <gtest/gtest.h>

#include <bluetooth/bluetooth.h>
#include <bluetooth/sdp.h>
#include <bluetooth/sdp_lib.h>

#include <string>

#include "stack/sdp/testing/sdp_test_util.h"

using namespace sdp_test;

namespace {

class SdpBlackboxTest : public SdpFixture {};

TEST_F(SdpBlackboxTest, EveryRecordOfASearchAttributeAnswerParses) {
  for (int i = 0; i < 6; ++i) {
    UINT32 h = SDP_CreateRecord();
    UINT16 cls[2] = {0x1101, UINT16(0x1200 + i)};
    SDP_AddServiceClassIdList(h, 2, cls);
    tSDP_PROTO_ELEMENT p[2] = {{UUID_PROTOCOL_L2CAP, 0, {0, 0}}, {UUID_PROTOCOL_RFCOMM, 1, {UINT16(i + 1), 0}}};
    SDP_AddProtocolList(h, 2, p);
    SDP_AddProfileDescriptorList(h, 0x1101, 0x0102);
    // Names grow from 9 to 209 bytes, so records differ in size but each name still fits a
    // one-byte length.
    std::string name = "service " + std::to_string(i) + std::string(size_t(40 * i), 'x');
    SDP_AddAttribute(h, ATTR_ID_SERVICE_NAME, TEXT_STR_DESC_TYPE, UINT32(name.size()), reinterpret_cast<const UINT8*>(name.data()));
  }
  // A description over 255 bytes: a text with a two-byte length.
  UINT32 big = SDP_CreateRecord();
  UINT16 cls = 0x1101;
  SDP_AddServiceClassIdList(big, 1, &cls);
  const std::string desc(300, 'd');
  // With the 4-byte handle and the 3-byte class list the pad holds 307 bytes, so the text is
  // stored uncut.
  SDP_AddAttribute(big, ATTR_ID_SERVICE_DESCRIPTION, TEXT_STR_DESC_TYPE, 300, reinterpret_cast<const UINT8*>(desc.data()));
  block(false, 48);
  Bytes list, cont = {0};
  for (int part = 0; part < 200; ++part) {
    // The search names only UUID 0x1101, a class of every record above, and the attribute range
    // covers all ids from 0 to 0xFFFF.
    Bytes p = {0x35, 0x03, 0x19, 0x11, 0x01, 0xFF, 0xFF, 0x35, 0x05, 0x0A, 0x00, 0x00, 0xFF, 0xFF};
    p.insert(p.end(), cont.begin(), cont.end());
    auto rsp = feed_sdp(sdp_pdu(0x06, UINT16(part), p));
    ASSERT_EQ(1u, rsp.size());
    ASSERT_EQ(0x07, rsp[0][0]);
    // The PDU header takes bytes 0 to 4; the count of list bytes in this part follows in bytes 5
    // and 6.
    UINT16 n = UINT16((rsp[0][5] << 8) | rsp[0][6]);
    list.insert(list.end(), rsp[0].begin() + 7, rsp[0].begin() + 7 + n);
    // What follows the list bytes is the continuation state with its length byte. It goes back
    // unchanged in the next request; a single zero byte means the answer is complete.
    cont.assign(rsp[0].begin() + 7 + n, rsp[0].end());
    if (cont == Bytes{0}) break;
  }
  // Fails if the loop ran out of its 200 rounds before the last part came.
  ASSERT_EQ(Bytes{0}, cont);
  // The outer sequence, then each record's attribute list.
  uint8_t dtd = 0;
  int size = 0;
  int hdr = sdp_extract_seqtype(list.data(), int(list.size()), &dtd, &size);
  ASSERT_GT(hdr, 0);
  // The outer sequence must span the joined bytes exactly, with nothing missing or left over.
  ASSERT_EQ(list.size(), size_t(hdr + size));
  size_t at = size_t(hdr);
  int records = 0;
  while (at < list.size()) {
    int scanned = 0;
    sdp_record_t* rec = sdp_extract_pdu(list.data() + at, int(list.size() - at), &scanned);
    ASSERT_NE(nullptr, rec) << "record " << records;
    // Each round must consume bytes, or the loop would not end.
    ASSERT_GT(scanned, 0);
    // Records come in creation order, with handles counting up from 0x10000.
    EXPECT_EQ(0x10000u + unsigned(records), rec->handle);
    // The seventh record has only a class list and the long description, so the name and protocol
    // checks below do not apply.
    if (records == 6) {
      sdp_data_t* t = sdp_data_get(rec, SDP_ATTR_SVCDESC_PRIMARY);
      ASSERT_NE(nullptr, t);
      EXPECT_EQ(SDP_TEXT_STR16, t->dtd);
      EXPECT_EQ(desc, std::string(t->val.str));
      sdp_record_free(rec);
      at += size_t(scanned);
      ++records;
      continue;
    }
    sdp_data_t* d = sdp_data_get(rec, SDP_ATTR_SVCNAME_PRIMARY);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ("service " + std::to_string(records) + std::string(size_t(40 * records), 'x'),
              std::string(d->val.str));
    EXPECT_EQ(SDP_TEXT_STR8, d->dtd);
    sdp_list_t* protos = nullptr;
    ASSERT_EQ(0, sdp_get_access_protos(rec, &protos));
    EXPECT_EQ(records + 1, sdp_get_proto_port(protos, RFCOMM_UUID));
    // protos is a list of lists: the inner lists are freed first, then the outer one. Their
    // elements still belong to rec, hence no free function.
    sdp_list_foreach(protos, reinterpret_cast<sdp_list_func_t>(sdp_list_free), nullptr);
    sdp_list_free(protos, nullptr);
    sdp_list_t* classes = nullptr;
    ASSERT_EQ(0, sdp_get_service_classes(rec, &classes));
    EXPECT_EQ(2, sdp_list_len(classes));
    // Unlike the protocol elements, these UUIDs are copies the caller owns, so each is freed with
    // the list.
    sdp_list_free(classes, free);
    sdp_record_free(rec);
    at += size_t(scanned);
    ++records;
  }
  EXPECT_EQ(7, records);
}

}  // namespace

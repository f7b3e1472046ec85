// Fuzz target: arbitrary requests into the SDP server's parser on a
// database of a few records (long text, nested sequences, attribute
// 0xFFFF). Input: one byte of the peer's MTU (48 + byte), then PDUs.
#include "stack/sdp/sdp_fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sdp_fuzz::start();
  for (int i = 0; i < 6; ++i) {
    UINT32 h = SDP_CreateRecord();
    UINT16 cls[2] = {UINT16(0x1101 + i % 3), 0x1200};
    SDP_AddServiceClassIdList(h, 2, cls);
    tSDP_PROTO_ELEMENT p[2] = {{UUID_PROTOCOL_L2CAP, 1, {0x0003, 0}}, {UUID_PROTOCOL_RFCOMM, 1, {UINT16(i), 0}}};
    SDP_AddProtocolList(h, 2, p);
    UINT8 text[300];
    std::memset(text, 'a' + i, sizeof text);
    SDP_AddAttribute(h, 0x0100, TEXT_STR_DESC_TYPE, UINT32(20 + 50 * i), text);
    const UINT8 v[2] = {0x12, 0x34};
    SDP_AddAttribute(h, 0xFFFF, UINT_DESC_TYPE, 2, v);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  tSDP_CONN_BLOCK* c = sdp_fuzz::block(false, UINT16(48 + data[0]));
  sdp_fuzz::for_each_pdu(data, size, 1, [&](BT_HDR* p) { sdp_server_handle_client_req(c, p); });
  sdp_fuzz::finish();
  return 0;
}

// Fuzz target of what the A/V and HID host modules take from a peer or
// from the audio path: a peer's SBC codec element checked against our
// capability and narrowed to our preference, PCM converted to the
// encoder's rate, and the HID host protocol's events (input reports,
// control-channel answers, handshakes, unplugs and closes) for an open
// device, with every report also parsed as a boot report.
// Byte 0: bits 0-1 the device's sub-class (keyboard, mouse, both, none),
// bit 2 boot mode. Bytes 1-10: the peer's codec element. Byte 11: the
// PCM: bits 0-3 the source rate, bit 4 48 kHz out, bit 5 8-bit, bit 6
// mono. Then frames {kind, length, bytes}: kind bits 0-2 the event (HID
// interrupt data, control data, handshake with the length as result,
// unplug, close, a data-sent confirmation, PCM, a boot report for the
// parser alone), bits 3-6 the transaction the device is answering.
// Every read must stay within the element, the report and the PCM, each
// output within its room; after each input every buffer must be back.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bta/av/bta_av_api.h"
#include "bta/hh/bta_hh_int.h"
#include "platform/gki/gki.h"
#include "platform/testing/fuzz_packets.h"
#include "stack/btm/btm_int.h"
#include "stack/hid/hidh_int.h"
#include "stack/l2cap/l2c_int.h"

// The HID host module's call-outs: the reports are read through.
void bta_hh_co_open(UINT8, UINT8, UINT16, UINT8) {}
void bta_hh_co_data(UINT8, const UINT8* p_rpt, UINT16 len, UINT8, UINT8, UINT8, UINT8) {
  volatile UINT8 x = 0;
  for (UINT16 i = 0; i < len; ++i) x = x ^ p_rpt[i];
}
void bta_hh_co_close(UINT8, UINT8) {}

namespace {

constexpr UINT8 kSubClass[] = {0x40, 0x80, 0xC0, 0x00};
constexpr UINT32 kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
// Our capability (every SBC value, bitpool 2..53) and preference.
constexpr tA2D_SBC_PARAMS kCaps = {0xF0, 0x0F, 0xF0, 0x0C, 0x03, 53, 2};
constexpr tA2D_SBC_PARAMS kPref = {A2D_SBC_IE_SAMP_FREQ_44, A2D_SBC_IE_CH_MD_JOINT, A2D_SBC_IE_BLOCKS_16,
                                   A2D_SBC_IE_SUBBAND_8,    A2D_SBC_IE_ALLOC_MD_L,  53, 0};

void client(tBTA_HH_EVT event, tBTA_HH* p) {
  if (event != BTA_HH_GET_RPT_EVT || p->hs_data.rsp_data.p_rpt_data == nullptr) return;
  const BT_HDR* b = p->hs_data.rsp_data.p_rpt_data;
  const UINT8* d = reinterpret_cast<const UINT8*>(b + 1) + b->offset;
  volatile UINT8 x = 0;
  for (UINT16 i = 0; i < b->len; ++i) x = x ^ d[i];
}

bool start() {
  GKI_init();
  btm_init();
  btm_cb.trace_level = 0;
  l2c_init();
  l2cb.trace_level = 0;
  HID_HostInit();
  hh_cb.trace_level = 0;
  return true;
}

// The protocol's event through the module's callback, its message run at
// once (no stack task runs here to take it from the mailbox).
void deliver(UINT8 event, UINT32 data, BT_HDR* pdata) {
  if (BT_HDR* p = bta_hh_cback_msg(0, event, data, pdata))
    if (bta_hh_hdl_event(p)) GKI_freebuf(p);
}

// Each report, in a buffer of its exact size, parsed as a boot report.
void parse_boot(const uint8_t* d, size_t n) {
  std::vector<UINT8> exact(d, d + n);
  tBTA_HH_BOOT_RPT r{};
  BTA_HhParseBootRpt(&r, exact.empty() ? nullptr : exact.data(), UINT16(n));
}

void codec(const uint8_t* element) {
  // The element in a buffer of its exact size, so that a read past it shows.
  auto* e = static_cast<UINT8*>(std::malloc(BTA_AV_CODEC_INFO_LEN));
  std::memcpy(e, element, BTA_AV_CODEC_INFO_LEN);
  tA2D_SBC_PARAMS p;
  (void)A2D_ParsSbcInfo(&p, e, BTA_AV_CODEC_INFO_LEN, true);
  (void)bta_av_sbc_cfg_in_cap(e, &kCaps);
  if (bta_av_sbc_cfg_for_cap(e, nullptr, &kPref) == 0) (void)A2D_ParsSbcInfo(&p, e, BTA_AV_CODEC_INFO_LEN, false);
  std::free(e);
}

void pcm(const uint8_t* d, size_t n, UINT8 room_factor) {
  std::vector<UINT8> src(d, d + n);
  const UINT32 room = UINT32(n) * (1u + room_factor % 12u);
  std::vector<UINT8> dst(room);
  UINT32 used = 0;
  const int out = bta_av_sbc_up_sample(src.data(), dst.data(), UINT32(n), room, &used);
  if (out < 0 || UINT32(out) > room || used > n) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = start();
  (void)started;
  if (size < 12) return 0;
  codec(data + 1);
  const UINT8 fmt = data[11];
  bta_av_sbc_init_up_sample(kRates[(fmt & 0x0F) % 9], (fmt & 0x10) ? 48000 : 44100, (fmt & 0x20) ? 8 : 16,
                            (fmt & 0x40) ? 1 : 2);

  bta_hh_cb = tBTA_HH_CB{};
  bta_hh_cb.p_cback = client;
  for (UINT8 i = 0; i < BTA_HH_MAX_KNOWN; ++i) {
    bta_hh_cb.kdev[i].index = i;
    bta_hh_cb.kdev[i].hid_handle = BTA_HH_INVALID_HANDLE;
    bta_hh_cb.cb_index[i] = BTA_HH_IDX_INVALID;
  }
  tBTA_HH_DEV_CB& dev = bta_hh_cb.kdev[0];
  const BD_ADDR bda = {0x02, 0x4B, 0x56, 0x00, 0x01, 0x01};
  bdcpy(dev.addr, bda);
  bta_hh_cb.cb_index[0] = 0;
  for (size_t pos = 12; pos + 2 <= size;) {
    const UINT8 kind = data[pos];
    size_t n = data[pos + 1];
    pos += 2;
    if (n > size - pos) n = size - pos;
    const uint8_t* bytes = data + pos;
    pos += n;
    // The device open again for each frame (a close or an unplug ends it).
    dev.in_use = TRUE;
    dev.state = BTA_HH_CONN_ST;
    dev.hid_handle = 0;
    dev.sub_class = kSubClass[data[0] & 3];
    dev.mode = (data[0] & 4) ? BTA_HH_PROTO_BOOT_MODE : BTA_HH_PROTO_RPT_MODE;
    dev.app_id = 1;
    dev.w4_evt = UINT16((kind >> 3) & 0x0F);
    bta_hh_cb.cb_index[0] = 0;
    bta_hh_cb.cnt_num = 1;
    switch (kind & 7) {
      case 0:
      case 1:
      case 5: {
        static constexpr UINT8 kData[] = {HID_HDEV_EVT_INTR_DATA, HID_HDEV_EVT_CTRL_DATA, 0, 0, 0,
                                          HID_HDEV_EVT_CTRL_DATC};
        parse_boot(bytes, n);
        if (BT_HDR* p = kvl_fuzz::packet_buf(bytes, n)) deliver(kData[kind & 7], 0, p);
        break;
      }
      case 2:
        deliver(HID_HDEV_EVT_HANDSHAKE, UINT32(n), nullptr);
        break;
      case 3:
        deliver(HID_HDEV_EVT_VC_UNPLUG, 0, nullptr);
        deliver(HID_HDEV_EVT_CLOSE, UINT32(n), nullptr);
        break;
      case 4:
        deliver(HID_HDEV_EVT_CLOSE, UINT32(n), nullptr);
        break;
      case 6:
        pcm(bytes, n, kind >> 3);
        break;
      default:
        parse_boot(bytes, n);
        break;
    }
  }
  if (dev.dscp_info.dsc_list != nullptr) GKI_freebuf(dev.dscp_info.dsc_list);
  bta_hh_cb = tBTA_HH_CB{};
  kvl_fuzz::check_pools_returned();
  return 0;
}

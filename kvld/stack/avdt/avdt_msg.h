// AVDTP signalling messages: the stream configuration record, the
// configuration elements, the command and response parameters, the cut
// of a message into packets that fit the peer's MTU and the reassembly of
// received packets; and the media and reporting packets' headers. All
// wire bytes go through kvl::ByteReader/ByteWriter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/util/byte_stream.h"

// Signal identifiers.
inline constexpr uint8_t AVDT_SIG_DISCOVER = 1;
inline constexpr uint8_t AVDT_SIG_GETCAP = 2;
inline constexpr uint8_t AVDT_SIG_SETCONFIG = 3;
inline constexpr uint8_t AVDT_SIG_GETCONFIG = 4;
inline constexpr uint8_t AVDT_SIG_RECONFIG = 5;
inline constexpr uint8_t AVDT_SIG_OPEN = 6;
inline constexpr uint8_t AVDT_SIG_START = 7;
inline constexpr uint8_t AVDT_SIG_CLOSE = 8;
inline constexpr uint8_t AVDT_SIG_SUSPEND = 9;
inline constexpr uint8_t AVDT_SIG_ABORT = 10;
inline constexpr uint8_t AVDT_SIG_SECURITY = 11;
inline constexpr uint8_t AVDT_SIG_GET_ALLCAP = 12;
inline constexpr uint8_t AVDT_SIG_DELAY_RPT = 13;
inline constexpr uint8_t AVDT_SIG_MAX = 13;

// Service categories.
inline constexpr uint8_t AVDT_CAT_TRANS = 1;
inline constexpr uint8_t AVDT_CAT_REPORT = 2;
inline constexpr uint8_t AVDT_CAT_RECOV = 3;
inline constexpr uint8_t AVDT_CAT_PROTECT = 4;
inline constexpr uint8_t AVDT_CAT_HDRCMP = 5;
inline constexpr uint8_t AVDT_CAT_MUX = 6;
inline constexpr uint8_t AVDT_CAT_CODEC = 7;
inline constexpr uint8_t AVDT_CAT_DELAY_RPT = 8;
inline constexpr uint8_t AVDT_CAT_MAX_CUR = 8;

inline constexpr uint16_t AVDT_PSC_TRANS = 1 << 1;
inline constexpr uint16_t AVDT_PSC_REPORT = 1 << 2;
inline constexpr uint16_t AVDT_PSC_RECOV = 1 << 3;
inline constexpr uint16_t AVDT_PSC_HDRCMP = 1 << 5;
inline constexpr uint16_t AVDT_PSC_MUX = 1 << 6;
inline constexpr uint16_t AVDT_PSC_DELAY_RPT = 1 << 8;

// Error codes.
inline constexpr uint8_t AVDT_ERR_BAD_STATE_CLOSED = 7;  // signalling channel closed
inline constexpr uint8_t AVDT_ERR_TIMEOUT = 8;           // no response in time
inline constexpr uint8_t AVDT_ERR_LENGTH = 0x11;
inline constexpr uint8_t AVDT_ERR_SEID = 0x12;
inline constexpr uint8_t AVDT_ERR_IN_USE = 0x13;
inline constexpr uint8_t AVDT_ERR_NOT_IN_USE = 0x14;
inline constexpr uint8_t AVDT_ERR_CATEGORY = 0x17;
inline constexpr uint8_t AVDT_ERR_PAYLOAD = 0x18;
inline constexpr uint8_t AVDT_ERR_NSC = 0x19;
inline constexpr uint8_t AVDT_ERR_INVALID_CAP = 0x1A;
inline constexpr uint8_t AVDT_ERR_RECOV_TYPE = 0x22;
inline constexpr uint8_t AVDT_ERR_MEDIA_TRANS = 0x23;
inline constexpr uint8_t AVDT_ERR_RECOV_FMT = 0x25;
inline constexpr uint8_t AVDT_ERR_ROHC_FMT = 0x26;
inline constexpr uint8_t AVDT_ERR_CP_FMT = 0x27;
inline constexpr uint8_t AVDT_ERR_MUX_FMT = 0x28;
inline constexpr uint8_t AVDT_ERR_UNSUP_CFG = 0x29;
inline constexpr uint8_t AVDT_ERR_BAD_STATE = 0x31;
inline constexpr uint8_t AVDT_ERR_INVALID_IE = 0x80;  // short codec, non-empty delay element

// Packet and message types of the first byte.
inline constexpr uint8_t AVDT_PKT_TYPE_SINGLE = 0;
inline constexpr uint8_t AVDT_PKT_TYPE_START = 1;
inline constexpr uint8_t AVDT_PKT_TYPE_CONT = 2;
inline constexpr uint8_t AVDT_PKT_TYPE_END = 3;
inline constexpr uint8_t AVDT_MSG_TYPE_CMD = 0;
inline constexpr uint8_t AVDT_MSG_TYPE_GRJ = 1;
inline constexpr uint8_t AVDT_MSG_TYPE_RSP = 2;
inline constexpr uint8_t AVDT_MSG_TYPE_REJ = 3;
inline constexpr std::array<uint8_t, 4> avdt_msg_pkt_type_len = {2, 3, 1, 1};

// A codec element is kept whole, up to the 255 content bytes its length
// byte can declare, so a configuration echoed back (get configuration,
// reconfigure) carries every byte it declares.
inline constexpr size_t AVDT_CODEC_SIZE = 256;
inline constexpr size_t AVDT_PROTECT_SIZE = 90;
// The largest reassembled message (what a pool-2 buffer holds).
inline constexpr size_t AVDT_MSG_MAX = 640;

struct tAVDT_STREAM_CFG {
  std::array<uint8_t, AVDT_CODEC_SIZE> codec_info{};     // [losc][content]
  std::array<uint8_t, AVDT_PROTECT_SIZE> protect_info{}; // (length, data) pairs
  uint8_t num_codec = 0;
  uint8_t num_protect = 0;
  uint16_t psc_mask = 0;
  uint8_t recov_type = 0;
  uint8_t recov_mwin = 0;
  uint8_t recov_mnmp = 0;
  uint8_t hdrcmp_mask = 0;
  uint8_t mux_mask = 0;  // 0x80 when fragmentation is allowed
  uint8_t mux_tsid_media = 0;
  uint8_t mux_tcid_media = 0;
  uint8_t mux_tsid_report = 0;
  uint8_t mux_tcid_report = 0;
  uint8_t mux_tsid_recov = 0;
  uint8_t mux_tcid_recov = 0;
};

struct tAVDT_SEP_ENTRY {
  uint8_t in_use = 0;
  uint8_t seid = 0;
  uint8_t media_type = 0;
  uint8_t tsep = 0;  // 0 source, 1 sink
};

struct tAVDT_SIG_HDR {
  uint8_t err_code = 0;
  uint8_t err_param = 0;
  uint8_t label = 0;
  uint8_t seid = 0;
  uint8_t sig_id = 0;
  uint8_t ccb_idx = 0;
};

inline constexpr size_t AVDT_NUM_SEPS = 3;

struct tAVDT_SIG_MSG {
  tAVDT_SIG_HDR hdr;
  // START, SUSPEND.
  std::array<uint8_t, AVDT_NUM_SEPS> seid_list{};
  uint8_t num_seps = 0;
  // DISCOVER: the caller's array; on receipt num_seps is its capacity.
  tAVDT_SEP_ENTRY* p_sep_info = nullptr;
  // GET_(ALL_)CAPABILITIES, GET_CONFIGURATION, SET_CONFIGURATION, RECONFIGURE.
  tAVDT_STREAM_CFG* p_cfg = nullptr;
  uint8_t int_seid = 0;
  // SECURITY_CONTROL: points into the received bytes.
  const uint8_t* p_data = nullptr;
  uint16_t data_len = 0;
  // DELAYREPORT.
  uint16_t delay = 0;
  // Stream opened: the media channel's peer MTU and L2CAP channel id.
  uint16_t open_peer_mtu = 0;
  uint16_t open_lcid = 0;
};

// Tells whether a SEID names an allocated local stream.
using tAVDT_SEID_CHECK = std::function<bool(uint8_t seid)>;

void avdt_msg_bld_cfg(kvl::ByteWriter& w, const tAVDT_STREAM_CFG& cfg);
uint8_t avdt_msg_prs_cfg(tAVDT_STREAM_CFG* cfg, const uint8_t* data, size_t len,
                         uint8_t* cat_out, uint8_t sig);

// Parameters of a command, response or reject; the parsers return 0 or
// an AVDTP error code and set err_param where a reject names one.
void avdt_msg_bld_cmd(kvl::ByteWriter& w, uint8_t sig, const tAVDT_SIG_MSG& msg);
void avdt_msg_bld_rsp(kvl::ByteWriter& w, uint8_t sig, const tAVDT_SIG_MSG& msg);
void avdt_msg_bld_rej(kvl::ByteWriter& w, uint8_t sig, const tAVDT_SIG_MSG& msg);
uint8_t avdt_msg_prs_cmd(uint8_t sig, tAVDT_SIG_MSG* msg, const uint8_t* p, size_t len,
                         const tAVDT_SEID_CHECK& known);
uint8_t avdt_msg_prs_rsp(uint8_t sig, tAVDT_SIG_MSG* msg, const uint8_t* p, size_t len);
void avdt_msg_prs_rej(uint8_t sig, tAVDT_SIG_MSG* msg, const uint8_t* p, size_t len);

// The next packet of a message of total parameter bytes of which sent
// have gone, on a channel whose peer MTU is mtu: its header bytes and how
// many parameter bytes it carries.
struct tAVDT_PKT_CUT {
  std::array<uint8_t, 3> hdr{};
  uint8_t hdr_len = 0;
  size_t n = 0;
  bool last = false;
};
tAVDT_PKT_CUT avdt_msg_cut(uint8_t label, uint8_t msg_type, uint8_t sig, size_t total, size_t sent,
                           uint16_t mtu);

// One whole message cut into the packets that go on a channel whose peer
// MTU is mtu: a single packet when params + 2 fit, else start, continue
// and end packets.
std::vector<std::vector<uint8_t>> avdt_msg_fragment(uint8_t label, uint8_t msg_type,
                                                    uint8_t sig,
                                                    std::span<const uint8_t> params,
                                                    uint16_t mtu);

// Reassembly of one signalling channel. add() returns a complete message
// in single-packet form ([header][signal id][parameters]), or nothing.
class tAVDT_ASMBL {
 public:
  std::optional<std::vector<uint8_t>> add(std::span<const uint8_t> pkt);
  void clear() { msg_.reset(); }
  bool in_progress() const { return msg_.has_value(); }

 private:
  std::optional<std::vector<uint8_t>> msg_;
};

// The received message, decoded: a complete message from tAVDT_ASMBL.
struct tAVDT_MSG_VIEW {
  uint8_t label = 0;
  uint8_t msg_type = 0;
  uint8_t sig = 0;
  std::span<const uint8_t> params;
};
std::optional<tAVDT_MSG_VIEW> avdt_msg_view(std::span<const uint8_t> msg);

// Media packets: the 12-byte RTP header put in front of a payload, and
// the payload found in a received packet.
void avdt_bld_rtp_hdr(kvl::ByteWriter& w, uint8_t m_pt, uint16_t seq, uint32_t time_stamp,
                      uint32_t ssrc);
struct tAVDT_MEDIA_PKT {
  size_t payload_off = 0;
  size_t payload_len = 0;
  uint8_t m_pt = 0;
  uint16_t seq = 0;
  uint32_t time_stamp = 0;
  uint32_t ssrc = 0;
};
bool avdt_prs_rtp(std::span<const uint8_t> pkt, tAVDT_MEDIA_PKT* out);

// Reports. The record is filled only from bytes the packet holds.
struct tAVDT_REPORT_DATA {
  uint8_t type = 0;
  // 200
  uint32_t ntp_sec = 0, ntp_frac = 0, rtp_time = 0, pkt_count = 0, octet_count = 0;
  // 201
  uint8_t frag_lost = 0;
  uint32_t packet_lost = 0, seq_num_rcvd = 0, jitter = 0, lsr = 0, dlsr = 0;
  // 202: CNAME text, not terminated
  const uint8_t* cname = nullptr;
  uint8_t cname_len = 0;
};
// Reads the reports of one reporting packet, calling cback for each
// complete one; returns the number of reports passed on. A report whose
// fields run past the packet ends reading.
size_t avdt_prs_reports(std::span<const uint8_t> pkt,
                        const std::function<void(const tAVDT_REPORT_DATA&)>& cback);

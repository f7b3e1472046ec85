// SDP and GAP commands of kvl_stack_peer: records in the local database,
// service searches (search then attributes, or search attribute) of a
// peer with what they found, cancel, the Device ID record and its
// discovery; GAP connections as server or client and a byte stream over
// them. It reports:
//   EVT sdp_done <status> <records> scn=<channels,...> names=<lengths,...> sum=<FNV-1a of the names>
// A record's service name byte i is 'a' + (i + channel) mod 26.
//   EVT sdp_di_done <status> <records> <vendor> <product> <version>
//   EVT gap <handle> <event, 0x01xx>
//   EVT gap_data <handle> <bytes so far> <FNV-1a of the stream so far, 8 hex digits>
#include <cstdio>
#include <string>

#include "peer_commands.h"
#include "stack/btu/btu.h"
#include "stack/gap/gap_api.h"
#include "stack/sdp/sdp_int.h"

namespace kvl_peer {
namespace {

// One block serves both kinds of discovery, the cancel command and the summary, so starting a new
// search overwrites the results of the one before. The alignment is needed because the bytes are
// used as a tSDP_DISC_DATABASE.
alignas(8) UINT8 g_db_mem[8000];
tSDP_DISC_DATABASE* db() { return reinterpret_cast<tSDP_DISC_DATABASE*>(g_db_mem); }
// The UUID of the last sdp_search, kept because the completion callback gets nothing but a status
// and the summary needs the UUID to find the records again.
UINT16 g_uuid = 0;
// Tells the summary which of the two reports to write; both discovery commands set it before they
// start.
bool g_di = false;

// Pads to at least four digits, so 1 becomes 0x0001; a full 32-bit value needs 11 of the 12 bytes,
// with the terminator.
std::string hex(unsigned v) {
  char b[12];
  std::snprintf(b, sizeof b, "0x%04x", v);
  return b;
}
// The result is false in every case, so a command can store its message and leave with a single
// return.
bool fail(std::string* reply, const std::string& why) {
  *reply = why;
  return false;
}
// The limit is inclusive: with max 30, "30" passes and "31" is answered with "bad number 31". The
// index is checked first, so a missing argument is never read.
bool num(const Args& a, size_t i, unsigned long max, unsigned long* out, std::string* reply) {
  if (i >= a.size()) return fail(reply, "missing number");
  if (!parse_uint(a[i], out) || *out > max) return fail(reply, "bad number " + a[i]);
  return true;
}

// The summary waits for a message of its own: SDP calls back from inside
// the end of its connection.
void on_summary_msg(BT_HDR* p_msg) {
  // on_done stored the status in this header field; it has to be read before the buffer is freed.
  UINT16 status = p_msg->layer_specific;
  GKI_freebuf(p_msg);
  if (g_di) {
    // Zeroed so that the fields have defined values to print even if no record could be read.
    tSDP_DEVICE_ID_READ di{};
    UINT8 n = SDP_GetNumDiRecords(db());
    UINT16 r = SDP_GetDiRecord(1, &di, db());
    emit("sdp_di_done " + hex(status) + " " + std::to_string(n) + " " + hex(r == 0 ? di.rec.vendor : 0) + " " +
         hex(di.rec.product) + " " + hex(di.rec.version));
    return;
  }
  int recs = 0;
  std::string scn, names;
  // The FNV-1a starting value. It is also what a search without any name reports: sum=811c9dc5.
  UINT32 name_sum = 2166136261u;
  // A null previous record starts at the head of the database; passing the last hit continues
  // behind it.
  for (tSDP_DISC_REC* r = SDP_FindServiceInDb(db(), g_uuid, nullptr); r; r = SDP_FindServiceInDb(db(), g_uuid, r)) {
    ++recs;
    tSDP_PROTO_ELEMENT e{};
    // The channel is the first parameter of the RFCOMM element. A record without one still counts
    // in recs but adds nothing to scn, so that list can be shorter than the record count.
    if (SDP_FindProtocolListElemInRec(r, UUID_PROTOCOL_RFCOMM, &e) && e.param_count)
      scn += (scn.empty() ? "" : ",") + std::to_string(e.params[0]);
    tSDP_DISC_ATTRIBUTE* a = SDP_FindAttributeInRec(r, ATTR_ID_SERVICE_NAME);
    if (a) {
      UINT16 len = SDP_DISC_ATTR_LEN(a->attr_len_type);
      names += (names.empty() ? "" : ",") + std::to_string(len);
      // The sum runs on across records without a separator: "ab" then "c" gives the same value as
      // a single "abc". The lengths in names= tell such cases apart.
      for (UINT16 i = 0; i < len; ++i) name_sum = (name_sum ^ sdp_disc_attr_bytes(a)[i]) * 16777619u;
    }
  }
  char sum[12];
  std::snprintf(sum, sizeof sum, "%08x", name_sum);
  emit("sdp_done " + hex(status) + " " + std::to_string(recs) + " scn=" + scn + " names=" + names + " sum=" + sum);
}

// Called by SDP when a search or a Device ID discovery ends. It reads no results here but posts a
// bare header carrying the status to the stack task, where on_summary_msg does the work. If no
// buffer is to be had, no summary line appears.
void on_done(UINT16 status) {
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(BT_HDR_SIZE));
  if (p == nullptr) return;
  p->event = kSdpSummaryMsg;
  p->len = p->offset = 0;
  p->layer_specific = status;
  GKI_send_msg(BTU_TASK, BTU_HCI_RCV_MBOX, p);
}

// Ties the message posted by on_done to its handler; without this the summary would have no
// receiver.
void start() { on_peer_msg(kSdpSummaryMsg, on_summary_msg); }

bool cmd_add_record(const Args& a, std::string* reply) {
  unsigned long uuid = 0, scn = 0, name_len = 0;
  unsigned long psm = 0;
  if (!num(a, 0, 0xFFFF, &uuid, reply) || !num(a, 1, 30, &scn, reply) || !num(a, 2, 300, &name_len, reply) ||
      (a.size() > 3 && !num(a, 3, 0xFFFF, &psm, reply)))
    return false;
  UINT32 h = SDP_CreateRecord();
  if (h == 0) return fail(reply, "database full");
  UINT16 cls = UINT16(uuid);
  // The protocol list runs from the lower layer up: L2CAP without a parameter, then RFCOMM with
  // the channel as its single one.
  tSDP_PROTO_ELEMENT p[2] = {{UUID_PROTOCOL_L2CAP, 0, {0, 0}}, {UUID_PROTOCOL_RFCOMM, 1, {UINT16(scn), 0}}};
  std::string name(name_len, ' ');
  // With channel 3 and length 4 the name is "defg". Channel 30 starts at 'e', as 30 mod 26 is 4,
  // so the sum also shows whether a name came from the expected channel.
  for (unsigned long i = 0; i < name_len; ++i) name[i] = char('a' + (i + scn) % 26);
  UINT16 browse = UUID_SERVCLASS_PUBLIC_BROWSE_GROUP;
  if (!SDP_AddServiceClassIdList(h, 1, &cls) || !SDP_AddProtocolList(h, 2, p) ||
      !SDP_AddUuidSequence(h, ATTR_ID_BROWSE_GROUP_LIST, 1, &browse) ||
      !SDP_AddAttribute(h, ATTR_ID_SERVICE_NAME, TEXT_STR_DESC_TYPE, UINT32(name_len),
                        reinterpret_cast<const UINT8*>(name.data())))
    return fail(reply, "record refused");
  // An L2CAP PSM attribute (0x0200) as given, valid or not.
  const UINT8 psm_be[2] = {UINT8(psm >> 8), UINT8(psm)};
  // SDP carries integers with the high byte first, so 0x1001 is stored as 10 01. The attribute is
  // left out when no fourth argument was given, which is different from giving 0.
  if (a.size() > 3 && !SDP_AddAttribute(h, 0x0200, UINT_DESC_TYPE, 2, psm_be)) return fail(reply, "record refused");
  char b[16];
  // The handle is returned in hex, and sdp_del_record takes it back in that form.
  std::snprintf(b, sizeof b, "0x%x", unsigned(h));
  *reply = b;
  return true;
}

bool cmd_search(const Args& a, std::string* reply) {
  unsigned char bd[6];
  unsigned long uuid = 0;
  if (a.size() < 2 || !parse_bd_addr(a[0], bd)) return fail(reply, "bad address");
  if (!num(a, 1, 0xFFFF, &uuid, reply)) return false;
  // The word "attr" picks the combined request; without it the stack searches first and fetches
  // the attributes in a second step.
  bool attr = a.size() > 2 && a[2] == "attr";
  tSDP_UUID_VALUE u{};
  u.len = 2;
  u.uu.uuid16 = UINT16(uuid);
  // Both globals are set before the request starts, because the summary reads them once the search
  // has ended.
  g_uuid = UINT16(uuid);
  g_di = false;
  // The database is prepared anew for every search, with the one UUID as its filter and no
  // attribute filter.
  if (!SDP_InitDiscoveryDb(db(), sizeof g_db_mem, 1, &u, 0, nullptr)) return fail(reply, "database");
  BOOLEAN ok = attr ? SDP_ServiceSearchAttributeRequest(bd, db(), on_done) : SDP_ServiceSearchRequest(bd, db(), on_done);
  return ok ? true : fail(reply, "not started");
}

// The MTU this side's SDP asks for on its channels (256 by default) and
// the attribute byte count its client asks for with it.
bool cmd_mtu(const Args& a, std::string* reply) {
  unsigned long mtu = 0;
  if (!num(a, 0, SDP_MTU_SIZE, &mtu, reply)) return false;
  // Together with the check above this keeps the value between L2CAP_MIN_MTU and SDP_MTU_SIZE,
  // both included.
  if (mtu < L2CAP_MIN_MTU) return fail(reply, "below 48");
  // Written straight into the SDP control block, so it stays in force for later commands until
  // sdp_mtu is used again.
  sdp_cb.l2cap_my_cfg.mtu = UINT16(mtu);
  *reply = std::to_string(sdp_set_max_attr_list_size(0xFFFF));
  return true;
}

bool cmd_cancel(const Args&, std::string* reply) {
  return SDP_CancelServiceSearch(db()) ? true : fail(reply, "no search");
}

bool cmd_di_set(const Args& a, std::string* reply) {
  unsigned long vendor = 0, product = 0;
  if (!num(a, 0, 0xFFFF, &vendor, reply) || !num(a, 1, 0xFFFF, &product, reply)) return false;
  // Zeroed first, so fields that are not set below are empty rather than random.
  tSDP_DEVICE_ID_INFO info{};
  info.vendor = UINT16(vendor);
  info.product = UINT16(product);
  info.version = 0x0100;
  info.vendor_id_source = DI_VENDOR_ID_SOURCE_BTSIG;
  info.primary_record = TRUE;
  std::snprintf(info.service_description, sizeof info.service_description, "kvl handset");
  UINT32 h = 0;
  UINT16 s = SDP_SetLocalDiRecord(&info, &h);
  if (s != 0) return fail(reply, "status " + std::to_string(s));
  if (!VKT_ExtCreateRecord()) return fail(reply, "vendor extension");
  VKT_ExtAddPinCode();  // published only when a public value is set
  return true;
}

bool cmd_di_discover(const Args& a, std::string* reply) {
  unsigned char bd[6];
  if (a.empty() || !parse_bd_addr(a[0], bd)) return fail(reply, "bad address");
  // Makes the summary read a Device ID record and not look for g_uuid, which this command leaves
  // alone.
  g_di = true;
  // The raw memory size is handed over with the database, so there is no SDP_InitDiscoveryDb call
  // here as in cmd_search.
  UINT16 s = SDP_DiDiscover(bd, db(), sizeof g_db_mem, on_done);
  return s == 0 ? true : fail(reply, "status " + std::to_string(s));
}

// ---- GAP ----
UINT32 g_rx_bytes[GAP_MAX_CONNECTIONS] = {};
// The running FNV-1a value of each connection, indexed by GAP handle like the byte count above;
// both start afresh when the connection opens.
UINT32 g_rx_sum[GAP_MAX_CONNECTIONS] = {};

void on_gap(UINT16 handle, UINT16 event) {
  emit("gap " + std::to_string(handle) + " " + hex(event));
  // The handle indexes the arrays, so it is compared with their size both here and before the data
  // path below.
  if (event == GAP_EVT_CONN_OPENED && handle < GAP_MAX_CONNECTIONS) {
    g_rx_bytes[handle] = 0;
    g_rx_sum[handle] = 2166136261u;
  }
  if (event != GAP_EVT_CONN_DATA_AVAIL || handle >= GAP_MAX_CONNECTIONS) return;
  UINT8 buf[512];
  UINT16 n = 0;
  // Reads until GAP has nothing more, so one data event can cover several 512-byte reads and still
  // yields a single gap_data line.
  while (GAP_ConnReadData(handle, buf, sizeof buf, &n) == GAP_SUCCESS && n > 0) {
    // The value carries over from read to read and from event to event, so it depends on the bytes
    // alone and not on how they were cut into packets.
    for (UINT16 i = 0; i < n; ++i) g_rx_sum[handle] = (g_rx_sum[handle] ^ buf[i]) * 16777619u;
    g_rx_bytes[handle] += n;
  }
  char b[12];
  std::snprintf(b, sizeof b, "%08x", g_rx_sum[handle]);
  emit("gap_data " + std::to_string(handle) + " " + std::to_string(g_rx_bytes[handle]) + " " + b);
}

bool cmd_gap_open(const Args& a, std::string* reply) {
  unsigned long psm = 0;
  if (a.size() < 2 || (a[0] != "server" && a[0] != "client")) return fail(reply, "server|client <psm> [bd_addr]");
  if (!num(a, 1, 0xFFFF, &psm, reply)) return false;
  // This all-0xFF address is what GAP_ConnOpen receives when the command names no peer.
  unsigned char bd[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  if (a.size() > 2 && !parse_bd_addr(a[2], bd)) return fail(reply, "bad address");
  // No security: the service's link is not paired for it.
  BTM_SetSecurityLevel(TRUE, "peer gap", 60, 0, UINT16(psm), 0, 0);
  // The same service id, 60, is registered for both directions and used again in GAP_ConnOpen, so
  // server and client alike find a level of 0 for this PSM.
  BTM_SetSecurityLevel(FALSE, "peer gap", 60, 0, UINT16(psm), 0, 0);
  tL2CAP_CHNL_CFG cfg{};
  // The rest of the configuration stays zero, so the MTU is the one option marked as present.
  cfg.mtu_present = TRUE;
  cfg.mtu = L2CAP_MTU_SIZE;
  UINT16 h = GAP_ConnOpen("peer gap", 60, a[0] == "server", bd, UINT16(psm), &cfg, 0, 0, on_gap);
  if (h == GAP_INVALID_HANDLE) return fail(reply, "refused");
  *reply = std::to_string(h);
  return true;
}

bool cmd_gap_write(const Args& a, std::string* reply) {
  unsigned long h = 0, n = 0;
  if (!num(a, 0, GAP_MAX_CONNECTIONS - 1, &h, reply) || !num(a, 1, 60000, &n, reply)) return false;
  std::string data(n, '\0');
  // i * 7 alone would repeat every 256 bytes; adding i >> 8 shifts each block. Byte 0 is 0 while
  // byte 256 is (1792 + 1) mod 256 = 1, so a lost or swapped block of 256 changes the receiver's
  // sum.
  for (unsigned long i = 0; i < n; ++i) data[i] = char(UINT8(i * 7 + (i >> 8)));
  UINT16 written = 0;
  // The count was limited to 60000, so it fits UINT16. The reply gives the number of bytes GAP
  // took, which the test can compare with what it asked for.
  UINT16 r = GAP_ConnWriteData(UINT16(h), reinterpret_cast<const UINT8*>(data.data()), UINT16(n), &written);
  if (r != GAP_SUCCESS) return fail(reply, "status " + hex(r));
  *reply = std::to_string(written) + " mtu=" + std::to_string(GAP_ConnGetRemMtuSize(UINT16(h)));
  return true;
}

bool cmd_gap_close(const Args& a, std::string* reply) {
  unsigned long h = 0;
  // The limit is wider here than in cmd_gap_write, so a test can pass a handle that is out of
  // range and see GAP_ConnClose refuse it.
  if (!num(a, 0, 0xFFFF, &h, reply)) return false;
  return GAP_ConnClose(UINT16(h)) == GAP_SUCCESS ? true : fail(reply, "bad handle");
}

// The table goes to the registrar together with start, which hooks up the summary message that the
// search commands depend on.
const Registrar kSdp({{"sdp_add_record", "<uuid16> <scn> <name length> [psm attribute]", cmd_add_record},
                      {"sdp_del_record", "<handle>", [](const Args& a, std::string* reply) {
                         unsigned long h = 0;
                         // Record handles use all 32 bits, hence the larger limit.
                         if (!num(a, 0, 0xFFFFFFFF, &h, reply)) return false;
                         return SDP_DeleteRecord(UINT32(h)) ? true : fail(reply, "no record");
                       }},
                      {"sdp_search", "<bd_addr> <uuid16> [attr]", cmd_search},
                      {"sdp_cancel", "", cmd_cancel},
                      {"sdp_mtu", "<mtu 48..256>", cmd_mtu},
                      {"sdp_di_set", "<vendor> <product>", cmd_di_set},
                      {"sdp_di_discover", "<bd_addr>", cmd_di_discover},
                      {"gap_open", "server|client <psm> [bd_addr]", cmd_gap_open},
                      {"gap_write", "<handle> <bytes>", cmd_gap_write},
                      {"gap_close", "<handle>", cmd_gap_close}},
                     start);

}  // namespace
}  // namespace kvl_peer

// HCI command builders: every parameter goes on the wire in the order and
// width the controller expects; integers little-endian; addresses,
// classes, LAPs, keys, OOB values, event masks and channel maps reversed
// from their most-significant-first memory order.
#include <algorithm>
#include <cstring>

#include "platform/gki/gki.h"
#include "platform/util/byte_stream.h"
#include "stack/btm/btm_hci_entry.h"
#include "stack/btu/btu.h"
#include "stack/hci/hci_vsc_cback.h"
#include "stack/hci/hcimsgs.h"
#include "stack/hci/hcisu.h"

namespace {

// Lays out opcode, parameter length and the parameters that fill writes
// at the buffer's data (offset 0).
template <typename Fill>
void hcic_layout(BT_HDR* p, UINT16 opcode, UINT8 param_len, Fill&& fill) {
  p->event = 0;
  p->offset = 0;
  p->layer_specific = 0;
  p->len = UINT16(HCI_CMD_PREAMBLE_SIZE + param_len);
  kvl::ByteWriter w(bt_hdr_data(p), p->len);
  w.u16le(opcode).u8(param_len);
  fill(w);
}

BT_HDR* hcic_getbuf() { return static_cast<BT_HDR*>(GKI_getpoolbuf(HCI_CMD_POOL_ID)); }

template <typename Fill>
BOOLEAN hcic_send(UINT8 ctrl_id, UINT16 opcode, UINT8 param_len, Fill&& fill) {
  BT_HDR* p = hcic_getbuf();
  if (p == nullptr) return FALSE;
  hcic_layout(p, opcode, param_len, fill);
  btu_hcif_send_cmd(ctrl_id, p);
  return TRUE;
}

BOOLEAN hcic_send0(UINT8 ctrl_id, UINT16 opcode) {
  return hcic_send(ctrl_id, opcode, 0, [](kvl::ByteWriter&) {});
}
BOOLEAN hcic_send_u8(UINT8 ctrl_id, UINT16 opcode, UINT8 v) {
  return hcic_send(ctrl_id, opcode, 1, [&](kvl::ByteWriter& w) { w.u8(v); });
}
BOOLEAN hcic_send_u16(UINT8 ctrl_id, UINT16 opcode, UINT16 v) {
  return hcic_send(ctrl_id, opcode, 2, [&](kvl::ByteWriter& w) { w.u16le(v); });
}
BOOLEAN hcic_send_u16_u8(UINT16 opcode, UINT16 a, UINT8 b) {
  return hcic_send(0, opcode, 3, [&](kvl::ByteWriter& w) { w.u16le(a).u8(b); });
}
BOOLEAN hcic_send_u16_u16(UINT8 ctrl_id, UINT16 opcode, UINT16 a, UINT16 b) {
  return hcic_send(ctrl_id, opcode, 4, [&](kvl::ByteWriter& w) { w.u16le(a).u16le(b); });
}
BOOLEAN hcic_send_addr(UINT16 opcode, const BD_ADDR a) {
  return hcic_send(0, opcode, BD_ADDR_LEN, [&](kvl::ByteWriter& w) { w.bytes_reversed(a, BD_ADDR_LEN); });
}
BOOLEAN hcic_send_addr_u8(UINT16 opcode, const BD_ADDR a, UINT8 v) {
  return hcic_send(0, opcode, BD_ADDR_LEN + 1,
                   [&](kvl::ByteWriter& w) { w.bytes_reversed(a, BD_ADDR_LEN).u8(v); });
}

void hcic_flow_spec(kvl::ByteWriter& w, const tHCI_EXT_FLOW_SPEC& f) {
  w.u8(f.id).u8(f.stype).u16le(f.max_sdu_size).u32le(f.sdu_inter_time).u32le(f.access_latency).u32le(
      f.flush_timeout);
}

// Physical-link key: 16-byte keys sit in the second half of the 32-byte area.
BOOLEAN hcic_phys_link(UINT16 opcode, UINT8 ctrl_id, UINT8 phy_hdl, UINT8 key_length, UINT8 key_type,
                       const UINT8* p_key) {
  if (key_length > 2 * BT_OCTET16_LEN || (key_length != 0 && p_key == nullptr)) return FALSE;
  const UINT8* key = (key_length == BT_OCTET16_LEN) ? p_key + BT_OCTET16_LEN : p_key;
  return hcic_send(ctrl_id, opcode, UINT8(3 + key_length), [&](kvl::ByteWriter& w) {
    w.u8(phy_hdl).u8(key_length).u8(key_type).bytes_reversed(key, key_length);
  });
}

BOOLEAN hcic_logical_link(UINT16 opcode, UINT8 ctrl_id, UINT8 phy_hdl, const tHCI_EXT_FLOW_SPEC* p_tx,
                          const tHCI_EXT_FLOW_SPEC* p_rx) {
  if (p_tx == nullptr || p_rx == nullptr) return FALSE;
  return hcic_send(ctrl_id, opcode, 1 + 2 * HCI_EXT_FLOW_SPEC_LEN, [&](kvl::ByteWriter& w) {
    w.u8(phy_hdl);
    hcic_flow_spec(w, *p_tx);
    hcic_flow_spec(w, *p_rx);
  });
}

// Create Connection and Remote Name Request go through the paging queue.
BOOLEAN hcic_paging(const BD_ADDR dest, UINT16 opcode, UINT8 param_len,
                    void (*fill)(kvl::ByteWriter&, const void*), const void* ctx) {
  BT_HDR* p = hcic_getbuf();
  if (p == nullptr) return FALSE;
  hcic_layout(p, opcode, param_len, [&](kvl::ByteWriter& w) { fill(w, ctx); });
  btm_acl_paging(p, dest);
  return TRUE;
}

}  // namespace

// ---- Link control ----

BOOLEAN btsnd_hcic_inquiry(const LAP inq_lap, UINT8 duration, UINT8 response_cnt) {
  return hcic_send(0, HCI_INQUIRY, 5, [&](kvl::ByteWriter& w) {
    w.bytes_reversed(inq_lap, LAP_LEN).u8(duration).u8(response_cnt);
  });
}
BOOLEAN btsnd_hcic_inq_cancel() { return hcic_send0(0, HCI_INQUIRY_CANCEL); }
BOOLEAN btsnd_hcic_per_inq_mode(UINT16 max_period, UINT16 min_period, const LAP inq_lap, UINT8 duration,
                                UINT8 response_cnt) {
  return hcic_send(0, 0x0403, 9, [&](kvl::ByteWriter& w) {
    w.u16le(max_period).u16le(min_period).bytes_reversed(inq_lap, LAP_LEN).u8(duration).u8(response_cnt);
  });
}
BOOLEAN btsnd_hcic_exit_per_inq() { return hcic_send0(0, 0x0404); }

BOOLEAN btsnd_hcic_create_conn(const BD_ADDR dest, UINT16 packet_types, UINT8 page_scan_rep_mode,
                               UINT8 page_scan_mode, UINT16 clock_offset, UINT8 allow_switch) {
  struct Args {
    const UINT8* dest;
    UINT16 pkt;
    UINT8 rep, mode;
    UINT16 clk;
    UINT8 sw;
  } a{dest, packet_types, page_scan_rep_mode, page_scan_mode, clock_offset, allow_switch};
  return hcic_paging(
      dest, HCI_CREATE_CONNECTION, 13,
      [](kvl::ByteWriter& w, const void* c) {
        auto& x = *static_cast<const Args*>(c);
        w.bytes_reversed(x.dest, BD_ADDR_LEN).u16le(x.pkt).u8(x.rep).u8(x.mode).u16le(x.clk).u8(x.sw);
      },
      &a);
}
BOOLEAN btsnd_hcic_disconnect(UINT16 handle, UINT8 reason) { return hcic_send_u16_u8(0x0406, handle, reason); }
BOOLEAN btsnd_hcic_add_SCO_conn(UINT16 handle, UINT16 packet_types) {
  return hcic_send_u16_u16(0, 0x0407, handle, packet_types);
}
BOOLEAN btsnd_hcic_create_conn_cancel(const BD_ADDR dest) { return hcic_send_addr(HCI_CREATE_CONNECTION_CANCEL, dest); }
BOOLEAN btsnd_hcic_accept_conn(const BD_ADDR dest, UINT8 role) { return hcic_send_addr_u8(0x0409, dest, role); }
BOOLEAN btsnd_hcic_reject_conn(const BD_ADDR dest, UINT8 reason) { return hcic_send_addr_u8(0x040A, dest, reason); }
BOOLEAN btsnd_hcic_link_key_req_reply(const BD_ADDR bd_addr, const LINK_KEY link_key) {
  return hcic_send(0, 0x040B, BD_ADDR_LEN + LINK_KEY_LEN, [&](kvl::ByteWriter& w) {
    w.bytes_reversed(bd_addr, BD_ADDR_LEN).bytes_reversed(link_key, LINK_KEY_LEN);
  });
}
BOOLEAN btsnd_hcic_link_key_neg_reply(const BD_ADDR bd_addr) { return hcic_send_addr(0x040C, bd_addr); }
BOOLEAN btsnd_hcic_pin_code_req_reply(const BD_ADDR bd_addr, UINT8 pin_code_len, const UINT8* pin_code) {
  UINT8 n = std::min<UINT8>(pin_code_len, HCI_PIN_CODE_LEN);
  if (n != 0 && pin_code == nullptr) return FALSE;
  return hcic_send(0, 0x040D, BD_ADDR_LEN + 1 + HCI_PIN_CODE_LEN, [&](kvl::ByteWriter& w) {
    w.bytes_reversed(bd_addr, BD_ADDR_LEN).u8(n).bytes(pin_code, n).fill(0, HCI_PIN_CODE_LEN - n);
  });
}
BOOLEAN btsnd_hcic_pin_code_neg_reply(const BD_ADDR bd_addr) { return hcic_send_addr(0x040E, bd_addr); }
BOOLEAN btsnd_hcic_change_conn_type(UINT16 handle, UINT16 packet_types) {
  return hcic_send_u16_u16(0, 0x040F, handle, packet_types);
}
BOOLEAN btsnd_hcic_auth_request(UINT16 handle) { return hcic_send_u16(0, HCI_AUTHENTICATION_REQUESTED, handle); }
BOOLEAN btsnd_hcic_set_conn_encrypt(UINT16 handle, BOOLEAN enable) {
  return hcic_send_u16_u8(HCI_SET_CONN_ENCRYPTION, handle, enable);
}
BOOLEAN btsnd_hcic_change_link_key(UINT16 handle) { return hcic_send_u16(0, HCI_CHANGE_CONN_LINK_KEY, handle); }
BOOLEAN btsnd_hcic_master_link_key(BOOLEAN key_flag) { return hcic_send_u8(0, 0x0417, key_flag); }
BOOLEAN btsnd_hcic_rmt_name_req(const BD_ADDR bd_addr, UINT8 page_scan_rep_mode, UINT8 page_scan_mode,
                                UINT16 clock_offset) {
  struct Args {
    const UINT8* addr;
    UINT8 rep, mode;
    UINT16 clk;
  } a{bd_addr, page_scan_rep_mode, page_scan_mode, clock_offset};
  return hcic_paging(
      bd_addr, HCI_RMT_NAME_REQUEST, 10,
      [](kvl::ByteWriter& w, const void* c) {
        auto& x = *static_cast<const Args*>(c);
        w.bytes_reversed(x.addr, BD_ADDR_LEN).u8(x.rep).u8(x.mode).u16le(x.clk);
      },
      &a);
}
BOOLEAN btsnd_hcic_rmt_name_req_cancel(const BD_ADDR bd_addr) { return hcic_send_addr(0x041A, bd_addr); }
BOOLEAN btsnd_hcic_rmt_features_req(UINT16 handle) { return hcic_send_u16(0, 0x041B, handle); }
BOOLEAN btsnd_hcic_rmt_ext_features(UINT16 handle, UINT8 page_num) {
  return hcic_send_u16_u8(0x041C, handle, page_num);
}
BOOLEAN btsnd_hcic_rmt_ver_req(UINT16 handle) { return hcic_send_u16(0, 0x041D, handle); }
BOOLEAN btsnd_hcic_read_rmt_clk_offset(UINT16 handle) { return hcic_send_u16(0, 0x041F, handle); }
BOOLEAN btsnd_hcic_read_lmp_handle(UINT16 handle) { return hcic_send_u16(0, 0x0420, handle); }
BOOLEAN btsnd_hcic_setup_esco_conn(UINT16 handle, UINT32 tx_bw, UINT32 rx_bw, UINT16 max_latency, UINT16 voice,
                                   UINT8 retrans_effort, UINT16 packet_types) {
  return hcic_send(0, HCI_SETUP_ESCO_CONNECTION, 17, [&](kvl::ByteWriter& w) {
    w.u16le(handle).u32le(tx_bw).u32le(rx_bw).u16le(max_latency).u16le(voice).u8(retrans_effort).u16le(
        packet_types);
  });
}
BOOLEAN btsnd_hcic_accept_esco_conn(const BD_ADDR bd_addr, UINT32 tx_bw, UINT32 rx_bw, UINT16 max_latency,
                                    UINT16 content_fmt, UINT8 retrans_effort, UINT16 packet_types) {
  return hcic_send(0, 0x0429, 21, [&](kvl::ByteWriter& w) {
    w.bytes_reversed(bd_addr, BD_ADDR_LEN)
        .u32le(tx_bw)
        .u32le(rx_bw)
        .u16le(max_latency)
        .u16le(content_fmt)
        .u8(retrans_effort)
        .u16le(packet_types);
  });
}
BOOLEAN btsnd_hcic_reject_esco_conn(const BD_ADDR bd_addr, UINT8 reason) {
  return hcic_send_addr_u8(0x042A, bd_addr, reason);
}
BOOLEAN btsnd_hcic_io_cap_req_reply(const BD_ADDR bd_addr, UINT8 capability, UINT8 oob_present, UINT8 auth_req) {
  return hcic_send(0, 0x042B, BD_ADDR_LEN + 3, [&](kvl::ByteWriter& w) {
    w.bytes_reversed(bd_addr, BD_ADDR_LEN).u8(capability).u8(oob_present).u8(auth_req);
  });
}
BOOLEAN btsnd_hcic_io_cap_req_neg_reply(const BD_ADDR bd_addr, UINT8 err_code) {
  return hcic_send_addr_u8(0x0434, bd_addr, err_code);
}
BOOLEAN btsnd_hcic_user_conf_reply(const BD_ADDR bd_addr, BOOLEAN is_yes) {
  return hcic_send_addr(is_yes ? 0x042C : 0x042D, bd_addr);
}
BOOLEAN btsnd_hcic_user_passkey_reply(const BD_ADDR bd_addr, UINT32 value) {
  return hcic_send(0, 0x042E, BD_ADDR_LEN + 4,
                   [&](kvl::ByteWriter& w) { w.bytes_reversed(bd_addr, BD_ADDR_LEN).u32le(value); });
}
BOOLEAN btsnd_hcic_user_passkey_neg_reply(const BD_ADDR bd_addr) { return hcic_send_addr(0x042F, bd_addr); }
BOOLEAN btsnd_hcic_rem_oob_reply(const BD_ADDR bd_addr, const UINT8* p_c, const UINT8* p_r) {
  if (p_c == nullptr || p_r == nullptr) return FALSE;
  return hcic_send(0, 0x0430, BD_ADDR_LEN + 2 * BT_OCTET16_LEN, [&](kvl::ByteWriter& w) {
    w.bytes_reversed(bd_addr, BD_ADDR_LEN).bytes_reversed(p_c, BT_OCTET16_LEN).bytes_reversed(p_r, BT_OCTET16_LEN);
  });
}
BOOLEAN btsnd_hcic_rem_oob_neg_reply(const BD_ADDR bd_addr) { return hcic_send_addr(0x0433, bd_addr); }

// ---- AMP physical and logical links ----

BOOLEAN btsnd_hcic_create_physical_link(UINT8 ctrl_id, UINT8 phy_hdl, UINT8 key_length, UINT8 key_type,
                                        const UINT8* p_key) {
  return hcic_phys_link(HCI_CREATE_PHYSICAL_LINK, ctrl_id, phy_hdl, key_length, key_type, p_key);
}
BOOLEAN btsnd_hcic_accept_physical_link(UINT8 ctrl_id, UINT8 phy_hdl, UINT8 key_length, UINT8 key_type,
                                        const UINT8* p_key) {
  return hcic_phys_link(HCI_ACCEPT_PHYSICAL_LINK, ctrl_id, phy_hdl, key_length, key_type, p_key);
}
BOOLEAN btsnd_hcic_disc_physical_link(UINT8 ctrl_id, UINT8 phy_hdl, UINT8 reason) {
  return hcic_send(ctrl_id, HCI_DISCONNECT_PHYSICAL_LINK, 2, [&](kvl::ByteWriter& w) { w.u8(phy_hdl).u8(reason); });
}
BOOLEAN btsnd_hcic_create_logical_link(UINT8 ctrl_id, UINT8 phy_hdl, const tHCI_EXT_FLOW_SPEC* p_tx,
                                       const tHCI_EXT_FLOW_SPEC* p_rx) {
  return hcic_logical_link(HCI_CREATE_LOGICAL_LINK, ctrl_id, phy_hdl, p_tx, p_rx);
}
BOOLEAN btsnd_hcic_accept_logical_link(UINT8 ctrl_id, UINT8 phy_hdl, const tHCI_EXT_FLOW_SPEC* p_tx,
                                       const tHCI_EXT_FLOW_SPEC* p_rx) {
  return hcic_logical_link(HCI_ACCEPT_LOGICAL_LINK, ctrl_id, phy_hdl, p_tx, p_rx);
}
BOOLEAN btsnd_hcic_disc_logical_link(UINT8 ctrl_id, UINT16 logical_handle) {
  return hcic_send_u16(ctrl_id, HCI_DISCONNECT_LOGICAL_LINK, logical_handle);
}
BOOLEAN btsnd_hcic_logical_link_cancel(UINT8 ctrl_id, UINT8 phy_hdl, UINT8 tx_flow_spec_id) {
  return hcic_send(ctrl_id, HCI_LOGICAL_LINK_CANCEL, 2,
                   [&](kvl::ByteWriter& w) { w.u8(phy_hdl).u8(tx_flow_spec_id); });
}
BOOLEAN btsnd_hcic_flow_spec_modify(UINT8 ctrl_id, UINT16 logical_handle, const tHCI_EXT_FLOW_SPEC* p_tx,
                                    const tHCI_EXT_FLOW_SPEC* p_rx) {
  if (p_tx == nullptr || p_rx == nullptr) return FALSE;
  return hcic_send(ctrl_id, HCI_FLOW_SPEC_MODIFY, 2 + 2 * HCI_EXT_FLOW_SPEC_LEN, [&](kvl::ByteWriter& w) {
    w.u16le(logical_handle);
    hcic_flow_spec(w, *p_tx);
    hcic_flow_spec(w, *p_rx);
  });
}

// ---- Link policy ----

BOOLEAN btsnd_hcic_hold_mode(UINT16 handle, UINT16 max_hold_period, UINT16 min_hold_period) {
  return hcic_send(0, HCI_HOLD_MODE, 6,
                   [&](kvl::ByteWriter& w) { w.u16le(handle).u16le(max_hold_period).u16le(min_hold_period); });
}
BOOLEAN btsnd_hcic_sniff_mode(UINT16 handle, UINT16 max_sniff_period, UINT16 min_sniff_period,
                              UINT16 sniff_attempt, UINT16 sniff_timeout) {
  return hcic_send(0, HCI_SNIFF_MODE, 10, [&](kvl::ByteWriter& w) {
    w.u16le(handle).u16le(max_sniff_period).u16le(min_sniff_period).u16le(sniff_attempt).u16le(sniff_timeout);
  });
}
BOOLEAN btsnd_hcic_exit_sniff_mode(UINT16 handle) { return hcic_send_u16(0, HCI_EXIT_SNIFF_MODE, handle); }
BOOLEAN btsnd_hcic_park_mode(UINT16 handle, UINT16 beacon_max_interval, UINT16 beacon_min_interval) {
  return hcic_send(0, HCI_PARK_MODE, 6, [&](kvl::ByteWriter& w) {
    w.u16le(handle).u16le(beacon_max_interval).u16le(beacon_min_interval);
  });
}
BOOLEAN btsnd_hcic_exit_park_mode(UINT16 handle) { return hcic_send_u16(0, HCI_EXIT_PARK_MODE, handle); }
BOOLEAN btsnd_hcic_qos_setup(UINT16 handle, UINT8 flags, UINT8 service_type, UINT32 token_rate, UINT32 peak,
                             UINT32 latency, UINT32 delay_var) {
  return hcic_send(0, 0x0807, 20, [&](kvl::ByteWriter& w) {
    w.u16le(handle).u8(flags).u8(service_type).u32le(token_rate).u32le(peak).u32le(latency).u32le(delay_var);
  });
}
BOOLEAN btsnd_hcic_role_discovery(UINT16 handle) { return hcic_send_u16(0, 0x0809, handle); }
BOOLEAN btsnd_hcic_switch_role(const BD_ADDR bd_addr, UINT8 role) {
  return hcic_send_addr_u8(HCI_SWITCH_ROLE, bd_addr, role);
}
BOOLEAN btsnd_hcic_read_policy_set(UINT16 handle) { return hcic_send_u16(0, HCI_READ_POLICY_SETTINGS, handle); }
BOOLEAN btsnd_hcic_write_policy_set(UINT16 handle, UINT16 settings) {
  return hcic_send_u16_u16(0, 0x080D, handle, settings);
}
BOOLEAN btsnd_hcic_read_def_policy_set() { return hcic_send0(0, 0x080E); }
BOOLEAN btsnd_hcic_write_def_policy_set(UINT16 settings) { return hcic_send_u16(0, 0x080F, settings); }
BOOLEAN btsnd_hcic_flow_specification(UINT16 handle, UINT8 flags, UINT8 flow_direct, UINT8 service_type,
                                      UINT32 token_rate, UINT32 token_bucket_size, UINT32 peak, UINT32 latency) {
  return hcic_send(0, 0x0810, 21, [&](kvl::ByteWriter& w) {
    w.u16le(handle)
        .u8(flags)
        .u8(flow_direct)
        .u8(service_type)
        .u32le(token_rate)
        .u32le(token_bucket_size)
        .u32le(peak)
        .u32le(latency);
  });
}
BOOLEAN btsnd_hcic_sniff_sub_rate(UINT16 handle, UINT16 max_lat, UINT16 min_remote_lat, UINT16 min_local_lat) {
  return hcic_send(0, 0x0811, 8, [&](kvl::ByteWriter& w) {
    w.u16le(handle).u16le(max_lat).u16le(min_remote_lat).u16le(min_local_lat);
  });
}

// ---- Controller and baseband ----

BOOLEAN btsnd_hcic_set_event_mask(UINT8 ctrl_id, const UINT8* event_mask) {
  return hcic_send(ctrl_id, 0x0C01, HCI_EVENT_MASK_LEN,
                   [&](kvl::ByteWriter& w) { w.bytes_reversed(event_mask, HCI_EVENT_MASK_LEN); });
}
BOOLEAN btsnd_hcic_set_event_mask_page_2(UINT8 ctrl_id, const UINT8* event_mask) {
  return hcic_send(ctrl_id, 0x0C63, HCI_EVENT_MASK_LEN,
                   [&](kvl::ByteWriter& w) { w.bytes_reversed(event_mask, HCI_EVENT_MASK_LEN); });
}
BOOLEAN btsnd_hcic_reset(UINT8 ctrl_id) {
  if (!hcic_send0(ctrl_id, HCI_RESET)) return FALSE;
  if (ctrl_id == HCI_BREDR_CONTROLLER_ID) {
    btm_acl_reset_paging();
    btm_acl_set_discing(FALSE);
  }
  return TRUE;
}
BOOLEAN btsnd_hcic_set_event_filter(UINT8 filt_type, UINT8 filt_cond_type, const UINT8* filt_cond,
                                    UINT8 filt_cond_len) {
  if (filt_type == 0) return hcic_send_u8(0, HCI_SET_EVENT_FILTER, 0);
  // A class condition starts with class and mask, an address condition
  // with the address; both must be present to be turned around.
  size_t lead = (filt_cond_type == 1 || filt_cond_type == 2) ? 2 * DEV_CLASS_LEN : 0;
  if (filt_cond_len > HCIC_MAX_PARAM_LEN - 2 || filt_cond_len < lead ||
      (filt_cond_len != 0 && filt_cond == nullptr))
    return FALSE;
  return hcic_send(0, HCI_SET_EVENT_FILTER, UINT8(filt_cond_len + 2), [&](kvl::ByteWriter& w) {
    w.u8(filt_type).u8(filt_cond_type);
    if (filt_cond_type == 1)
      w.bytes_reversed(filt_cond, DEV_CLASS_LEN).bytes_reversed(filt_cond + DEV_CLASS_LEN, DEV_CLASS_LEN);
    else if (filt_cond_type == 2)
      w.bytes_reversed(filt_cond, BD_ADDR_LEN);
    w.bytes(filt_cond + lead, filt_cond_len - lead);
  });
}
BOOLEAN btsnd_hcic_flush(UINT8 ctrl_id, UINT16 handle) { return hcic_send_u16(ctrl_id, 0x0C08, handle); }
BOOLEAN btsnd_hcic_read_pin_type() { return hcic_send0(0, 0x0C09); }
BOOLEAN btsnd_hcic_write_pin_type(UINT8 type) { return hcic_send_u8(0, 0x0C0A, type); }
BOOLEAN btsnd_hcic_new_unit_key() { return hcic_send0(0, 0x0C0B); }
BOOLEAN btsnd_hcic_read_stored_key(const BD_ADDR bd_addr, BOOLEAN read_all_flag) {
  return hcic_send_addr_u8(HCI_READ_STORED_LINK_KEY, bd_addr, read_all_flag);
}
BOOLEAN btsnd_hcic_write_stored_key(UINT8 num_keys, const BD_ADDR* bd_addr, const LINK_KEY* link_key) {
  UINT8 n = std::min<UINT8>(num_keys, HCI_MAX_STORED_KEYS_PER_CMD);
  if (n != 0 && (bd_addr == nullptr || link_key == nullptr)) return FALSE;
  return hcic_send(0, HCI_WRITE_STORED_LINK_KEY, UINT8(1 + n * (BD_ADDR_LEN + LINK_KEY_LEN)),
                   [&](kvl::ByteWriter& w) {
                     // Every address, then every key (the standard's layout of
                     // its two arrays).
                     w.u8(n);
                     for (UINT8 i = 0; i < n; ++i) w.bytes_reversed(bd_addr[i], BD_ADDR_LEN);
                     for (UINT8 i = 0; i < n; ++i) w.bytes_reversed(link_key[i], LINK_KEY_LEN);
                   });
}
BOOLEAN btsnd_hcic_delete_stored_key(const BD_ADDR bd_addr, BOOLEAN delete_all_flag) {
  return hcic_send_addr_u8(HCI_DELETE_STORED_LINK_KEY, bd_addr, delete_all_flag);
}
BOOLEAN btsnd_hcic_change_name(const char* name) {
  size_t n = name ? strnlen(name, HCI_LOCAL_NAME_LEN) : 0;
  if (n < HCI_LOCAL_NAME_LEN) ++n;  // the NUL goes along when it fits
  return hcic_send(0, 0x0C13, HCI_LOCAL_NAME_LEN, [&](kvl::ByteWriter& w) {
    if (name)
      w.bytes(reinterpret_cast<const UINT8*>(name), n).fill(0, HCI_LOCAL_NAME_LEN - n);
    else
      w.fill(0, HCI_LOCAL_NAME_LEN);
  });
}
BOOLEAN btsnd_hcic_read_name() { return hcic_send0(0, HCI_READ_LOCAL_NAME); }
BOOLEAN btsnd_hcic_read_conn_acc_tout(UINT8 ctrl_id) { return hcic_send0(ctrl_id, 0x0C15); }
BOOLEAN btsnd_hcic_write_conn_acc_tout(UINT8 ctrl_id, UINT16 timeout) { return hcic_send_u16(ctrl_id, 0x0C16, timeout); }
BOOLEAN btsnd_hcic_read_page_tout() { return hcic_send0(0, 0x0C17); }
BOOLEAN btsnd_hcic_write_page_tout(UINT16 timeout) { return hcic_send_u16(0, 0x0C18, timeout); }
BOOLEAN btsnd_hcic_read_scan_enable() { return hcic_send0(0, 0x0C19); }
BOOLEAN btsnd_hcic_write_scan_enable(UINT8 flag) { return hcic_send_u8(0, 0x0C1A, flag); }
BOOLEAN btsnd_hcic_read_pagescan_cfg() { return hcic_send0(0, 0x0C1B); }
BOOLEAN btsnd_hcic_write_pagescan_cfg(UINT16 interval, UINT16 window) {
  return hcic_send_u16_u16(0, 0x0C1C, interval, window);
}
BOOLEAN btsnd_hcic_read_inqscan_cfg() { return hcic_send0(0, 0x0C1D); }
BOOLEAN btsnd_hcic_write_inqscan_cfg(UINT16 interval, UINT16 window) {
  return hcic_send_u16_u16(0, 0x0C1E, interval, window);
}
BOOLEAN btsnd_hcic_read_auth_enable() { return hcic_send0(0, 0x0C1F); }
BOOLEAN btsnd_hcic_write_auth_enable(UINT8 flag) { return hcic_send_u8(0, 0x0C20, flag); }
BOOLEAN btsnd_hcic_read_encr_mode() { return hcic_send0(0, 0x0C21); }
BOOLEAN btsnd_hcic_write_encr_mode(UINT8 mode) { return hcic_send_u8(0, 0x0C22, mode); }
BOOLEAN btsnd_hcic_read_dev_class() { return hcic_send0(0, 0x0C23); }
BOOLEAN btsnd_hcic_write_dev_class(const DEV_CLASS dev_class) {
  return hcic_send(0, 0x0C24, DEV_CLASS_LEN,
                   [&](kvl::ByteWriter& w) { w.bytes_reversed(dev_class, DEV_CLASS_LEN); });
}
BOOLEAN btsnd_hcic_read_voice_settings() { return hcic_send0(0, 0x0C25); }
BOOLEAN btsnd_hcic_write_voice_settings(UINT16 flags) { return hcic_send_u16(0, 0x0C26, flags); }
BOOLEAN btsnd_hcic_read_auto_flush_tout(UINT16 handle) { return hcic_send_u16(0, 0x0C27, handle); }
BOOLEAN btsnd_hcic_write_auto_flush_tout(UINT16 handle, UINT16 timeout) {
  return hcic_send_u16_u16(0, 0x0C28, handle, timeout);
}
BOOLEAN btsnd_hcic_read_num_bcast_xmit() { return hcic_send0(0, 0x0C29); }
BOOLEAN btsnd_hcic_write_num_bcast_xmit(UINT8 num) { return hcic_send_u8(0, 0x0C2A, num); }
BOOLEAN btsnd_hcic_read_hold_mode_act() { return hcic_send0(0, 0x0C2B); }
BOOLEAN btsnd_hcic_write_hold_mode_act(UINT8 flags) { return hcic_send_u8(0, 0x0C2C, flags); }
BOOLEAN btsnd_hcic_read_tx_power(UINT16 handle, UINT8 type) { return hcic_send_u16_u8(0x0C2D, handle, type); }
BOOLEAN btsnd_hcic_read_sco_flow_enable() { return hcic_send0(0, 0x0C2E); }
BOOLEAN btsnd_hcic_write_sco_flow_enable(UINT8 flag) { return hcic_send_u8(0, 0x0C2F, flag); }
BOOLEAN btsnd_hcic_set_host_flow_ctrl(UINT8 value) { return hcic_send_u8(0, 0x0C31, value); }
BOOLEAN btsnd_hcic_set_host_buf_size(UINT16 acl_len, UINT8 sco_len, UINT16 acl_num, UINT16 sco_num) {
  return hcic_send(0, 0x0C33, 7,
                   [&](kvl::ByteWriter& w) { w.u16le(acl_len).u8(sco_len).u16le(acl_num).u16le(sco_num); });
}
BOOLEAN btsnd_hcic_host_num_xmitted_pkts(UINT8 num_handles, const UINT16* handle, const UINT16* num_pkts) {
  if (num_handles > (HCIC_MAX_PARAM_LEN - 1) / 4 ||
      (num_handles != 0 && (handle == nullptr || num_pkts == nullptr)))
    return FALSE;
  return hcic_send(0, HCI_HOST_NUM_PACKETS_DONE, UINT8(1 + 4 * num_handles), [&](kvl::ByteWriter& w) {
    w.u8(num_handles);
    for (UINT8 i = 0; i < num_handles; ++i) w.u16le(handle[i]).u16le(num_pkts[i]);
  });
}
BOOLEAN btsnd_hcic_read_link_super_tout(UINT8 ctrl_id, UINT16 handle) {
  return hcic_send_u16(ctrl_id, 0x0C36, handle);
}
BOOLEAN btsnd_hcic_write_link_super_tout(UINT8 ctrl_id, UINT16 handle, UINT16 timeout) {
  return hcic_send_u16_u16(ctrl_id, 0x0C37, handle, timeout);
}
BOOLEAN btsnd_hcic_read_max_iac() { return hcic_send0(0, 0x0C38); }
BOOLEAN btsnd_hcic_read_cur_iac_lap() { return hcic_send0(0, 0x0C39); }
BOOLEAN btsnd_hcic_write_cur_iac_lap(UINT8 num_cur_iac, const LAP* iac_lap) {
  if (num_cur_iac > (HCIC_MAX_PARAM_LEN - 1) / LAP_LEN || (num_cur_iac != 0 && iac_lap == nullptr)) return FALSE;
  return hcic_send(0, 0x0C3A, UINT8(1 + LAP_LEN * num_cur_iac), [&](kvl::ByteWriter& w) {
    w.u8(num_cur_iac);
    for (UINT8 i = 0; i < num_cur_iac; ++i) w.bytes_reversed(iac_lap[i], LAP_LEN);
  });
}
BOOLEAN btsnd_hcic_read_page_scan_per() { return hcic_send0(0, 0x0C3B); }
BOOLEAN btsnd_hcic_write_page_scan_per(UINT8 mode) { return hcic_send_u8(0, 0x0C3C, mode); }
BOOLEAN btsnd_hcic_read_page_scan_mode() { return hcic_send0(0, 0x0C3D); }
BOOLEAN btsnd_hcic_write_page_scan_mode(UINT8 mode) { return hcic_send_u8(0, 0x0C3E, mode); }
BOOLEAN btsnd_hcic_set_afh_host_channel_class(const UINT8* p_afhchannelmap) {
  return hcic_send(0, 0x0C3F, HCI_AFH_CHANNEL_MAP_LEN,
                   [&](kvl::ByteWriter& w) { w.bytes_reversed(p_afhchannelmap, HCI_AFH_CHANNEL_MAP_LEN); });
}
BOOLEAN btsnd_hcic_set_afh_channels(UINT8 first, UINT8 last) {
  // Channel n is bit n % 8 of wire byte n / 8; memory holds the reverse.
  UINT8 wire[HCI_AFH_CHANNEL_MAP_LEN];
  std::memset(wire, 0xFF, sizeof(wire));
  wire[9] = 0x7F;  // bit 79 is reserved
  if (last <= 78 && first <= last)
    for (unsigned ch = first; ch <= last; ++ch) wire[ch / 8] = UINT8(wire[ch / 8] & ~(1u << (ch % 8)));
  UINT8 map[HCI_AFH_CHANNEL_MAP_LEN];
  for (int i = 0; i < HCI_AFH_CHANNEL_MAP_LEN; ++i) map[i] = wire[HCI_AFH_CHANNEL_MAP_LEN - 1 - i];
  return btsnd_hcic_set_afh_host_channel_class(map);
}
BOOLEAN btsnd_hcic_read_inqscan_type() { return hcic_send0(0, 0x0C42); }
BOOLEAN btsnd_hcic_write_inqscan_type(UINT8 type) { return hcic_send_u8(0, 0x0C43, type); }
BOOLEAN btsnd_hcic_read_inquiry_mode() { return hcic_send0(0, 0x0C44); }
BOOLEAN btsnd_hcic_write_inquiry_mode(UINT8 mode) { return hcic_send_u8(0, 0x0C45, mode); }
BOOLEAN btsnd_hcic_read_pagescan_type() { return hcic_send0(0, 0x0C46); }
BOOLEAN btsnd_hcic_write_pagescan_type(UINT8 type) { return hcic_send_u8(0, 0x0C47, type); }
BOOLEAN btsnd_hcic_read_afh_channel_assessment_mode() { return hcic_send0(0, 0x0C48); }
BOOLEAN btsnd_hcic_write_afh_channel_assessment_mode(UINT8 mode) { return hcic_send_u8(0, 0x0C49, mode); }
BOOLEAN btsnd_hcic_read_ext_inquiry_response() { return hcic_send0(0, 0x0C51); }
BOOLEAN btsnd_hcic_write_ext_inquiry_response(BT_HDR* p_buf, UINT8 fec_req) {
  if (p_buf == nullptr) return FALSE;
  p_buf->event = 0;
  p_buf->offset = 0;
  p_buf->layer_specific = 0;
  p_buf->len = HCI_CMD_PREAMBLE_SIZE + 1 + HCI_EXT_INQ_RESPONSE_LEN;
  kvl::ByteWriter w(bt_hdr_data(p_buf), HCI_CMD_PREAMBLE_SIZE + 1);
  w.u16le(0x0C52).u8(1 + HCI_EXT_INQ_RESPONSE_LEN).u8(fec_req);
  btu_hcif_send_cmd(0, p_buf);
  return TRUE;
}
BOOLEAN btsnd_hcic_refresh_encryption_key(UINT16 handle) { return hcic_send_u16(0, 0x0C53, handle); }
BOOLEAN btsnd_hcic_read_simple_pairing_mode() { return hcic_send0(0, 0x0C55); }
BOOLEAN btsnd_hcic_write_simple_pairing_mode(UINT8 mode) { return hcic_send_u8(0, 0x0C56, mode); }
BOOLEAN btsnd_hcic_read_local_oob_data() { return hcic_send0(0, HCI_READ_LOCAL_OOB_DATA); }
BOOLEAN btsnd_hcic_read_inq_tx_power() { return hcic_send0(0, HCI_READ_INQ_TX_POWER_LEVEL); }
BOOLEAN btsnd_hcic_write_inq_tx_power(INT8 level) { return hcic_send_u8(0, 0x0C59, UINT8(level)); }
BOOLEAN btsnd_hcic_write_default_erroneous_data_rpt(UINT8 level) { return hcic_send_u8(0, 0x0C5B, level); }
BOOLEAN btsnd_hcic_enhanced_flush(UINT16 handle, UINT8 packet_type) {
  return hcic_send_u16_u8(0x0C5F, handle, packet_type);
}
BOOLEAN btsnd_hcic_send_keypress_notif(const BD_ADDR bd_addr, UINT8 notif) {
  return hcic_send_addr_u8(0x0C60, bd_addr, notif);
}
BOOLEAN btsnd_hcic_read_logical_link_accept_timeout(UINT8 ctrl_id) { return hcic_send0(ctrl_id, 0x0C61); }
BOOLEAN btsnd_hcic_write_logical_link_accept_timeout(UINT8 ctrl_id, UINT16 timeout) {
  return hcic_send_u16(ctrl_id, 0x0C62, timeout);
}
BOOLEAN btsnd_hcic_read_location_data(UINT8 ctrl_id) { return hcic_send0(ctrl_id, 0x0C64); }
BOOLEAN btsnd_hcic_write_location_data(UINT8 ctrl_id, UINT8 domain_aware, UINT16 domain, UINT8 options,
                                       UINT8 mobility) {
  return hcic_send(ctrl_id, 0x0C65, 5,
                   [&](kvl::ByteWriter& w) { w.u8(domain_aware).u16le(domain).u8(options).u8(mobility); });
}
BOOLEAN btsnd_hcic_read_flow_control_mode(UINT8 ctrl_id) { return hcic_send0(ctrl_id, 0x0C66); }
BOOLEAN btsnd_hcic_write_flow_control_mode(UINT8 ctrl_id, UINT8 mode) {
  return hcic_send_u8(ctrl_id, HCI_WRITE_FLOW_CONTROL_MODE, mode);
}
BOOLEAN btsnd_hcic_read_be_flush_timeout(UINT8 ctrl_id, UINT16 logical_handle) {
  return hcic_send_u16(ctrl_id, 0x0C69, logical_handle);
}
BOOLEAN btsnd_hcic_write_be_flush_timeout(UINT8 ctrl_id, UINT16 logical_handle, UINT32 timeout) {
  return hcic_send(ctrl_id, 0x0C6A, 6, [&](kvl::ByteWriter& w) { w.u16le(logical_handle).u32le(timeout); });
}
BOOLEAN btsnd_hcic_short_range_mode(UINT8 ctrl_id, UINT8 phy_hdl, UINT8 mode) {
  return hcic_send(ctrl_id, 0x0C6B, 2, [&](kvl::ByteWriter& w) { w.u8(phy_hdl).u8(mode); });
}

// ---- Informational ----

BOOLEAN btsnd_hcic_read_local_ver(UINT8 ctrl_id) { return hcic_send0(ctrl_id, HCI_READ_LOCAL_VERSION_INFO); }
BOOLEAN btsnd_hcic_read_local_supported_cmds(UINT8 ctrl_id) { return hcic_send0(ctrl_id, 0x1002); }
BOOLEAN btsnd_hcic_read_local_features() { return hcic_send0(0, HCI_READ_LOCAL_FEATURES); }
BOOLEAN btsnd_hcic_read_local_ext_features(UINT8 page_num) { return hcic_send_u8(0, 0x1004, page_num); }
BOOLEAN btsnd_hcic_read_buffer_size() { return hcic_send0(0, HCI_READ_BUFFER_SIZE); }
BOOLEAN btsnd_hcic_read_country_code() { return hcic_send0(0, 0x1007); }
BOOLEAN btsnd_hcic_read_bd_addr() { return hcic_send0(0, HCI_READ_BD_ADDR); }
BOOLEAN btsnd_hcic_read_data_block_size(UINT8 ctrl_id) { return hcic_send0(ctrl_id, HCI_READ_DATA_BLOCK_SIZE); }

// ---- Status ----

BOOLEAN btsnd_hcic_read_fail_contact_count(UINT8 ctrl_id, UINT16 handle) {
  return hcic_send_u16(ctrl_id, 0x1401, handle);
}
BOOLEAN btsnd_hcic_reset_fail_contact_count(UINT8 ctrl_id, UINT16 handle) {
  return hcic_send_u16(ctrl_id, 0x1402, handle);
}
BOOLEAN btsnd_hcic_get_link_quality(UINT16 handle) { return hcic_send_u16(0, HCI_GET_LINK_QUALITY, handle); }
BOOLEAN btsnd_hcic_read_rssi(UINT16 handle) { return hcic_send_u16(0, HCI_READ_RSSI, handle); }
BOOLEAN btsnd_hcic_read_encr_key_size(UINT16 handle) { return hcic_send_u16(0, HCI_READ_ENCR_KEY_SIZE, handle); }
BOOLEAN btsnd_hcic_read_afh_channel_map(UINT16 handle) { return hcic_send_u16(0, 0x1406, handle); }
BOOLEAN btsnd_hcic_read_clock(UINT16 handle, UINT8 which_clock) {
  return hcic_send_u16_u8(0x1407, handle, which_clock);
}
BOOLEAN btsnd_hcic_read_local_amp_info(UINT8 ctrl_id) { return hcic_send0(ctrl_id, HCI_READ_LOCAL_AMP_INFO); }
BOOLEAN btsnd_hcic_read_local_amp_assoc(UINT8 ctrl_id, UINT8 phy_hdl, UINT16 len_so_far, UINT16 max_len) {
  return hcic_send(ctrl_id, HCI_READ_LOCAL_AMP_ASSOC, 5,
                   [&](kvl::ByteWriter& w) { w.u8(phy_hdl).u16le(len_so_far).u16le(max_len); });
}
BOOLEAN btsnd_hcic_write_remote_amp_assoc(UINT8 ctrl_id, UINT8 phy_hdl, UINT16 len_so_far, UINT16 remaining_len,
                                          const UINT8* p_fragment) {
  UINT8 frag = UINT8(std::min<UINT16>(remaining_len, HCI_AMP_ASSOC_FRAGMENT_MAX));
  if (frag != 0 && p_fragment == nullptr) return FALSE;
  return hcic_send(ctrl_id, HCI_WRITE_REMOTE_AMP_ASSOC, UINT8(frag + 5), [&](kvl::ByteWriter& w) {
    w.u8(phy_hdl).u16le(len_so_far).u16le(remaining_len).bytes(p_fragment, frag);
  });
}

// ---- Testing ----

BOOLEAN btsnd_hcic_read_loopback_mode() { return hcic_send0(0, 0x1801); }
BOOLEAN btsnd_hcic_write_loopback_mode(UINT8 mode) { return hcic_send_u8(0, 0x1802, mode); }
BOOLEAN btsnd_hcic_enable_test_mode() { return hcic_send0(0, 0x1803); }
BOOLEAN btsnd_hcic_write_simp_pair_debug_mode(UINT8 debug_mode) { return hcic_send_u8(0, 0x1804, debug_mode); }

BOOLEAN btsnd_hcic_nop() { return hcic_send0(0, 0x0000); }

// ---- Vendor-specific commands and ACL data ----

void btsnd_hcic_vendor_spec_cmd(void* buffer, UINT16 opcode, UINT8 len, const UINT8* p_data,
                                tBTM_CMPL_CB* p_cmd_cplt_cback) {
  BT_HDR* p = static_cast<BT_HDR*>(buffer);
  if (p == nullptr) return;
  hci_vsc_cback_store(p, p_cmd_cplt_cback);
  p->event = 0;
  p->offset = HCI_BRCM_VSC_CBACK_SLOT;
  p->layer_specific = 0;
  p->len = UINT16(HCI_CMD_PREAMBLE_SIZE + len);
  kvl::ByteWriter w(bt_hdr_data(p), p->len);
  w.u16le(UINT16(HCI_GRP_VENDOR_SPECIFIC | opcode)).u8(len);
  if (len) w.bytes(p_data, len);
  btu_hcif_send_cmd(0, p);
}

BOOLEAN btsnd_hcic_data(BT_HDR* p_buf, UINT16 len, UINT16 handle, UINT8 boundary, UINT8 broadcast) {
  if (p_buf == nullptr) return FALSE;
  if (p_buf->offset < 4) {
    GKI_freebuf(p_buf);  // handed down: ours also on failure
    return FALSE;
  }
  p_buf->offset = UINT16(p_buf->offset - 4);
  p_buf->len = UINT16(p_buf->len + 4);
  kvl::ByteWriter w(bt_hdr_data(p_buf), 4);
  w.u8(UINT8(handle)).u8(UINT8(((handle >> 8) & 0x0F) | ((boundary & 3) << 4) | ((broadcast & 3) << 6))).u16le(len);
  return qse_hcisu_send(p_buf, BT_EVT_TO_LM_HCI_ACL);
}

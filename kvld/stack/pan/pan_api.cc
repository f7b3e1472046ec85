// PAN's interface: registration, roles and their records, connections,
// writes and filters.
#include <cstring>

#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/pan/pan_int.h"
#include "stack/sdp/sdp_api.h"

tPAN_CB pan_cb;

namespace {

const char* or_default(const char* name, const char* dflt) { return (name && name[0]) ? name : dflt; }

UINT16 uuid_of_role(UINT8 role) {
  switch (role) {
    case PAN_ROLE_CLIENT:
      return UUID_SERVCLASS_PANU;
    case PAN_ROLE_GN_SERVER:
      return UUID_SERVCLASS_GN;
    case PAN_ROLE_NAP_SERVER:
      return UUID_SERVCLASS_NAP;
    default:
      return 0;
  }
}

// The record of one role rebuilt when it is enabled, removed when not.
void set_record(UINT32* p_handle, bool enabled, UINT16 uuid, UINT8 level, const char* name, const char* desc) {
  if (*p_handle) SDP_DeleteRecord(*p_handle);
  *p_handle = enabled ? pan_register_with_sdp(uuid, level, name, desc) : 0;
}

bool is_multicast(const UINT8* dst) { return (dst[0] & 0x01) != 0; }

tPAN_CONN* first_user_connection() {
  for (tPAN_CONN& c : pan_cb.pcb)
    if (c.con_state == PAN_STATE_CONNECTED && c.src_uuid == UUID_SERVCLASS_PANU) return &c;
  return nullptr;
}

}  // namespace

void PAN_Init() {
  pan_cb = tPAN_CB{};
  pan_cb.trace_level = BT_TRACE_LEVEL_WARNING;
}

UINT8 PAN_SetTraceLevel(UINT8 new_level) {
  if (new_level == BT_TRACE_LEVEL_QUERY)
    pan_dump_status();
  else
    pan_cb.trace_level = new_level;
  return pan_cb.trace_level;
}

void PAN_Register(const tPAN_REGISTER* p_register) {
  BTM_SetDiscoverability(BTM_GENERAL_DISCOVERABLE, 0, 0);
  BTM_SetConnectability(BTM_CONNECTABLE, 0, 0);
  pan_register_with_bnep();
  if (p_register != nullptr) pan_cb.cb = *p_register;
}

void PAN_Deregister() {
  // Every callback but the transmit flow's.
  const tPAN_REGISTER kept{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, pan_cb.cb.pan_tx_data_flow_cb};
  pan_cb.cb = kept;
  PAN_SetRole(PAN_ROLE_INACTIVE, nullptr, nullptr, nullptr, nullptr);
  BNEP_Deregister();
}

tPAN_RESULT PAN_SetRole(UINT8 role, const UINT8* sec_mask, const char* p_user_name, const char* p_gn_name,
                        const char* p_nap_name) {
  const UINT8 all = PAN_ROLE_CLIENT | PAN_ROLE_GN_SERVER | PAN_ROLE_NAP_SERVER;
  if (role != 0 && !(role & all)) {
    PAN_TRACE_ERROR("PAN role %d is invalid", role);
    return PAN_FAILURE;
  }
  if (role == pan_cb.role) {
    PAN_TRACE_EVENT("PAN role already was set to: %d", role);
    return PAN_SUCCESS;
  }
  PAN_TRACE_API("PAN_SetRole() called with role 0x%x", role);
  const UINT8 levels[3] = {UINT8(sec_mask ? sec_mask[0] : 0), UINT8(sec_mask ? sec_mask[1] : 0),
                           UINT8(sec_mask ? sec_mask[2] : 0)};
  set_record(&pan_cb.pan_nap_sdp_handle, role & PAN_ROLE_NAP_SERVER, UUID_SERVCLASS_NAP, levels[2],
             or_default(p_nap_name, "Network Access Point Service"), "Public NAP");
  set_record(&pan_cb.pan_gn_sdp_handle, role & PAN_ROLE_GN_SERVER, UUID_SERVCLASS_GN, levels[1],
             or_default(p_gn_name, "Group Network Service"), "Quendil GN");
  set_record(&pan_cb.pan_user_sdp_handle, role & PAN_ROLE_CLIENT, UUID_SERVCLASS_PANU, levels[0],
             or_default(p_user_name, "PAN User Service"), "Laptop's PANU");
  if (role == PAN_ROLE_INACTIVE) pan_close_all_connections();
  pan_cb.role = role;
  PAN_TRACE_EVENT("PAN role set to: %d", role);
  return PAN_SUCCESS;
}

tPAN_RESULT PAN_Connect(const BD_ADDR rem_bda, UINT8 src_role, UINT8 dst_role, UINT16* handle) {
  if (handle) *handle = PAN_INVALID_HANDLE;
  if (!(pan_cb.role & src_role)) {
    PAN_TRACE_ERROR("PAN is not active for the role %d", src_role);
    return PAN_FAILURE;
  }
  const UINT16 src_uuid = uuid_of_role(src_role), dst_uuid_role = uuid_of_role(dst_role);
  if (src_uuid == 0 || dst_uuid_role == 0) {
    PAN_TRACE_ERROR("Either source %d or destination role %d is invalid", src_role, dst_role);
    return PAN_FAILURE;
  }
  tPAN_CONN* p_pcb = pan_get_pcb_by_addr(rem_bda);
  UINT16 dst_uuid = 0;
  if (src_role == PAN_ROLE_CLIENT) {
    if (pan_cb.num_conns > 1 || (pan_cb.num_conns == 1 && p_pcb == nullptr)) {
      PAN_TRACE_ERROR("Cannot make PANU connections when there are more than one connection");
      return PAN_INVALID_SRC_ROLE;
    }
    dst_uuid = dst_uuid_role;
  } else {
    if (dst_role != PAN_ROLE_CLIENT) {
      PAN_TRACE_ERROR("Source %d and Destination roles %d are not valid combination", src_role, dst_role);
      return PAN_FAILURE;
    }
    if (pan_cb.num_conns && p_pcb == nullptr && pan_cb.active_role == PAN_ROLE_CLIENT) {
      PAN_TRACE_ERROR("Device already have a connection in PANU role");
      return PAN_INVALID_SRC_ROLE;
    }
    dst_uuid = UUID_SERVCLASS_PANU;
  }
  const bool new_block = p_pcb == nullptr;
  if (new_block && (p_pcb = pan_allocate_pcb(rem_bda, BNEP_MAX_CONNECTIONS + 1)) == nullptr) {
    PAN_TRACE_ERROR("PAN Connection failed because of no resources");
    return PAN_NO_RESOURCES;
  }
  BTM_SetOutService(rem_bda, BTM_SEC_SERVICE_BNEP_PANU, src_role == PAN_ROLE_CLIENT ? dst_uuid : src_uuid);
  PAN_TRACE_API("PAN_Connect() for BD Addr %x.%x.%x.%x.%x.%x", rem_bda[0], rem_bda[1], rem_bda[2], rem_bda[3],
                rem_bda[4], rem_bda[5]);
  if (new_block) {
    pan_cb.num_conns++;
  } else if (p_pcb->con_state == PAN_STATE_CONN_START) {
    return PAN_WRONG_STATE;
  } else if (p_pcb->con_state == PAN_STATE_CONNECTED) {
    p_pcb->con_flags |= PAN_FLAGS_CONN_COMPLETED;
  }
  p_pcb->prv_src_uuid = p_pcb->src_uuid;
  p_pcb->prv_dst_uuid = p_pcb->dst_uuid;
  p_pcb->con_state = PAN_STATE_CONN_START;
  p_pcb->src_uuid = src_uuid;
  p_pcb->dst_uuid = dst_uuid;
  tSDP_UUID_VALUE s{}, d{};
  s.len = d.len = 2;
  s.uu.uuid16 = src_uuid;
  d.uu.uuid16 = dst_uuid;
  UINT16 bnep_handle = p_pcb->handle;
  pan_cb.prv_active_role = pan_cb.active_role;  // what a failed role change goes back to
  const tBNEP_RESULT r = BNEP_Connect(rem_bda, &s, &d, &bnep_handle);
  if (r != BNEP_SUCCESS) {
    PAN_TRACE_ERROR("PAN Connection failed for handle %d", p_pcb->handle);
    if (new_block) {
      // The block was counted when it was taken.
      if (pan_cb.num_conns) pan_cb.num_conns--;
      pan_release_pcb(p_pcb);
    } else {
      // A role change that could not start leaves the connection as it was.
      p_pcb->src_uuid = p_pcb->prv_src_uuid;
      p_pcb->dst_uuid = p_pcb->prv_dst_uuid;
      p_pcb->con_state = PAN_STATE_CONNECTED;
      p_pcb->con_flags &= ~PAN_FLAGS_CONN_COMPLETED;
    }
    return r;
  }
  p_pcb->handle = bnep_handle;
  // A role change whose security check failed at once has already been
  // undone by the connection-state callback: the active role stays.
  if (p_pcb->con_state == PAN_STATE_CONN_START) {
    PAN_TRACE_DEBUG("PAN_Connect() current active role set to %d", src_role);
    pan_cb.active_role = src_role;
  }
  if (handle) *handle = p_pcb->handle;
  return PAN_SUCCESS;
}

tPAN_RESULT PAN_Disconnect(UINT16 handle) {
  tPAN_CONN* p_pcb = pan_get_pcb_by_handle(handle);
  if (p_pcb == nullptr) {
    PAN_TRACE_ERROR("PAN connection not found for the handle %d", handle);
    return PAN_FAILURE;
  }
  const tBNEP_RESULT r = BNEP_Disconnect(p_pcb->handle);
  // Every block was counted when it was taken, connected or not.
  if (pan_cb.num_conns) pan_cb.num_conns--;
  if (p_pcb->con_state == PAN_STATE_CONNECTED && p_pcb->src_uuid == UUID_SERVCLASS_NAP && pan_cb.cb.pan_bridge_req_cb)
    pan_cb.cb.pan_bridge_req_cb(p_pcb->rem_bda, FALSE);
  pan_release_pcb(p_pcb);
  if (r != BNEP_SUCCESS) {
    PAN_TRACE_EVENT("Error in closing PAN connection");
    return PAN_FAILURE;
  }
  PAN_TRACE_EVENT("PAN connection closed");
  return PAN_SUCCESS;
}

namespace {

// The trace texts of one write call, in the order the checks come.
struct tPAN_WRITE_TEXTS {
  const char *user_ignored, *user_ok, *user_failed, *no_user, *wrong_handle, *not_active, *ignored, *failed, *ok;
};
const tPAN_WRITE_TEXTS kWriteTexts = {
    "PAN ignored data for PANU connection", "PAN successfully wrote data for the PANU connection",
    "PAN failed to write data for the PANU connection", "PAN Don't have any user connections",
    "PAN Data write for wrong addr", "PAN Data write when conn is not active", "PAN ignored data write to PANU",
    "PAN failed to send data to the PANU", "PAN successfully sent data to the PANU"};
const tPAN_WRITE_TEXTS kWriteBufTexts = {
    "PAN ignored data write for PANU connection", "PAN successfully wrote data for the PANU connection",
    "PAN failed to write data for the PANU connection", "PAN Don't have any user connections",
    "PAN Buf write for wrong handle", "PAN Buf write when conn is not active", "PAN ignored data buf write to PANU",
    "PAN failed to send data buf to the PANU", "PAN successfully sent data buf to the PANU"};

// A unicast write: in the PANU role to the user connection, else to the
// connection of the handle. send(bnep handle) writes through BNEP; drop()
// runs on every refusal before BNEP.
template <typename Send, typename Drop>
tPAN_RESULT write_unicast(UINT16 handle, const tPAN_WRITE_TEXTS& t, Send send, Drop drop) {
  if (pan_cb.active_role == PAN_ROLE_CLIENT) {
    tPAN_CONN* p_pcb = first_user_connection();
    if (p_pcb == nullptr) {
      PAN_TRACE_ERROR("%s", t.no_user);
      drop();
      return PAN_FAILURE;
    }
    const tBNEP_RESULT r = send(p_pcb->handle);
    if (r == BNEP_IGNORE_CMD)
      PAN_TRACE_DEBUG("%s", t.user_ignored);
    else if (r == BNEP_SUCCESS)
      PAN_TRACE_DEBUG("%s", t.user_ok);
    else
      PAN_TRACE_ERROR("%s", t.user_failed);
    return r;
  }
  tPAN_CONN* p_pcb = pan_get_pcb_by_handle(handle);
  if (p_pcb == nullptr) {
    PAN_TRACE_ERROR("%s", t.wrong_handle);
    drop();
    return PAN_FAILURE;
  }
  if (p_pcb->con_state != PAN_STATE_CONNECTED) {
    PAN_TRACE_ERROR("%s", t.not_active);
    drop();
    return PAN_FAILURE;
  }
  const tBNEP_RESULT r = send(p_pcb->handle);
  if (r == BNEP_IGNORE_CMD)
    PAN_TRACE_DEBUG("%s", t.ignored);
  else if (r != BNEP_SUCCESS)
    PAN_TRACE_ERROR("%s", t.failed);
  else
    PAN_TRACE_DEBUG("%s", t.ok);
  return r;
}

}  // namespace

tPAN_RESULT PAN_Write(UINT16 handle, const UINT8* dst, const UINT8* src, UINT16 protocol, const UINT8* p_data,
                      UINT16 len, BOOLEAN ext) {
  if (pan_cb.role == PAN_ROLE_INACTIVE || pan_cb.num_conns == 0) {
    PAN_TRACE_ERROR("PAN is not active Data write failed");
    return PAN_FAILURE;
  }
  if (dst == nullptr) return PAN_FAILURE;
  if (is_multicast(dst)) {
    for (tPAN_CONN& c : pan_cb.pcb)
      if (c.con_state == PAN_STATE_CONNECTED) BNEP_Write(c.handle, dst, p_data, len, protocol, src, ext);
    return PAN_SUCCESS;
  }
  return write_unicast(
      handle, kWriteTexts, [&](UINT16 h) { return BNEP_Write(h, dst, p_data, len, protocol, src, ext); }, [] {});
}

tPAN_RESULT PAN_WriteBuf(UINT16 handle, const UINT8* dst, const UINT8* src, UINT16 protocol, BT_HDR* p_buf,
                         BOOLEAN ext) {
  if (p_buf == nullptr) return PAN_FAILURE;
  if (dst != nullptr && is_multicast(dst)) {
    PAN_Write(handle, dst, src, protocol, bt_hdr_data(p_buf), p_buf->len, ext);
    GKI_freebuf(p_buf);
    return PAN_SUCCESS;
  }
  if (pan_cb.role == PAN_ROLE_INACTIVE || pan_cb.num_conns == 0 || dst == nullptr) {
    PAN_TRACE_ERROR("PAN is not active Data write failed");
    GKI_freebuf(p_buf);
    return PAN_FAILURE;
  }
  return write_unicast(
      handle, kWriteBufTexts, [&](UINT16 h) { return BNEP_WriteBuf(h, dst, p_buf, protocol, src, ext); },
      [&] { GKI_freebuf(p_buf); });
}

namespace {
// A filter set on the connection of a PAN handle, through BNEP's call.
template <typename Range, typename Set>
tPAN_RESULT set_filters(UINT16 handle, UINT16 num, const Range* p_start, const Range* p_end, Set set,
                        const char* fail_text, const char* ok_text) {
  tPAN_CONN* p_pcb = pan_get_pcb_by_handle(handle);
  if (p_pcb == nullptr) {
    PAN_TRACE_ERROR("PAN connection not found for the handle %d", handle);
    return PAN_FAILURE;
  }
  const tBNEP_RESULT r = set(p_pcb->handle, num, p_start, p_end);
  if (r != BNEP_SUCCESS)
    PAN_TRACE_ERROR(fail_text, handle);
  else
    PAN_TRACE_API(ok_text, handle);
  return r;
}
}  // namespace

tPAN_RESULT PAN_SetProtocolFilters(UINT16 handle, UINT16 num_filters, const UINT16* p_start_array,
                                   const UINT16* p_end_array) {
  return set_filters(handle, num_filters, p_start_array, p_end_array, BNEP_SetProtocolFilters,
                     "PAN failed to set protocol filters for handle %d",
                     "PAN successfully sent protocol filters for handle %d");
}

tPAN_RESULT PAN_SetMulticastFilters(UINT16 handle, UINT16 num_mcast_filters, const UINT8* p_start_array,
                                    const UINT8* p_end_array) {
  return set_filters(handle, num_mcast_filters, p_start_array, p_end_array, BNEP_SetMulticastFilters,
                     "PAN failed to set multicast filters for handle %d",
                     "PAN successfully sent multicast filters for handle %d");
}

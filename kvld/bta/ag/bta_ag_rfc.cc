// The audio gateway's SDP records, RFCOMM server and client ports, port
// callbacks and the discovery of the peer's headset or hands-free record.
#include <cstring>

#include "bta/ag/bta_ag_co.h"
#include "bta/ag/bta_ag_int.h"
#include "bta/sys/bta_sys_conn.h"
#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/rfcomm/port_api.h"

#define BTA_AG_MTU 256
#define BTA_AG_DISC_BUF_SIZE 4112
#define BTA_AG_PSM_RFCOMM 3
#define BTA_AG_PROTO_RFCOMM 3

namespace {

// ---- port callbacks, one set per control block ----

void mgmt_cback(UINT32 code, UINT16 port_handle, UINT16 handle) {
  tBTA_AG_SCB* p_scb = bta_ag_scb_by_idx(handle);
  if (p_scb == nullptr) return;
  if (code == PORT_RES_SUCCESS) {
    bool ours = (p_scb->conn_handle && p_scb->conn_handle == port_handle);
    if (p_scb->conn_handle == 0)
      for (UINT16 h : p_scb->serv_handle)
        if (h && h == port_handle) ours = true;
    if (!ours) {
      APPL_TRACE_DEBUG("bta_ag_mgmt_cback: PORT_SUCCESS, ignoring handle = %d", port_handle);
      return;
    }
    auto* p = static_cast<tBTA_AG_RFC*>(GKI_getbuf(sizeof(tBTA_AG_RFC)));
    if (p == nullptr) return;
    p->hdr = BT_HDR{BTA_AG_RFC_OPEN_EVT, 0, 0, handle};
    p->port_handle = port_handle;
    bta_sys_sendmsg(p);
  } else if (port_handle == p_scb->conn_handle) {
    auto* p = static_cast<tBTA_AG_RFC*>(GKI_getbuf(sizeof(tBTA_AG_RFC)));
    if (p == nullptr) return;
    p->hdr = BT_HDR{BTA_AG_RFC_CLOSE_EVT, 0, 0, handle};
    p->port_handle = port_handle;
    bta_sys_sendmsg(p);
  } else {
    APPL_TRACE_DEBUG("ag_mgmt_cback ignoring handle:%d", port_handle);
  }
}

void port_cback(UINT32, UINT16 port_handle, UINT16 handle) {
  tBTA_AG_SCB* p_scb = bta_ag_scb_by_idx(handle);
  if (p_scb == nullptr) return;
  if (port_handle != p_scb->conn_handle) {
    APPL_TRACE_DEBUG("ag_port_cback ignoring handle:%d conn_handle = %d other handle = %d", port_handle,
                     p_scb->conn_handle, handle);
    return;
  }
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR)));
  if (p == nullptr) return;
  *p = BT_HDR{BTA_AG_RFC_DATA_EVT, 0, 0, handle};
  bta_sys_sendmsg(p);
}

int data_cback(UINT16, void* p_data, UINT16 len, UINT16 handle) {
  bta_ag_co_tx_write(handle, static_cast<const UINT8*>(p_data), len);
  return 0;
}

void bta_ag_mgmt_cback_1(UINT32 code, UINT16 port) { mgmt_cback(code, port, 1); }
void bta_ag_mgmt_cback_2(UINT32 code, UINT16 port) { mgmt_cback(code, port, 2); }
void bta_ag_port_cback_1(UINT32 code, UINT16 port) { port_cback(code, port, 1); }
void bta_ag_port_cback_2(UINT32 code, UINT16 port) { port_cback(code, port, 2); }
int bta_ag_data_cback_1(UINT16 port, void* p, UINT16 len) { return data_cback(port, p, len, 1); }
int bta_ag_data_cback_2(UINT16 port, void* p, UINT16 len) { return data_cback(port, p, len, 2); }

tPORT_CONN_CBACK* const bta_ag_mgmt_cback_tbl[] = {bta_ag_mgmt_cback_1, bta_ag_mgmt_cback_2};
tPORT_EVENT_CBACK* const bta_ag_port_cback_tbl[] = {bta_ag_port_cback_1, bta_ag_port_cback_2};
tPORT_DATA_CBACK* const bta_ag_data_cback_tbl[] = {bta_ag_data_cback_1, bta_ag_data_cback_2};

// ---- SDP callbacks ----

void sdp_cback(UINT16 status, UINT16 handle) {
  APPL_TRACE_DEBUG("bta_ag_sdp_cback status:0x%x", status);
  tBTA_AG_SCB* p_scb = bta_ag_scb_by_idx(handle);
  if (p_scb == nullptr) return;
  bta_ag_post_event(p_scb, p_scb->role == BTA_AG_ROLE_INT ? BTA_AG_DISC_INT_RES_EVT : BTA_AG_DISC_ACP_RES_EVT,
                    status);
}
void bta_ag_sdp_cback_1(UINT16 status) { sdp_cback(status, 1); }
void bta_ag_sdp_cback_2(UINT16 status) { sdp_cback(status, 2); }
tSDP_DISC_CMPL_CB* const bta_ag_sdp_cback_tbl[] = {bta_ag_sdp_cback_1, bta_ag_sdp_cback_2};

size_t cb_slot(const tBTA_AG_SCB* p_scb) { return size_t(bta_ag_scb_to_idx(p_scb) - 1); }

}  // namespace

// ---- records ----

BOOLEAN bta_ag_add_record(UINT16 service_uuid, const char* p_service_name, UINT8 scn, UINT32 features,
                          UINT32 sdp_handle) {
  APPL_TRACE_DEBUG("bta_ag_add_record uuid: %x", service_uuid);
  bool ok = true;
  tSDP_PROTO_ELEMENT proto[2]{};
  proto[0].proto_uuid = UUID_PROTOCOL_L2CAP;
  proto[0].param_count = 0;
  proto[1].proto_uuid = UUID_PROTOCOL_RFCOMM;
  proto[1].param_count = 1;
  proto[1].params[0] = scn;
  ok &= SDP_AddProtocolList(sdp_handle, 2, proto) != 0;
  const UINT16 classes[2] = {service_uuid, 0x1203};
  ok &= SDP_AddServiceClassIdList(sdp_handle, 2, classes) != 0;
  bool hf = service_uuid == 0x111F;
  ok &= SDP_AddProfileDescriptorList(sdp_handle, hf ? 0x111E : 0x1108, hf ? 0x0105 : 0x0102) != 0;
  if (p_service_name && p_service_name[0] != '\0')
    ok &= SDP_AddAttribute(sdp_handle, ATTR_ID_SERVICE_NAME, TEXT_STR_DESC_TYPE, UINT32(std::strlen(p_service_name) + 1),
                           reinterpret_cast<const UINT8*>(p_service_name)) != 0;
  if (hf) {
    UINT8 network = (features & BTA_AG_FEAT_REJECT) ? 1 : 0;
    ok &= SDP_AddAttribute(sdp_handle, 0x0301, UINT_DESC_TYPE, 1, &network) != 0;
    UINT16 feat = UINT16(features & 0x1F);
    if (features & BTA_AG_FEAT_CODEC) feat |= 0x20;
    const UINT8 be[2] = {UINT8(feat >> 8), UINT8(feat)};
    ok &= SDP_AddAttribute(sdp_handle, 0x0311, UINT_DESC_TYPE, 2, be) != 0;
  }
  const UINT16 browse = 0x1002;
  ok &= SDP_AddUuidSequence(sdp_handle, ATTR_ID_BROWSE_GROUP_LIST, 1, &browse) != 0;
  return ok;
}

void bta_ag_create_records(tBTA_AG_SCB* p_scb, tBTA_AG_DATA* p_data) {
  for (int i = 0; i < BTA_AG_NUM_IDX; ++i) {
    if (!(p_scb->reg_services & bta_ag_svc_mask[i]) || bta_ag_cb.profile[i].sdp_handle) continue;
    bta_ag_cb.profile[i].sdp_handle = SDP_CreateRecord();
    bta_ag_cb.profile[i].scn = (i == BTA_AG_HFP) ? 1 : BTM_AllocateSCN();
    bta_ag_add_record(bta_ag_uuid[i], p_data->api_register.p_name[i], bta_ag_cb.profile[i].scn,
                      p_data->api_register.features, bta_ag_cb.profile[i].sdp_handle);
    bta_sys_add_uuid(bta_ag_uuid[i]);
  }
  p_scb->hsp_version = 0x0102;
}

void bta_ag_del_records(tBTA_AG_SCB* p_scb) {
  UINT32 others = 0;
  for (const tBTA_AG_SCB& s : bta_ag_cb.scb)
    if (&s != p_scb && s.in_use && !s.dealloc) others |= s.reg_services;
  UINT32 services = p_scb->reg_services & ~others;
  for (int i = 0; i < BTA_AG_NUM_IDX; ++i) {
    if (!(services & bta_ag_svc_mask[i])) continue;
    APPL_TRACE_DEBUG("bta_ag_del_records %d", i);
    if (bta_ag_cb.profile[i].sdp_handle) {
      SDP_DeleteRecord(bta_ag_cb.profile[i].sdp_handle);
      bta_ag_cb.profile[i].sdp_handle = 0;
    }
    // The hands-free gateway's channel 1 never came from the allocator.
    if (i == BTA_AG_HSP && bta_ag_cb.profile[i].scn) BTM_FreeSCN(bta_ag_cb.profile[i].scn);
    BTM_SecClrService(bta_ag_sec_id[i]);
    bta_sys_remove_uuid(bta_ag_uuid[i]);
  }
}

// ---- ports ----

void bta_ag_setup_port(tBTA_AG_SCB* p_scb, UINT16 handle) {
  size_t i = cb_slot(p_scb);
  if (bta_ag_cb.parse_mode == BTA_AG_PASS_THROUGH) PORT_SetDataCallback(handle, bta_ag_data_cback_tbl[i]);
  PORT_SetEventMask(handle, PORT_EVT_RXCHAR);
  PORT_SetEventCallback(handle, bta_ag_port_cback_tbl[i]);
}

void bta_ag_start_servers(tBTA_AG_SCB* p_scb, UINT32 services) {
  for (int i = 0; i < BTA_AG_NUM_IDX; ++i) {
    if (!(services & bta_ag_svc_mask[i])) continue;
    BTM_SetSecurityLevel(FALSE, "", bta_ag_sec_id[i], p_scb->serv_sec_mask, BTA_AG_PSM_RFCOMM, BTA_AG_PROTO_RFCOMM,
                         bta_ag_cb.profile[i].scn);
    int status = RFCOMM_CreateConnection(bta_ag_uuid[i], bta_ag_cb.profile[i].scn, TRUE, BTA_AG_MTU, bd_addr_any,
                                         &p_scb->serv_handle[i], bta_ag_mgmt_cback_tbl[cb_slot(p_scb)]);
    if (status == PORT_RES_SUCCESS) {
      bta_ag_setup_port(p_scb, p_scb->serv_handle[i]);
    } else {
      p_scb->serv_handle[i] = 0;
      APPL_TRACE_DEBUG("bta_ag_start_servers: RFCOMM_CreateConnection returned error:%d", status);
    }
  }
}

void bta_ag_close_servers(tBTA_AG_SCB* p_scb, UINT32 services) {
  for (int i = 0; i < BTA_AG_NUM_IDX; ++i) {
    if (!(services & bta_ag_svc_mask[i]) || p_scb->serv_handle[i] == 0) continue;
    RFCOMM_RemoveServer(p_scb->serv_handle[i]);
    p_scb->serv_handle[i] = 0;
  }
}

void bta_ag_rfc_do_open(tBTA_AG_SCB* p_scb, tBTA_AG_DATA* p_data) {
  UINT8 i = p_scb->conn_service;
  BTM_SetSecurityLevel(TRUE, "", bta_ag_sec_id[i], p_scb->cli_sec_mask, BTA_AG_PSM_RFCOMM, BTA_AG_PROTO_RFCOMM,
                       p_scb->peer_scn);
  if (RFCOMM_CreateConnection(bta_ag_uuid[i], p_scb->peer_scn, FALSE, BTA_AG_MTU, p_scb->peer_addr,
                              &p_scb->conn_handle, bta_ag_mgmt_cback_tbl[cb_slot(p_scb)]) == PORT_RES_SUCCESS) {
    bta_ag_setup_port(p_scb, p_scb->conn_handle);
    APPL_TRACE_DEBUG("bta_ag_rfc_do_open : conn_handle = %d", p_scb->conn_handle);
  } else {
    p_scb->conn_handle = 0;
    bta_ag_sm_execute(p_scb, BTA_AG_RFC_CLOSE_EVT, p_data);
  }
}

void bta_ag_rfc_do_close(tBTA_AG_SCB* p_scb, tBTA_AG_DATA*) {
  if (p_scb->conn_handle) {
    RFCOMM_RemoveConnection(p_scb->conn_handle);
  } else {
    BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR)));
    if (p == nullptr) return;
    *p = BT_HDR{BTA_AG_RFC_CLOSE_EVT, 0, 0, bta_ag_scb_to_idx(p_scb)};
    bta_sys_sendmsg(p);
  }
}

// ---- discovery ----

void bta_ag_do_disc(tBTA_AG_SCB* p_scb, UINT32 service) {
  UINT16 attrs[4];
  UINT16 num_attr = 0;
  UINT16 uuid;
  attrs[num_attr++] = ATTR_ID_SERVICE_CLASS_ID_LIST;
  if (service & BTA_HFP_SERVICE_MASK) {
    uuid = 0x111E;
    if (p_scb->role == BTA_AG_ROLE_INT) attrs[num_attr++] = ATTR_ID_PROTOCOL_DESC_LIST;
    attrs[num_attr++] = ATTR_ID_BT_PROFILE_DESC_LIST;
    attrs[num_attr++] = 0x0311;
  } else {
    if (p_scb->role != BTA_AG_ROLE_INT) return;  // no discovery for an incoming headset
    uuid = p_scb->hsp_version == 0x0102 ? 0x1131 : 0x1108;
    attrs[num_attr++] = ATTR_ID_PROTOCOL_DESC_LIST;
    attrs[num_attr++] = ATTR_ID_BT_PROFILE_DESC_LIST;
    attrs[num_attr++] = 0x0302;
  }
  tSDP_UUID_VALUE uuid_list{};
  uuid_list.len = 2;
  uuid_list.uu.uuid16 = uuid;
  if (p_scb->p_disc_db) GKI_freebuf(p_scb->p_disc_db);
  p_scb->p_disc_db = static_cast<tSDP_DISC_DATABASE*>(GKI_getbuf(BTA_AG_DISC_BUF_SIZE));
  bool ok = p_scb->p_disc_db != nullptr &&
            SDP_InitDiscoveryDb(p_scb->p_disc_db, BTA_AG_DISC_BUF_SIZE, 1, &uuid_list, num_attr, attrs) &&
            SDP_ServiceSearchAttributeRequest(p_scb->peer_addr, p_scb->p_disc_db, bta_ag_sdp_cback_tbl[cb_slot(p_scb)]);
  if (!ok) {
    bta_ag_free_db(p_scb, nullptr);
    bta_ag_sm_execute(p_scb, BTA_AG_DISC_FAIL_EVT, nullptr);
  }
}

BOOLEAN bta_ag_sdp_find_attr(tBTA_AG_SCB* p_scb, UINT32 service) {
  UINT16 uuid;
  if (service & BTA_HFP_SERVICE_MASK) {
    p_scb->peer_version = 0x0101;
    uuid = 0x111E;
  } else if ((service & BTA_HSP_SERVICE_MASK) && p_scb->role == BTA_AG_ROLE_INT) {
    p_scb->peer_version = 0x0100;
    uuid = 0x1131;
  } else {
    return FALSE;
  }
  tSDP_DISC_REC* p_rec = nullptr;
  for (;;) {
    p_rec = SDP_FindServiceInDb(p_scb->p_disc_db, uuid, p_rec);
    if (p_rec == nullptr) {
      if (uuid == 0x1131) {
        uuid = 0x1108;
        continue;
      }
      return FALSE;
    }
    if (p_scb->role == BTA_AG_ROLE_INT) {
      tSDP_PROTO_ELEMENT pe{};
      if (!SDP_FindProtocolListElemInRec(p_rec, UUID_PROTOCOL_RFCOMM, &pe) || pe.param_count < 1) continue;
      p_scb->peer_scn = UINT8(pe.params[0]);
    }
    break;
  }
  UINT16 version = 0;
  if (SDP_FindProfileVersionInRec(p_rec, uuid, &version)) p_scb->peer_version = version;
  if (service & BTA_HFP_SERVICE_MASK) {
    tSDP_DISC_ATTRIBUTE* p_attr = SDP_FindAttributeInRec(p_rec, 0x0311);
    if (p_attr && p_scb->peer_features == 0) p_scb->peer_features = p_attr->attr_val.u16;
  } else {
    tSDP_DISC_ATTRIBUTE* p_attr = SDP_FindAttributeInRec(p_rec, 0x0302);
    if (p_attr) {
      if (p_attr->attr_val.u8)
        p_scb->peer_features |= BTA_AG_PEER_FEAT_VOL;
      else
        p_scb->peer_features &= ~BTA_AG_PEER_FEAT_VOL;
    }
  }
  return TRUE;
}

void bta_ag_free_db(tBTA_AG_SCB* p_scb, tBTA_AG_DATA*) {
  if (p_scb->p_disc_db) GKI_freebuf(p_scb->p_disc_db);
  p_scb->p_disc_db = nullptr;
}

void bta_ag_disc_int_res(tBTA_AG_SCB* p_scb, tBTA_AG_DATA* p_data) {
  UINT16 status = p_data->disc_result.status;
  UINT16 event = BTA_AG_DISC_FAIL_EVT;
  if ((status == SDP_SUCCESS || status == SDP_DB_FULL) && bta_ag_sdp_find_attr(p_scb, p_scb->open_services)) {
    p_scb->conn_service = bta_ag_service_to_idx(p_scb->open_services);
    event = BTA_AG_DISC_OK_EVT;
  }
  bta_ag_free_db(p_scb, nullptr);
  if (event == BTA_AG_DISC_FAIL_EVT &&
      (status == SDP_SUCCESS || status == SDP_DB_FULL || status == SDP_STATUS_NO_MATCH)) {
    if ((p_scb->open_services & BTA_HFP_SERVICE_MASK) && (p_scb->open_services & BTA_HSP_SERVICE_MASK)) {
      p_scb->open_services &= ~BTA_HFP_SERVICE_MASK;
      bta_ag_do_disc(p_scb, p_scb->open_services);
      return;
    }
    if ((p_scb->open_services & BTA_HSP_SERVICE_MASK) && p_scb->hsp_version == 0x0102) {
      p_scb->hsp_version = 0x0100;
      bta_ag_do_disc(p_scb, p_scb->open_services);
      return;
    }
  }
  bta_ag_sm_execute(p_scb, event, p_data);
}

void bta_ag_disc_acp_res(tBTA_AG_SCB* p_scb, tBTA_AG_DATA* p_data) {
  UINT16 status = p_data->disc_result.status;
  if (status == SDP_SUCCESS || status == SDP_DB_FULL) bta_ag_sdp_find_attr(p_scb, bta_ag_svc_mask[p_scb->conn_service]);
  bta_ag_free_db(p_scb, nullptr);
}

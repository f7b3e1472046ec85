// The extended inquiry response the device manager builds from the local
// name, the services' 16-bit UUIDs, the client's custom UUIDs and the
// maker-specific elements, and the local Device-ID records.
#include <cstring>

#include "bta/dm/bta_dm_int.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "stack/btm/btm_api.h"
#include "stack/hci/hcidefs.h"

namespace {
constexpr UINT8 BTM_EIR_SHORTENED_LOCAL_NAME_TYPE = 0x08;
constexpr UINT8 BTM_EIR_COMPLETE_LOCAL_NAME_TYPE = 0x09;
constexpr UINT8 BTM_EIR_FLAGS_TYPE = 0x01;
constexpr UINT8 BTM_EIR_MANUFACTURER_SPECIFIC_TYPE = 0xFF;
constexpr UINT8 BTM_EIR_MORE_16BITS_UUID_TYPE = 0x02;
constexpr UINT8 BTM_EIR_MORE_32BITS_UUID_TYPE = 0x04;
constexpr UINT8 BTM_EIR_COMPLETE_32BITS_UUID_TYPE = 0x05;
constexpr UINT8 BTM_EIR_MORE_128BITS_UUID_TYPE = 0x06;
constexpr UINT8 BTM_EIR_COMPLETE_128BITS_UUID_TYPE = 0x07;
// Room for the elements: the 240-byte block less the name element's two
// header bytes and the closing byte's worth of slack, as the sizes below
// count it.
constexpr int kEirRoom = 222;
constexpr int kZntvMax = 237;

// The number of 16-bit UUIDs in the EIR service mask (counted up to 111).
int count_services() {
  int n = 0;
  for (int b = 0; b < BTM_EIR_MAX_SERVICES && n < 111; ++b)
    if ((bta_dm_cb.eir_uuid[b / 32] >> (b % 32)) & 1) ++n;
  return n;
}

// Writes one UUID list element of the custom UUIDs of one size, at most
// max of them; the type says whether one was left out.
int custom_uuids(kvl::ByteWriter& w, UINT16 len, int max, BOOLEAN* p_cut) {
  int n = 0;
  for (const tBT_UUID& u : bta_dm_cb.custom_uuid) {
    if (u.len != len) continue;
    if (n >= max) {
      *p_cut = TRUE;
      continue;
    }
    if (len == 2) w.u16le(u.uu.uuid16);
    else if (len == 4) w.u32le(u.uu.uuid32);
    else w.bytes_reversed(u.uu.uuid128, 16);
    ++n;
  }
  return n;
}

void uuid_element(kvl::ByteWriter& w, int* p_room, UINT16 len, UINT8 complete, UINT8 more, const char* bits) {
  int max = (*p_room - 2) / len;
  UINT8 body[BTM_EIR_MAX_LEN];
  kvl::ByteWriter list(body, sizeof body);
  BOOLEAN cut = FALSE;
  int n = custom_uuids(list, len, max, &cut);
  if (cut) APPL_TRACE_WARNING("BTA EIR: UUID %s-bit list is truncated", bits);
  w.u8(UINT8(len * n + 1)).u8(cut ? more : complete).bytes(body, list.size());
  *p_room -= len * n + 2;
}
}  // namespace

void bta_dm_set_eir(const char* local_name) {
  if (bta_dm_cb.disable_timer.in_use || bta_dm_cb.app_ready_timer.in_use || !bta_dm_cb.owns_stack_cbacks) return;
  if (local_name == nullptr) {
    char* p_name = nullptr;
    if (BTM_ReadLocalDeviceName(&p_name) != BTM_SUCCESS) {
      APPL_TRACE_ERROR("Fail to read local device name for EIR");
      p_name = nullptr;
    }
    local_name = p_name;
  }
  auto* p_buf = static_cast<BT_HDR*>(GKI_getpoolbuf(GKI_POOL_ID_2));
  if (p_buf == nullptr) {
    APPL_TRACE_ERROR("bta_dm_set_eir couldn't allocate buffer");
    return;
  }
  *p_buf = BT_HDR{0, 0, 0, 0};
  UINT8* eir = bt_hdr_data(p_buf) + HCI_CMD_PREAMBLE_SIZE + 1;
  std::memset(eir, 0, HCI_EXT_INQ_RESPONSE_LEN);
  kvl::ByteWriter w(eir, HCI_EXT_INQ_RESPONSE_LEN);
  APPL_TRACE_DEBUG("BTA is generating EIR");

  const tBTA_DM_EIR_CONF& cfg = *p_bta_dm_eir_cfg;
  int name_len = local_name ? int(strnlen(local_name, BTA_DM_NAME_LEN - 1)) : 0;
  int num_uuid = count_services();
  if (name_len > cfg.bta_dm_eir_min_name_len && name_len > kEirRoom - 2 - 2 * num_uuid) {
    APPL_TRACE_WARNING("BTA EIR: local name is shortened");
    name_len = cfg.bta_dm_eir_min_name_len;
    w.u8(UINT8(name_len + 1)).u8(BTM_EIR_SHORTENED_LOCAL_NAME_TYPE);
  } else {
    w.u8(UINT8(name_len + 1)).u8(BTM_EIR_COMPLETE_LOCAL_NAME_TYPE);
  }
  w.bytes(reinterpret_cast<const UINT8*>(local_name), size_t(name_len));
  int room = kEirRoom - name_len;

  if (room > 1) {  // 16-bit UUIDs: the services' first, then the client's
    int max = (room - 2) / 2;
    UINT8 body[BTM_EIR_MAX_LEN];
    UINT8* p = body;
    UINT8 n = 0;
    UINT8 type = BTM_GetEirSupportedServices(bta_dm_cb.eir_uuid, &p, UINT8(max), &n);
    int count = n;
    if (type == BTM_EIR_MORE_16BITS_UUID_TYPE) {
      APPL_TRACE_WARNING("BTA EIR: UUID 16-bit list is truncated");
    } else {
      kvl::ByteWriter list(p, sizeof body - size_t(p - body));
      BOOLEAN cut = FALSE;
      count += custom_uuids(list, 2, max - count, &cut);
      p += list.size();
      if (cut) {
        type = BTM_EIR_MORE_16BITS_UUID_TYPE;
        APPL_TRACE_WARNING("BTA EIR: UUID 16-bit list is truncated");
      }
    }
    w.u8(UINT8(2 * count + 1)).u8(type).bytes(body, size_t(p - body));
    room -= 2 * count + 2;
  }
  if (room > 1) uuid_element(w, &room, 4, BTM_EIR_COMPLETE_32BITS_UUID_TYPE, BTM_EIR_MORE_32BITS_UUID_TYPE, "32");
  if (room > 1)
    uuid_element(w, &room, 16, BTM_EIR_COMPLETE_128BITS_UUID_TYPE, BTM_EIR_MORE_128BITS_UUID_TYPE, "128");

  if (cfg.bta_dm_eir_flag_len && cfg.bta_dm_eir_flags && cfg.bta_dm_eir_flag_len + 1 < room) {
    w.u8(UINT8(cfg.bta_dm_eir_flag_len + 1)).u8(BTM_EIR_FLAGS_TYPE).bytes(cfg.bta_dm_eir_flags, cfg.bta_dm_eir_flag_len);
    room -= cfg.bta_dm_eir_flag_len + 2;
  }
  UINT8* p_manu_len = nullptr;
  if (cfg.bta_dm_eir_manufac_spec_len && cfg.bta_dm_eir_manufac_spec && cfg.bta_dm_eir_manufac_spec_len + 1 < room) {
    p_manu_len = w.cur();
    w.u8(UINT8(cfg.bta_dm_eir_manufac_spec_len + 1))
        .u8(BTM_EIR_MANUFACTURER_SPECIFIC_TYPE)
        .bytes(cfg.bta_dm_eir_manufac_spec, cfg.bta_dm_eir_manufac_spec_len);
    room -= cfg.bta_dm_eir_manufac_spec_len + 2;
  }
  if (const UINT8* z = bta_dm_cb.p_zntv_spec) {
    int total = z[0];
    if (total + 3 < room) {
      if (p_manu_len != nullptr) {
        *p_manu_len = UINT8(*p_manu_len + total);
        w.bytes(z + 1, size_t(total));
        room -= total;
      } else {
        w.u8(UINT8(total + 3)).u8(BTM_EIR_MANUFACTURER_SPECIFIC_TYPE).u16le(bta_dm_eir_company_id).bytes(z + 1, size_t(total));
        room -= total + 4;
      }
    }
  }
  if (room > 0) w.u8(0);
  BTM_WriteEIR(p_buf);
}

void bta_dm_app_ready_timer_cback(TIMER_LIST_ENT*) { bta_dm_set_eir(nullptr); }

void bta_dm_eir_update_uuid(UINT16 uuid16, BOOLEAN adding) {
  if (!BTM_HasEirService(p_bta_dm_eir_cfg->uuid_mask, uuid16)) return;
  if (adding) {
    APPL_TRACE_EVENT("Adding UUID=0x%04X into EIR", uuid16);
    BTM_AddEirService(bta_dm_cb.eir_uuid, uuid16);
  } else {
    APPL_TRACE_EVENT("Removing UUID=0x%04X from EIR", uuid16);
    BTM_RemoveEirService(bta_dm_cb.eir_uuid, uuid16);
  }
  bta_dm_set_eir(nullptr);
  APPL_TRACE_EVENT("bta_dm_eir_update_uuid UUID bit mask=0x%08X %08X", bta_dm_cb.eir_uuid[1], bta_dm_cb.eir_uuid[0]);
}

void bta_dm_update_eir_uuid(tBTA_DM_MSG* p_data) {
  const tBT_UUID& u = p_data->update_eir_uuid.uuid;
  if (u.len != 2 && u.len != 4 && u.len != 16) {
    APPL_TRACE_ERROR("bta_dm_update_eir_uuid: UUID length %d refused", u.len);
    return;
  }
  auto same = [&](const tBT_UUID& s) { return s.len == u.len && std::memcmp(&s.uu, &u.uu, u.len) == 0; };
  if (p_data->update_eir_uuid.is_add) {
    for (const tBT_UUID& s : bta_dm_cb.custom_uuid)
      if (same(s)) {
        APPL_TRACE_WARNING("UUID is already added for EIR");
        return;
      }
    tBT_UUID* free_slot = nullptr;
    for (tBT_UUID& s : bta_dm_cb.custom_uuid)
      if (s.len == 0) {
        free_slot = &s;
        break;
      }
    if (free_slot == nullptr) {
      APPL_TRACE_WARNING("No space to add UUID for EIR");
      return;
    }
    *free_slot = u;
  } else {
    tBT_UUID* found = nullptr;
    for (tBT_UUID& s : bta_dm_cb.custom_uuid)
      if (same(s)) {
        found = &s;
        break;
      }
    if (found == nullptr) {
      APPL_TRACE_WARNING("UUID is not found for EIR");
      return;
    }
    *found = tBT_UUID{};
  }
  bta_dm_set_eir(nullptr);
}

BOOLEAN bta_dm_eir_add_zntv_spec(UINT8 type, UINT8 len, const UINT8* p_data) {
  if (bta_dm_cb.p_zntv_spec == nullptr) {
    bta_dm_cb.p_zntv_spec = static_cast<UINT8*>(GKI_getbuf(BTA_DM_EIR_ZNTV_BUF_LEN));
    if (bta_dm_cb.p_zntv_spec == nullptr) {
      APPL_TRACE_ERROR("bta_dm_eir_add_zntv_spec(): GKI_getbuf() failed");
      return FALSE;
    }
    bta_dm_cb.p_zntv_spec[0] = 0;
  }
  UINT8* z = bta_dm_cb.p_zntv_spec;
  if (z[0] + len > kZntvMax) {
    APPL_TRACE_ERROR("bta_dm_eir_add_zntv_spec(): Too much data");
    return FALSE;
  }
  kvl::ByteWriter w(z + 1 + z[0], BTA_DM_EIR_ZNTV_BUF_LEN - 1 - z[0]);
  w.u8(type).u8(len).bytes(p_data, len);
  if (!w.ok()) {
    APPL_TRACE_ERROR("bta_dm_eir_add_zntv_spec(): Too much data");
    return FALSE;
  }
  z[0] = UINT8(z[0] + len + 2);
  bta_dm_set_eir(nullptr);
  return TRUE;
}

BOOLEAN bta_dm_eir_remove_zntv_spec(UINT8 type, UINT8 len, const UINT8* p_data) {
  UINT8* z = bta_dm_cb.p_zntv_spec;
  if (z == nullptr) {
    APPL_TRACE_ERROR("bta_dm_eir_remove_zntv_spec(): No ZNTV Aware data");
    return FALSE;
  }
  int total = z[0];
  int pos = 0;
  while (pos + 2 <= total) {
    UINT8* e = z + 1 + pos;
    int elen = e[1];
    if (pos + 2 + elen > total) break;
    if (e[0] == type && elen == len && std::memcmp(e + 2, p_data, len) == 0) {
      std::memmove(e, e + 2 + elen, size_t(total - pos - 2 - elen));
      z[0] = UINT8(total - len - 2);
      if (z[0] == 0) {
        GKI_freebuf(z);
        bta_dm_cb.p_zntv_spec = nullptr;
      }
      bta_dm_set_eir(nullptr);
      return TRUE;
    }
    pos += 2 + elen;
  }
  APPL_TRACE_ERROR("bta_dm_eir_remove_zntv_spec(): Not found");
  return FALSE;
}

void BTA_GetEirService(UINT8* p_eir, tBTA_SVC_MASK* p_services) {
  UINT8 num = 0;
  UINT8 list[32 * 2];
  BTM_GetEirUuidList(p_eir, 2, &num, list, 32);
  for (UINT8 i = 0; i < num; ++i) {
    UINT16 u = UINT16(list[2 * i] | (list[2 * i + 1] << 8));
    for (UINT8 id = 0; id < BTA_MAX_SERVICE_ID; ++id)
      if (bta_service_id_to_uuid_lkup_tbl[id] == u) *p_services |= UINT32{1} << id;
  }
}

UINT8* BTA_CheckEirData(UINT8* p_eir, UINT8 type, UINT8* p_length) { return BTM_CheckEirData(p_eir, type, p_length); }

// ---- Device ID ----
tBTA_STATUS BTA_DmSetLocalDiRecord(const tSDP_DEVICE_ID_INFO* p_device_info, UINT32* p_handle) {
  if (bta_dm_di_cb.di_num >= BTA_DI_NUM_MAX) return BTA_FAILURE;
  if (SDP_SetLocalDiRecord(p_device_info, p_handle) != SDP_SUCCESS) return BTA_FAILURE;
  if (!p_device_info->primary_record) {
    bta_dm_di_cb.di_handle[bta_dm_di_cb.di_num] = *p_handle;
    bta_dm_di_cb.di_num++;
  }
  bta_sys_add_uuid(0x1200);
  return BTA_SUCCESS;
}

tBTA_STATUS BTA_DmGetLocalDiRecord(tSDP_DEVICE_ID_READ* p_device_info, UINT32* p_handle) {
  return SDP_GetLocalDiRecord(p_device_info, p_handle) == SDP_SUCCESS ? BTA_SUCCESS : BTA_FAILURE;
}

tBTA_STATUS BTA_DmGetDiRecord(UINT8 get_record_index, tSDP_DEVICE_ID_READ* p_device_info,
                              tSDP_DISC_DATABASE* p_db) {
  return SDP_GetDiRecord(get_record_index, p_device_info, p_db) == SDP_SUCCESS ? BTA_SUCCESS : BTA_FAILURE;
}

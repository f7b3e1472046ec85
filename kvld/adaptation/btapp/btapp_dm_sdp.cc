// Local service records the framework registers through DTUN: complete
// records attribute by attribute, with their first service class in the
// extended inquiry response, and simple RFCOMM records.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "adaptation/btapp/btapp_dm.h"
#include "adaptation/btapp/btapp_dm_sdp.h"
#include "adaptation/kvl-if/server/kvl_ifs_trace.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "stack/btm/btm_int.h"
#include "stack/sdp/sdp_api.h"
#include "stack/sdp/sdp_int.h"

namespace {

void send_u32(UINT16 id, UINT32 v) {
  uint8_t p[4];
  kvl::ByteWriter(p, 4).u32le(v);
  dtun_server_send_signal(id, p);
}

// One attribute entry: false when it does not fit its own length or the
// parameters.
struct tATTR_ENTRY {
  UINT16 id;
  UINT8 type;
  UINT32 len;
  const UINT8* value;
  UINT8 size_index;
};
bool read_entry(kvl::ByteReader& r, tATTR_ENTRY* e) {
  UINT16 n = r.u16le();
  std::span<const uint8_t> body = r.take(n);
  if (!r.ok()) return false;
  kvl::ByteReader b(body);
  b.u8();  // the attribute id's own header
  e->id = b.u16be();
  UINT8 hdr = b.u8();
  e->type = hdr >> 3;
  e->size_index = hdr & 0x07;
  static const UINT32 fixed[] = {1, 2, 4, 8, 16};
  if (e->size_index <= 4)
    e->len = fixed[e->size_index];
  else if (e->size_index == 5)
    e->len = b.u8();
  else if (e->size_index == 6)
    e->len = b.u16be();
  else
    e->len = b.u32be();
  std::span<const uint8_t> v = b.take(e->len);
  if (!b.ok()) return false;
  e->value = v.data();
  return true;
}

}  // namespace

void btapp_sdp_hex_dump(const char* title, const UINT8* p, UINT32 n, BOOLEAN first_line_only) {
  printf("%s: %s\n", "btapp_sdp_hex_dump", title);
  if (first_line_only && n > 16) n = 16;
  for (UINT32 off = 0; off < n; off += 16) {
    char at[12], hex[64] = "", txt[20] = "";
    snprintf(at, sizeof(at), "%.4x", unsigned(off));
    size_t h = 0, t = 0;
    for (UINT32 i = 0; i < 16 && off + i < n; ++i) {
      UINT8 c = p[off + i];
      h += size_t(snprintf(hex + h, sizeof(hex) - h, i == 7 ? "%02X   " : "%02X ", c));
      txt[t++] = char(isalnum(c) ? c : '.');
      if (i == 7) txt[t++] = ' ';
    }
    txt[t] = '\0';
    printf("%s: [%4.4s]   %-50.50s  %s\n", "btapp_sdp_hex_dump", at, hex, txt);
  }
  fflush(stdout);
}

void btapp_dm_add_remove_eir(UINT32 handle, BOOLEAN add) {
  printf("%s: %s\n", "btapp_dm_add_remove_eir", "btapp_dm_add_remove_eir");
  const tSDP_LOCAL_RECORD* rec = sdp_db_find_record(handle);
  const tSDP_LOCAL_ATTRIBUTE* a = rec ? sdp_db_find_attr_in_rec(rec, 0x0001, 0x0001) : nullptr;
  if (!a) return;
  const UINT8* v = sdp_attr_value(rec, a);
  btapp_sdp_hex_dump("*** ATTR VALUE", v, a->len, 0);
  tBT_UUID uuid{};
  kvl::ByteReader r(v, a->len);
  UINT8 hdr = r.u8();
  if (hdr == 0x19) {
    uuid.uu.uuid16 = r.u16be();
    uuid.len = r.ok() ? 2 : 0;
    printf("%s: %s - Got 16 bit uuid\n", "btapp_dm_add_remove_eir", "btapp_dm_add_remove_eir");
  } else if (hdr == 0x1A) {
    uuid.uu.uuid32 = r.u32be();
    uuid.len = r.ok() ? 4 : 0;
    printf("%s: %s - Got 32 bit uuid\n", "btapp_dm_add_remove_eir", "btapp_dm_add_remove_eir");
  } else if (hdr == 0x1C) {
    uuid.len = r.bytes(uuid.uu.uuid128, 16) ? 16 : 0;
    printf("%s: %s - Got 128 bit uuid\n", "btapp_dm_add_remove_eir", "btapp_dm_add_remove_eir");
  }
  printf("%s: %s - %s eir data\n", "btapp_dm_add_remove_eir", "btapp_dm_add_remove_eir", add ? "Adding" : "Removing");
  fflush(stdout);
  if (add)
    BTA_DmEirAddUUID(&uuid);
  else
    BTA_DmEirRemoveUUID(&uuid);
}

void btapp_dm_sdp_add_record(const tDTUN_METHOD_CALL& c) {
  printf("%s: %s\n", "btapp_dm_sdp_add_record", "btapp_dm_sdp_add_record");
  UINT32 handle = SDP_CreateRecord();
  if (handle) {
    kvl::ByteReader r(c.params);
    while (r.remaining()) {
      tATTR_ENTRY e{};
      size_t at = r.pos();
      bool ok = read_entry(r, &e);
      if (ok) {
        printf("%s: Size Index = 0x%x\n", "btapp_dm_sdp_add_record", e.size_index);
        printf("%s: Adding attribute: pdu_length = %d, cur_length = %d, msg_length = %d attr = 0x%x type = 0x%x "
               "len = 0x%x\n",
               "btapp_dm_sdp_add_record", int(c.params.size()), int(at), int(r.pos() - at), e.id, e.type,
               unsigned(e.len));
        ok = SDP_AddAttribute(handle, e.id, e.type, e.len, e.value);
      }
      if (!ok) {
        printf("%s: %s Failed to add attribute!\n", "btapp_dm_sdp_add_record", "btapp_dm_sdp_add_record");
        SDP_DeleteRecord(handle);
        handle = 0;
        break;
      }
    }
  }
  if (handle) {
    UINT8 buf[512];
    INT32 len = sizeof(buf);
    if (!SDP_ReadRecord(handle, buf, &len))
      printf("%s: Error retrieving SDP record added!!\n", "btapp_dm_sdp_add_record");
    else if (len == 0)
      printf("%s: Error retrieving SDP record added!! - data len 0\n", "btapp_dm_sdp_add_record");
    else
      btapp_sdp_hex_dump("SDP RECORD RETRIEVED", buf, UINT32(len), 0);
    btapp_dm_add_remove_eir(handle, TRUE);
  }
  fflush(stdout);
  send_u32(DTUN_SIG_ADD_SDP_RECORD, handle);
}

void btapp_dm_sdp_remove_record(const tDTUN_METHOD_CALL& c) {
  printf("%s: %s\n", "btapp_dm_sdp_remove_record", "btapp_dm_sdp_remove_record");
  kvl::ByteReader r(c.params);
  UINT32 handle = r.u32le();
  UINT32 done = 0;
  // Handle 0 would empty the whole local database.
  if (handle == 0 || !sdp_db_find_record(handle)) {
    KVLIF_ERROR("SDP_DeleteRecord failed to remove record for handle 0x%x", unsigned(handle));
  } else {
    btapp_dm_add_remove_eir(handle, FALSE);
    if (SDP_DeleteRecord(handle)) {
      printf("%s: SDP_DeleteRecord removed record for handle 0x%x\n", "btapp_dm_sdp_remove_record", unsigned(handle));
      done = 1;
    } else {
      KVLIF_ERROR("SDP_DeleteRecord failed to remove record for handle 0x%x", unsigned(handle));
    }
  }
  fflush(stdout);
  send_u32(DTUN_SIG_REMOVE_SDP_RECORD, done);
}

void btapp_dm_DelSDPRecord(const tDTUN_METHOD_CALL& c) {
  kvl::ByteReader r(c.params);
  UINT32 handle = r.u32le();
  APPL_TRACE_EVENT("%s : delete sdp handle %d", "btapp_dm_DelSDPRecord", int(handle));
  if (handle == 0) {
    APPL_TRACE_ERROR("btapp_dm_DelSDPRecord: handle 0 refused");
    return;
  }
  BTM_DelSDPRecord(handle);
}

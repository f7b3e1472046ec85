// Extended inquiry response data: finding elements in an EIR block, the
// 16-, 32- and 128-bit service UUID lists, the 46-service mask of a
// peer's EIR, the mask operations of the local EIR builder and the hand-
// over of the local EIR to the controller.
#include <cstdio>
#include <cstring>

#include "stack/btm/btm_int.h"

#define BTM_EIR_COMPLETE_16BITS_UUID_TYPE 0x03
#define BTM_EIR_MORE_16BITS_UUID_TYPE 0x02
#define BTM_EIR_COMPLETE_32BITS_UUID_TYPE 0x05
#define BTM_EIR_MORE_32BITS_UUID_TYPE 0x04
#define BTM_EIR_COMPLETE_128BITS_UUID_TYPE 0x07
#define BTM_EIR_MORE_128BITS_UUID_TYPE 0x06

const UINT16 BTM_EIR_UUID_LKUP_TBL[BTM_EIR_MAX_SERVICES] = {
    0x1000, 0x1101, 0x1102, 0x1103, 0x1104, 0x1105, 0x1106, 0x1107, 0x1108, 0x1109, 0x110A, 0x110B,
    0x110C, 0x110E, 0x1110, 0x1111, 0x1112, 0x1115, 0x1116, 0x1117, 0x1118, 0x111A, 0x111B, 0x111C,
    0x111D, 0x111E, 0x111F, 0x1120, 0x1122, 0x1123, 0x1124, 0x1125, 0x1126, 0x1127, 0x112D, 0x112E,
    0x112F, 0x1130, 0x1131, 0x1200, 0x1303, 0x1304, 0x1132, 0x1133, 0x1401, 0x1402};

namespace {

// The Bluetooth base UUID 00000000-0000-1000-8000-00805F9B34FB as EIR
// carries it (least significant byte first); bytes 12 to 15 hold the
// 32-bit value.
const UINT8 kBaseUuidLe[12] = {0xFB, 0x34, 0x9B, 0x5F, 0x80, 0x00, 0x00, 0x80, 0x00, 0x10, 0x00, 0x00};

int service_bit(UINT16 uuid16) {
  for (int i = 0; i < BTM_EIR_MAX_SERVICES; ++i)
    if (BTM_EIR_UUID_LKUP_TBL[i] == uuid16) return i;
  return -1;
}

void set_bit(UINT32* mask, UINT16 uuid16) {
  int b = service_bit(uuid16);
  if (b >= 0) mask[b / 32] |= UINT32(1) << (b % 32);
}

// The data of the complete list type, else of the incomplete one.
UINT8* find_list(UINT8* p_eir, UINT8 complete, UINT8 incomplete, UINT8* p_len, UINT8* p_type) {
  UINT8* p = BTM_CheckEirData(p_eir, complete, p_len);
  *p_type = complete;
  if (p == nullptr) {
    p = BTM_CheckEirData(p_eir, incomplete, p_len);
    *p_type = incomplete;
  }
  return p;
}

}  // namespace

tBTM_STATUS BTM_WriteEIR(BT_HDR* p_buff) {
  if (!(btm_cb.devcb.local_features[6] & 0x01)) {
    GKI_freebuf(p_buff);
    return BTM_MODE_UNSUPPORTED;
  }
  BTM_LOG(TRACE_TYPE_API, "Write Extended Inquiry Response to controller");
  btsnd_hcic_write_ext_inquiry_response(p_buff, 1);
  return BTM_SUCCESS;
}

// The block is at most 240 bytes. An element whose length runs past the
// end of the block is malformed: the walk stops there and reads nothing
// of it, so no element is ever read beyond the block.
UINT8* BTM_CheckEirData(UINT8* p_eir, UINT8 type, UINT8* p_length) {
  BTM_LOG(TRACE_TYPE_API, "BTM_CheckEirData type=0x%02X", type);
  *p_length = 0;
  if (p_eir == nullptr) return nullptr;
  unsigned pos = 0;
  while (pos < BTM_EIR_MAX_LEN) {
    unsigned len = p_eir[pos];
    if (len == 0) break;
    if (pos + 1 + len > BTM_EIR_MAX_LEN) break;
    if (p_eir[pos + 1] == type) {
      *p_length = UINT8(len - 1);
      return p_eir + pos + 2;
    }
    pos += len + 1;
  }
  return nullptr;
}

UINT8 BTM_GetEirUuidList(UINT8* p_eir, UINT8 uuid_size, UINT8* p_num_uuid, UINT8* p_uuid_list,
                         UINT8 max_num_uuid) {
  *p_num_uuid = 0;
  UINT8 complete, incomplete;
  switch (uuid_size) {
    case 2:
      complete = BTM_EIR_COMPLETE_16BITS_UUID_TYPE;
      incomplete = BTM_EIR_MORE_16BITS_UUID_TYPE;
      break;
    case 4:
      complete = BTM_EIR_COMPLETE_32BITS_UUID_TYPE;
      incomplete = BTM_EIR_MORE_32BITS_UUID_TYPE;
      break;
    case 16:
      complete = BTM_EIR_COMPLETE_128BITS_UUID_TYPE;
      incomplete = BTM_EIR_MORE_128BITS_UUID_TYPE;
      break;
    default:
      return 0;
  }
  UINT8 len, type;
  UINT8* p = find_list(p_eir, complete, incomplete, &len, &type);
  if (p == nullptr) return 0;
  UINT8 num = UINT8(len / uuid_size);
  if (num > max_num_uuid) {
    BTM_LOG(TRACE_TYPE_WARNING, "BTM_GetEirUuidList number of uuid in EIR = %d, size of uuid list = %d", num,
            max_num_uuid);
    num = max_num_uuid;
  }
  BTM_LOG(TRACE_TYPE_DEBUG, "BTM_GetEirUuidList type = %02X, number of uuid = %d", type, num);
  for (UINT8 i = 0; i < num; ++i) {
    const UINT8* u = p + i * uuid_size;
    if (uuid_size == 2) {
      UINT16 v = UINT16(u[0] | (u[1] << 8));
      std::memcpy(p_uuid_list + i * 2, &v, 2);
      BTM_LOG(TRACE_TYPE_DEBUG, "                     0x%04X", v);
    } else if (uuid_size == 4) {
      UINT32 v = UINT32(u[0]) | (UINT32(u[1]) << 8) | (UINT32(u[2]) << 16) | (UINT32(u[3]) << 24);
      std::memcpy(p_uuid_list + i * 4, &v, 4);
      BTM_LOG(TRACE_TYPE_DEBUG, "                     0x%08X", unsigned(v));
    } else {
      char text[33];
      for (int k = 0; k < 16; ++k) {
        p_uuid_list[i * 16 + k] = u[15 - k];
        std::snprintf(text + 2 * k, 3, "%02X", u[15 - k]);
      }
      BTM_LOG(TRACE_TYPE_DEBUG, "                     0x%s", text);
    }
  }
  *p_num_uuid = num;
  return type;
}

BOOLEAN BTM_HasEirService(const UINT32* p_eir_uuid, UINT16 uuid16) {
  int b = service_bit(uuid16);
  if (b < 0) return FALSE;
  return (p_eir_uuid[b / 32] >> (b % 32)) & 1;
}

UINT8 BTM_HasInquiryEirService(const tBTM_INQ_RESULTS* p_results, UINT16 uuid16) {
  if (BTM_HasEirService(p_results->eir_uuid, uuid16)) return BTM_EIR_FOUND;
  return p_results->eir_complete_list ? BTM_EIR_NOT_FOUND : BTM_EIR_UNKNOWN;
}

void BTM_AddEirService(UINT32* p_eir_uuid, UINT16 uuid16) { set_bit(p_eir_uuid, uuid16); }

void BTM_RemoveEirService(UINT32* p_eir_uuid, UINT16 uuid16) {
  int b = service_bit(uuid16);
  if (b >= 0) p_eir_uuid[b / 32] &= ~(UINT32(1) << (b % 32));
}

UINT8 BTM_GetEirSupportedServices(const UINT32* p_eir_uuid, UINT8** p, UINT8 max_num_uuid16,
                                  UINT8* p_num_uuid16) {
  *p_num_uuid16 = 0;
  for (int b = 0; b < BTM_EIR_MAX_SERVICES; ++b) {
    if (!((p_eir_uuid[b / 32] >> (b % 32)) & 1)) continue;
    if (*p_num_uuid16 >= max_num_uuid16) return BTM_EIR_MORE_16BITS_UUID_TYPE;
    UINT16 u = BTM_EIR_UUID_LKUP_TBL[b];
    *(*p)++ = UINT8(u);
    *(*p)++ = UINT8(u >> 8);
    ++*p_num_uuid16;
  }
  return BTM_EIR_COMPLETE_16BITS_UUID_TYPE;
}

void btm_set_eir_uuid(UINT8* p_eir, tBTM_INQ_RESULTS* p_results) {
  UINT8 len, type;
  UINT8* p = find_list(p_eir, BTM_EIR_COMPLETE_16BITS_UUID_TYPE, BTM_EIR_MORE_16BITS_UUID_TYPE, &len, &type);
  p_results->eir_complete_list = (p != nullptr && type == BTM_EIR_COMPLETE_16BITS_UUID_TYPE);
  BTM_LOG(TRACE_TYPE_API, "btm_set_eir_uuid eir_complete_list=0x%02X", p_results->eir_complete_list);
  if (p != nullptr)
    for (UINT8 i = 0; i + 2 <= len; i += 2) set_bit(p_results->eir_uuid, UINT16(p[i] | (p[i + 1] << 8)));

  p = find_list(p_eir, BTM_EIR_COMPLETE_32BITS_UUID_TYPE, BTM_EIR_MORE_32BITS_UUID_TYPE, &len, &type);
  if (p != nullptr)
    for (UINT8 i = 0; i + 4 <= len; i += 4) {
      UINT32 v = UINT32(p[i]) | (UINT32(p[i + 1]) << 8) | (UINT32(p[i + 2]) << 16) | (UINT32(p[i + 3]) << 24);
      if (v >= 1 && v <= 0xFFFF) set_bit(p_results->eir_uuid, UINT16(v));
    }

  p = find_list(p_eir, BTM_EIR_COMPLETE_128BITS_UUID_TYPE, BTM_EIR_MORE_128BITS_UUID_TYPE, &len, &type);
  if (p != nullptr)
    for (UINT8 i = 0; i + 16 <= len; i += 16) {
      const UINT8* u = p + i;
      if (std::memcmp(u, kBaseUuidLe, 12) == 0 && u[14] == 0 && u[15] == 0)
        set_bit(p_results->eir_uuid, UINT16(u[12] | (u[13] << 8)));
    }
  BTM_LOG(TRACE_TYPE_API, "btm_set_eir_uuid eir_uuid=0x%08X %08X", unsigned(p_results->eir_uuid[1]),
          unsigned(p_results->eir_uuid[0]));
}

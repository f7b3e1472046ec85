// Helpers of the tests that read our local records with the system's
// libbluetooth parser, used as a black box.
#pragma once

#include <gtest/gtest.h>

#include <bluetooth/bluetooth.h>
#include <bluetooth/sdp.h>
#include <bluetooth/sdp_lib.h>

#include <cstdlib>

#include "stack/sdp/sdp_api.h"

namespace sdp_blackbox {

// The record as the parser reads it from our encoding; it must take every
// byte. Null when it does not parse (the failure is recorded).
inline sdp_record_t* parse(UINT32 handle) {
  UINT8 buf[600];
  INT32 len = sizeof buf;
  EXPECT_EQ(1, SDP_ReadRecord(handle, buf, &len));
  int scanned = 0;
  sdp_record_t* rec = sdp_extract_pdu(buf + 1, len, &scanned);
  EXPECT_NE(nullptr, rec);
  if (rec == nullptr) return nullptr;
  EXPECT_EQ(len, scanned);
  EXPECT_EQ(handle, rec->handle);
  return rec;
}

// The one 16-bit service class of a record; 0 when it has not exactly one.
inline uint16_t only_class(sdp_record_t* rec) {
  sdp_list_t* classes = nullptr;
  if (sdp_get_service_classes(rec, &classes) != 0) return 0;
  const uint16_t uuid = sdp_list_len(classes) == 1 ? static_cast<uuid_t*>(classes->data)->value.uuid16 : 0;
  sdp_list_free(classes, free);
  return uuid;
}

struct Profile {
  uint16_t uuid = 0, version = 0;
};
// The one profile descriptor of a record; zeros when it has not exactly one.
inline Profile only_profile(sdp_record_t* rec) {
  sdp_list_t* profiles = nullptr;
  if (sdp_get_profile_descs(rec, &profiles) != 0) return {};
  Profile out;
  if (sdp_list_len(profiles) == 1) {
    auto* pd = static_cast<sdp_profile_desc_t*>(profiles->data);
    out = {pd->uuid.value.uuid16, pd->version};
  }
  sdp_list_free(profiles, free);
  return out;
}

// Frees what sdp_get_access_protos gave.
inline void free_protos(sdp_list_t* protos) {
  sdp_list_foreach(protos, reinterpret_cast<sdp_list_func_t>(sdp_list_free), nullptr);
  sdp_list_free(protos, nullptr);
}

}  // namespace sdp_blackbox

// The local Device ID records from /etc/bluetooth/did.conf (under the
// device root), set again at every enable.
#include "adaptation/btapp/btapp_conf.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bta/dm/bta_dm_api.h"
#include "platform/android/android_log.h"
#include "platform/android/device_root.h"
#include "platform/android/properties.h"
#include "stack/sdp/sdp_api.h"

#define TAG "BTAPP_CONF"

tDID_CONF_PAIR did_conf_pairs[DID_CONF_PAIRS] = {
    {"[DID]", ""},          {"recordNumber", ""},        {"primaryRecord", ""}, {"vendorId", ""},
    {"vendorIdSource", ""}, {"productId", ""},           {"version", ""},       {"clientExecutableURL", ""},
    {"serviceDescription", ""}, {"documentationURL", ""},
};

namespace {

const char* value_of(const char* key) {
  for (const tDID_CONF_PAIR& p : did_conf_pairs)
    if (!strcmp(p.name, key)) return p.value[0] ? p.value : nullptr;
  return nullptr;
}

bool number(const char* v, unsigned long* out) {
  if (!v) return false;
  char* end = nullptr;
  *out = strtoul(v, &end, 0);
  return end != v && *end == '\0';
}

void copy_text(char* dst, const char* v) {
  memset(dst, 0, SDP_MAX_ATTR_STR);
  if (v) strncpy(dst, v, SDP_MAX_ATTR_STR - 1);
}

bool is_sep(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'' || c == '='; }

}  // namespace

std::string btapp_conf_did_path() { return kvl_dev_path("/etc/bluetooth/did.conf"); }

int kvl_cfg_parse_conf_file(unsigned k) {
  std::string path = btapp_conf_did_path();
  std::ifstream in(path);
  if (!in) {
    __android_log_print(ANDROID_LOG_ERROR, TAG, "Cannot open file %s", path.c_str());
    return 0;
  }
  unsigned section = 0, line_no = 0, first = 0, last = 0;
  bool found = false;
  char line[256];
  while (in.getline(line, sizeof(line)) || in.gcount() > 0) {
    if (in.fail() && !in.eof()) in.clear();  // a longer line: its first 255 characters
    ++line_no;
    if (char* hash = strchr(line, '#')) *hash = '\0';
    size_t n = strlen(line);
    size_t i = 0;
    while (i < n && is_sep(line[i])) ++i;
    if (i == n) continue;
    if (found && line[i] == '[') break;
    bool expect_value = false;
    tDID_CONF_PAIR* target = nullptr;
    while (i < n) {
      while (i < n && is_sep(line[i])) ++i;
      if (i == n) break;
      size_t start = i;
      while (i < n && !is_sep(line[i])) ++i;
      std::string tok(line + start, i - start);
      if (section > k) continue;
      if (expect_value) {
        if (target) snprintf(target->value, sizeof(target->value), "%s", tok.c_str());
        expect_value = false;
        target = nullptr;
        continue;
      }
      if (tok == "[DID]") {
        ++section;
        if (section == k) {
          found = true;
          first = line_no;
          snprintf(did_conf_pairs[0].value, sizeof(did_conf_pairs[0].value), "1");
        }
        continue;
      }
      if (section != k) {
        expect_value = true;  // a key of another section: its value is skipped
        continue;
      }
      for (tDID_CONF_PAIR& p : did_conf_pairs)
        if (tok == p.name && &p != &did_conf_pairs[0]) target = &p;
      if (!target) {
        __android_log_print(ANDROID_LOG_ERROR, TAG, "Attribute %s does not belong to %s configuration", tok.c_str(),
                            "[DID]");
        return 0;
      }
      expect_value = true;
    }
    if (found) last = line_no;
  }
  if (!found) {
    __android_log_print(ANDROID_LOG_ERROR, TAG, "%s configuration not found in file %s", "[DID]", path.c_str());
    return 0;
  }
  __android_log_print(ANDROID_LOG_DEBUG, TAG, "Read %s configuration #%u from lines %u to %u in file %s", "[DID]", k,
                      first, last, path.c_str());
  return 1;
}

void btapp_conf_set_local_did() {
  for (unsigned k = 1; k <= 3; ++k) {
    for (tDID_CONF_PAIR& p : did_conf_pairs) p.value[0] = '\0';
    if (!kvl_cfg_parse_conf_file(k)) continue;
    unsigned long rec_no;
    if (!number(value_of("recordNumber"), &rec_no)) {
      __android_log_print(ANDROID_LOG_DEBUG, TAG, "[%d] Unknown %s", k, "recordNumber");
      continue;
    }
    unsigned long index = rec_no - 1, vendor, source = 1;
    char def[PROPERTY_VALUE_MAX];
    property_get("service.zntv.bt.di_vendor_id", def, "0xFFFF");
    if (!number(value_of("vendorId"), &vendor) && !number(def, &vendor)) vendor = 0xFFFF;
    if (value_of("vendorIdSource") && !number(value_of("vendorIdSource"), &source)) source = 0;
    if (index > 2 || (source != 1 && source != 2) || vendor >= 0xFFFF) {
      __android_log_print(ANDROID_LOG_ERROR, TAG, "DID record #%u not set", k);
      for (const tDID_CONF_PAIR& p : did_conf_pairs)
        __android_log_print(ANDROID_LOG_ERROR, TAG, "%s:%s", p.name, p.value);
      continue;
    }
    tSDP_DEVICE_ID_INFO rec{};
    unsigned long product = 0, version = 0;
    number(value_of("productId"), &product);
    number(value_of("version"), &version);
    rec.vendor = UINT16(vendor);
    rec.vendor_id_source = UINT16(source);
    rec.product = UINT16(product);
    rec.version = UINT16(version);
    std::string primary = value_of("primaryRecord") ? value_of("primaryRecord") : "";
    for (char& c : primary) c = char(tolower(static_cast<unsigned char>(c)));
    rec.primary_record = primary == "true" || primary == "1";
    copy_text(rec.client_executable_url, value_of("clientExecutableURL"));
    copy_text(rec.service_description, value_of("serviceDescription"));
    copy_text(rec.documentation_url, value_of("documentationURL"));
    __android_log_print(ANDROID_LOG_INFO, TAG,
                        "[%u] primary_record=%d vendor_id=0x%04X vendor_id_source=0x%04X product_id=0x%04X "
                        "version=0x%04X%s%s%s%s%s%s",
                        k, rec.primary_record, rec.vendor, rec.vendor_id_source, rec.product, rec.version,
                        rec.client_executable_url[0] ? " client_executable_url=" : "", rec.client_executable_url,
                        rec.service_description[0] ? " service_description=" : "", rec.service_description,
                        rec.documentation_url[0] ? " documentation_url=" : "", rec.documentation_url);
    UINT32 handle = UINT32(index);
    if (BTA_DmSetLocalDiRecord(&rec, &handle) != BTA_SUCCESS)
      __android_log_print(ANDROID_LOG_ERROR, TAG, "SetLocalDiInfo failed for #%u!", k);
  }
}

// The audio gateway glue's AT command parser.
#include "adaptation/btapp/btapp_at.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "bta/ag/bta_ag_api.h"
#include "bta/sys/utl.h"
#include "platform/android/properties.h"
#include "platform/log/kvl_trace.h"

// Parses one AT line at a time for the gateway glue and either answers it here or relays it to the
// connected peers. btapp_at_parse picks a command table by the direction of the text, finds the
// row and the form (plain, test or set) and passes the row's idx to the handler for that form. The
// handlers keep what each peer negotiated in btapp_ag_dualhf_cb, and the relay of indicators,
// rings and volume reads it back to decide who gets what. A call that starts or ends in the
// relayed text also changes how later indicators and key presses are treated. Output leaves
// through one replaceable writer.
tBTAPP_AG_DUALHF_CB btapp_ag_dualhf_cb = {0, 0, BTAPP_AG_NO_ACTIVE, {}};
// Entry i here and entry i of btapp_ag_dualhf_cb.conn describe the same connection. An ag_handle
// of 0 marks an entry the relays skip.
tBTAPP_AT_CONN btapp_at_conn[BTAPP_AT_NUM_CONN];

// The last number of a row is the idx the handlers switch on, so rows that share one, as "A",
// "+BLDN" and "D" share 0, get the same treatment. The empty name ends the table and must stay
// last.
const tBTAPP_AT_CMD btapp_ag_at_hf_cmd[] = {
    {"A", BTAPP_AT_PLAIN, 0, 0, 0, 0},
    {"+CHUP", BTAPP_AT_PLAIN, 0, 0, 0, 1},
    {"+CKPD", BTAPP_AT_PLAIN | BTAPP_AT_SET, 0, 200, 200, 2},
    {"+CLIP", BTAPP_AT_SET, 0, 0, 1, 3},
    {"+CMER", BTAPP_AT_SET, 0, 0, 0, 4},
    {"+CMEE", BTAPP_AT_SET, 0, 0, 1, 5},
    {"+BRSF", BTAPP_AT_SET, 0, 0, 32767, 6},
    {"+CHLD", BTAPP_AT_TEST, 0, 0, 0, 7},
    {"+BLDN", BTAPP_AT_PLAIN, 0, 0, 0, 0},
    {"D", BTAPP_AT_PLAIN, 0, 0, 0, 0},
    {"", 0, 0, 0, 0, 0},
};

// These idx values overlap with the hands-free table: 4 is "+CMER" there but "+CIEV" and "+CCWA"
// here. An idx therefore means something only together with its table.
const tBTAPP_AT_CMD btapp_ag_at_ag_unsol_rsp[] = {
    {"RING", BTAPP_AT_PLAIN, 0, 0, 0, 8},
    {"+CIEV", BTAPP_AT_PLAIN, 0, 0, 0, 4},
    {"+CCWA", BTAPP_AT_PLAIN, 0, 0, 0, 4},
    {"+VGS", BTAPP_AT_PLAIN, 0, 0, 0, 9},
    {"", 0, 0, 0, 0, 0},
};

namespace {

constexpr char kOk[] = "\r\nOK\r\n";
constexpr char kError[] = "\r\nERROR\r\n";
constexpr char kCmeError4[] = "\r\nCME ERROR: 4\r\n";
constexpr char kRing[] = "\r\nRING\r\n";
constexpr int kAgFeatures = 99;

void default_write(UINT16 handle, const char* p_data, UINT16 len) { bta_ag_ci_rx_write(handle, p_data, len); }
tBTAPP_AT_WRITE* g_write = default_write;

void send(UINT16 handle, const char* p, size_t n) { g_write(handle, p, UINT16(n)); }
// For string literals only: N counts the terminating NUL, which must not go out, so the 7-byte
// array of kOk is sent as 6 bytes. A partly filled buffer needs the overload with an explicit
// length.
template <size_t N>
void send(UINT16 handle, const char (&text)[N]) {
  send(handle, text, N - 1);
}

tBTAPP_AG_DUALHF_CONN& hf(const tBTAPP_AT_CONTEXT* p_ctx) {
  return btapp_ag_dualhf_cb.conn[p_ctx->conn_idx % BTAPP_AT_NUM_CONN];
}
const tBTAPP_AT_CONN& conn(const tBTAPP_AT_CONTEXT* p_ctx) {
  return btapp_at_conn[p_ctx->conn_idx % BTAPP_AT_NUM_CONN];
}
const tBTAPP_AT_CONN& other_conn(const tBTAPP_AT_CONTEXT* p_ctx) {
  return btapp_at_conn[(p_ctx->conn_idx + 1) % BTAPP_AT_NUM_CONN];
}

const tBTAPP_AT_CMD* row_of_index(const tBTAPP_AT_CMD* p_table, UINT8 idx) {
  for (const tBTAPP_AT_CMD* r = p_table; r->name[0] != '\0'; ++r)
    if (r->idx == idx) return r;
  return nullptr;
}

}  // namespace

// Null puts the default writer back, so g_write can be called without a check.
void btapp_at_set_writer(tBTAPP_AT_WRITE* p_write) { g_write = p_write != nullptr ? p_write : default_write; }

void btapp_at_parse(tBTAPP_AT_CONTEXT* p_ctx, const char* p_text, UINT16 len) {
  p_ctx->handled = 0;
  p_ctx->p_table = p_ctx->from_hf ? btapp_ag_at_hf_cmd : btapp_ag_at_ag_unsol_rsp;
  const char* const end = p_text + len;
  const char* p = p_text;
  // Scans for "AT" in either case and skips noise before it. A character that fails as the T is
  // looked at again as a possible A, so "AAT+CHUP" still parses as "+CHUP".
  if (p_ctx->from_hf) {
    for (;;) {
      while (p < end && *p != 'A' && *p != 'a') ++p;
      if (p >= end) return;
      ++p;
      if (p >= end) return;
      if (*p == 'T' || *p == 't') {
        ++p;
        break;
      }
    }
  } else {
    while (p < end && *p != '+' && *p != 'R') ++p;
    if (p >= end) return;
  }

  // The text up to the carriage return; a line without one is dropped.
  size_t n = 0;
  for (;; ++p) {
    // The limit is tested before the carriage return, so the longest line accepted has
    // BTAPP_AT_CMD_MAX - 2 characters and the terminator has room.
    if (n >= BTAPP_AT_CMD_MAX - 1 || p >= end) return;
    if (*p == '\r') break;
    p_ctx->cmd[n++] = *p;
  }
  p_ctx->cmd[n] = '\0';

  const tBTAPP_AT_CMD* row = p_ctx->p_table;
  int i = 0;
  for (; row->name[0] != '\0'; ++row, ++i)
    if (utl_strucmp(row->name, p_ctx->cmd) == 0) break;
  if (row->name[0] == '\0') {
    APPL_TRACE_DEBUG("bta_ag_at_parse: %d  Cmd NOT Found ! idx = %d", p_ctx->from_hf, i);
    return;
  }
  APPL_TRACE_DEBUG("\n FOUND A MATCH .... ");

  const char* rest = p_ctx->cmd + std::strlen(row->name);
  const size_t rest_len = std::strlen(rest);
  // "+CLIP=1" becomes a set with args "1" and "+CHLD=?" a test, while text without '=' such as
  // "D123;" or "+CIEV: 2,1" stays plain.
  UINT8 form = BTAPP_AT_PLAIN;
  const char* args = rest;
  if (rest[0] == '?') {
    if (rest_len == 1) return;  // a lone question mark: dropped
  } else if (rest[0] == '=') {
    if (rest_len == 2 && rest[1] == '?') {
      form = BTAPP_AT_TEST;
    } else if (rest_len > 1) {
      form = BTAPP_AT_SET;
      args = rest + 1;
    }
  }
  // A known command in a form its row lacks, such as "+CHLD=1", stops here with handled still 0.
  if ((row->forms & form) == 0) {
    APPL_TRACE_DEBUG("bta_ag_at_parse: %d  Cmd NOT Found! idx = %d", p_ctx->from_hf, i);
    return;
  }
  switch (form) {
    case BTAPP_AT_SET:
      APPL_TRACE_DEBUG("btapp_ag_at_parse set: %d  Cmd Found! idx = %d", p_ctx->from_hf, i);
      btapp_at_handle_set_cmd(p_ctx, args, UINT16(std::strlen(args)), row->idx);
      break;
    case BTAPP_AT_TEST:
      APPL_TRACE_DEBUG("btapp_ag_at_parse test: %d  Cmd Found! idx = %d", p_ctx->from_hf, i);
      btapp_at_handle_test_cmd(p_ctx, p_ctx->cmd, UINT16(n), row->idx);
      break;
    default:
      APPL_TRACE_DEBUG("btapp_ag_at_parse evt: %d  Cmd Found! idx = %d", p_ctx->from_hf, i);
      // Relayed results go out whole, as the telephony client wrote them.
      btapp_at_handle_evt(p_ctx, p_text, len, row->idx);
      break;
  }
}

void btapp_at_handle_set_cmd(tBTAPP_AT_CONTEXT* p_ctx, const char* p_arg, UINT16 len, UINT8 idx) {
  const UINT16 h = p_ctx->ag_handle;
  p_ctx->handled = 1;
  if (idx == 2) {
    btapp_at_handle_evt(p_ctx, p_arg, len, idx);
    return;
  }
  if (idx == 4) {
    int v[6] = {};
    int count = 0;
    std::string_view s(p_arg, len);
    // Splits at commas into at most six numbers: "3,0,0,1" gives count 4, while "3,0,0" gives 3
    // and is answered with ERROR.
    while (count < 6) {
      const size_t comma = s.find(',');
      const std::string field(s.substr(0, comma));
      v[count++] = utl_str2int(field.c_str());
      if (comma == std::string_view::npos) break;
      s.remove_prefix(comma + 1);
    }
    if (count < 4) {
      send(h, kError);
      return;
    }
    if (v[0] != 3 || v[1] != 0 || v[2] != 0) return;
    if (v[3] == 0 || v[3] == 1) {
      hf(p_ctx).ind_rpt = UINT8(v[3]);
      // Without three-way calling this is the last step of the service-level connection; otherwise
      // the "+CHLD=?" answer sets slc. The features come from "+BRSF", which must have arrived
      // earlier.
      if ((hf(p_ctx).features & BTAPP_AT_HF_3WAY) == 0) p_ctx->slc = 1;
      send(h, kOk);
    } else {
      send(h, kCmeError4);
    }
    return;
  }
  const std::string arg(p_arg, len);
  const INT16 value = utl_str2int(arg.c_str());
  const tBTAPP_AT_CMD* row = row_of_index(p_ctx->p_table, idx);
  // "+CLIP=2" is above the row's maximum and gets ERROR, leaving the stored setting unchanged.
  if (row == nullptr || value < row->min || value > row->max) {
    send(h, kError);
    return;
  }
  switch (idx) {
    case 5: hf(p_ctx).cmee = value > 0; break;
    case 3: hf(p_ctx).clip = value > 0; break;
    case 6: {
      // Only the low eight bits are kept; the three-way and remote-volume tests read them later.
      hf(p_ctx).features = UINT8(value & 0xFF);
      char buf[32];
      const int n = std::snprintf(buf, sizeof(buf), "\r\n+BRSF: %d\r\n", kAgFeatures);
      send(h, buf, size_t(n));
      break;
    }
    default: break;
  }
  send(h, kOk);
}

void btapp_at_handle_read_cmd(tBTAPP_AT_CONTEXT* p_ctx, const char*, UINT16, UINT8 idx) {
  char buf[32];
  int n = 0;
  switch (idx) {
    case 5: n = std::snprintf(buf, sizeof(buf), "\r\n+CMEE: %d\r\n", hf(p_ctx).cmee); break;
    case 3: n = std::snprintf(buf, sizeof(buf), "\r\n+CLIP: %d\r\n", hf(p_ctx).clip); break;
    case 4: n = std::snprintf(buf, sizeof(buf), "\r\n+CMER: 3,0,0,%d\r\n", hf(p_ctx).ind_rpt); break;
    default: break;
  }
  if (n > 0) send(p_ctx->ag_handle, buf, size_t(n));
  p_ctx->handled = 1;
}

void btapp_at_handle_test_cmd(tBTAPP_AT_CONTEXT* p_ctx, const char*, UINT16, UINT8 idx) {
  if (idx != 7) return;
  char prop[PROPERTY_VALUE_MAX] = {};
  const bool set = property_get("service.zntv.bt.3way_support", prop, "") > 0;
  // An unset property counts as support for three-way calling; just a value other than "true"
  // shortens the list.
  if (set && std::strcmp(prop, "true") != 0) {
    send(p_ctx->ag_handle, "\r\n+CHLD: (0,1,2)\r\n");
  } else {
    p_ctx->slc = 1;
    send(p_ctx->ag_handle, "\r\n+CHLD: (0,1,2,3)\r\n");
  }
  send(p_ctx->ag_handle, kOk);
  p_ctx->handled = 1;
}

void btapp_at_handle_evt(tBTAPP_AT_CONTEXT* p_ctx, const char* p_text, UINT16 len, UINT8 idx) {
  tBTAPP_AG_DUALHF_CB& cb = btapp_ag_dualhf_cb;
  const std::string_view text(p_text, len);
  switch (idx) {
    case 0:
      cb.active_conn = conn(p_ctx).ag_handle;
      break;
    case 2:
      if (cb.call_active) {
        // During a call, a key press on the connection without audio, while the other has it,
        // makes the presser the active connection. It is answered here and flagged in keypad.
        if (!conn(p_ctx).audio_up && other_conn(p_ctx).audio_up) {
          cb.active_conn = conn(p_ctx).ag_handle;
          send(conn(p_ctx).ag_handle, kOk);
          p_ctx->keypad = 1;
          p_ctx->handled = 1;
        }
      } else {
        cb.active_conn = conn(p_ctx).ag_handle;
      }
      break;
    case 4: {
      // Judged with call_active as it was before this text, since the update comes after the
      // relay.
      const bool call_ind = cb.call_active && (text.find("+CIEV: 3,") != std::string_view::npos ||
                                               text.find("+CCWA") != std::string_view::npos ||
                                               text.find("+CIEV: 4,") != std::string_view::npos);
      constexpr std::string_view kHeld = "\r\n+CIEV: 4,";
      const size_t held = text.find(kHeld);
      for (int i = 0; i < BTAPP_AT_NUM_CONN; ++i) {
        const tBTAPP_AT_CONN& c = btapp_at_conn[i];
        if (c.ag_handle == 0 || !cb.conn[i].ind_rpt) continue;
        if (!call_ind || (cb.conn[i].features & BTAPP_AT_HF_3WAY) != 0) {
          send(c.ag_handle, p_text, len);
        } else if (held != std::string_view::npos && held + 14 <= text.size()) {
          send(c.ag_handle, p_text + held, 14);
        }
      }
      if (text.find("+CIEV: 2,1") != std::string_view::npos) {
        cb.call_active = 1;
      } else if (text.find("+CIEV: 2,0") != std::string_view::npos) {
        cb.call_active = 0;
        cb.active_conn = BTAPP_AG_NO_ACTIVE;
      }
      p_ctx->handled = 1;
      break;
    }
    case 8:
      for (int i = 0; i < BTAPP_AT_NUM_CONN; ++i) {
        const tBTAPP_AT_CONN& c = btapp_at_conn[i];
        if (c.ag_handle == 0) continue;
        // Peers that did not enable "+CLIP" get a bare RING, without whatever else the text
        // carries.
        if (cb.conn[i].clip)
          send(c.ag_handle, p_text, len);
        else
          send(c.ag_handle, kRing);
      }
      p_ctx->handled = 1;
      break;
    case 9:
      for (int i = 0; i < BTAPP_AT_NUM_CONN; ++i) {
        const tBTAPP_AT_CONN& c = btapp_at_conn[i];
        if (c.ag_handle == 0) continue;
        // A headset (service 5) gets the volume regardless of features, a hands-free peer only if
        // it announced remote volume control.
        if (c.service_id == 5 || (cb.conn[i].features & BTAPP_AT_HF_RVOL) != 0) send(c.ag_handle, p_text, len);
      }
      p_ctx->handled = 1;
      break;
    default:
      break;
  }
}

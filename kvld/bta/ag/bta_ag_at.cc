// The audio gateway's AT line builder and command matcher.
#include <cstring>

#include "bta/ag/bta_ag_int.h"
#include "bta/sys/utl.h"

namespace {

void process_at(tBTA_AG_AT_CB* p_cb, char* p_cmd) {
  UINT16 idx = 0;
  for (; p_cb->p_at_tbl[idx].p_cmd[0] != '\0'; ++idx)
    if (utl_strucmp(p_cb->p_at_tbl[idx].p_cmd, p_cmd) == 0) break;
  const tBTA_AG_AT_CMD& row = p_cb->p_at_tbl[idx];
  if (row.p_cmd[0] == '\0') {
    p_cb->p_err_cback(p_cb->p_user, TRUE, p_cmd);
    return;
  }
  char* p_arg = p_cmd + std::strlen(row.p_cmd);
  UINT8 arg_type;
  if (p_arg[0] == '\0') {
    arg_type = BTA_AG_AT_NONE;
  } else if (p_arg[0] == '?' && p_arg[1] == '\0') {
    arg_type = BTA_AG_AT_READ;
  } else if (p_arg[0] == '=' && p_arg[1] == '?' && p_arg[2] == '\0') {
    arg_type = BTA_AG_AT_TEST;
  } else if (p_arg[0] == '=' && p_arg[1] != '\0') {
    arg_type = BTA_AG_AT_SET;
    ++p_arg;
  } else {
    arg_type = BTA_AG_AT_FREE;
  }
  char empty[1] = {0};
  if (!(arg_type & row.arg_type)) {
    empty[0] = '\0';
    p_cb->p_err_cback(p_cb->p_user, FALSE, empty);
    return;
  }
  INT16 int_arg = 0;
  if (arg_type == BTA_AG_AT_SET && row.fmt == BTA_AG_AT_INT) {
    int_arg = utl_str2int(p_arg);
    if (int_arg < INT16(row.min) || int_arg > row.max) {
      p_cb->p_err_cback(p_cb->p_user, FALSE, empty);
      return;
    }
  }
  p_cb->p_cmd_cback(p_cb->p_user, idx, arg_type, p_arg, int_arg);
}

bool is_at(const char* p) { return (p[0] == 'A' || p[0] == 'a') && (p[1] == 'T' || p[1] == 't'); }

}  // namespace

void bta_ag_at_init(tBTA_AG_AT_CB* p_cb) {
  p_cb->p_cmd_buf = nullptr;
  p_cb->cmd_pos = 0;
}

void bta_ag_at_reinit(tBTA_AG_AT_CB* p_cb) {
  if (p_cb->p_cmd_buf) GKI_freebuf(p_cb->p_cmd_buf);
  p_cb->p_cmd_buf = nullptr;
  p_cb->cmd_pos = 0;
}

void bta_ag_at_parse(tBTA_AG_AT_CB* p_cb, const char* p_buf, UINT16 len) {
  if (p_cb->cmd_max_len < 2) return;
  if (p_cb->p_cmd_buf == nullptr) {
    p_cb->p_cmd_buf = static_cast<char*>(GKI_getbuf(p_cb->cmd_max_len));
    if (p_cb->p_cmd_buf == nullptr) return;
    p_cb->cmd_pos = 0;
  }
  // The handlers may end the connection and free this parser's buffer.
  for (UINT16 i = 0; i < len && p_cb->p_cmd_buf; ++i) {
    char c = p_buf[i];
    if (p_cb->cmd_pos == 0 && c == '\0') continue;
    char* buf = p_cb->p_cmd_buf;
    if (c == '\r' || c == '\n') {
      buf[p_cb->cmd_pos] = '\0';
      UINT16 n = p_cb->cmd_pos;
      p_cb->cmd_pos = 0;
      // A bare AT is a command too (an empty one, answered OK).
      if (n >= 2 && is_at(buf)) process_at(p_cb, buf + 2);
    } else {
      // A full buffer (cmd_max_len - 1 characters, room left for the
      // terminator) is dropped; this byte starts a new line.
      if (p_cb->cmd_pos >= p_cb->cmd_max_len - 1) p_cb->cmd_pos = 0;
      buf[p_cb->cmd_pos++] = c;
      if (c == 0x1A || c == 0x1B) {
        // The end of a text block (a message's body): handed on whole.
        buf[p_cb->cmd_pos] = '\0';
        p_cb->cmd_pos = 0;
        p_cb->p_err_cback(p_cb->p_user, TRUE, buf);
      }
    }
  }
}

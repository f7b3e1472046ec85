// The audio gateway's AT command handling, result codes, call indicators
// and ringing.
#include <cstdio>
#include <cstring>

#include "bta/ag/bta_ag_int.h"
#include "bta/sys/bta_sys_conn.h"
#include "bta/sys/utl.h"
#include "platform/log/kvl_trace.h"
#include "stack/rfcomm/port_api.h"

// Command tables: text, argument types, format, minimum, maximum.
const tBTA_AG_AT_CMD bta_ag_hsp_cmd[] = {{"+CKPD", BTA_AG_AT_SET, BTA_AG_AT_INT, 200, 200},
                                         {"+VGS", BTA_AG_AT_SET, BTA_AG_AT_INT, 0, 15},
                                         {"+VGM", BTA_AG_AT_SET, BTA_AG_AT_INT, 0, 15},
                                         {"", BTA_AG_AT_NONE, BTA_AG_AT_STR, 0, 0}};

// The parser passes on the number of the matching row, so this order must equal that of
// bta_ag_hfp_cmd and of bta_ag_hfp_cb_evt: +CLIP is row 8 in all three. Insert a command at the
// same place in each.
enum {
  BTA_AG_HF_CMD_A,
  BTA_AG_HF_CMD_D,
  BTA_AG_HF_CMD_VGS,
  BTA_AG_HF_CMD_VGM,
  BTA_AG_HF_CMD_CCWA,
  BTA_AG_HF_CMD_CHLD,
  BTA_AG_HF_CMD_CHUP,
  BTA_AG_HF_CMD_CIND,
  BTA_AG_HF_CMD_CLIP,
  BTA_AG_HF_CMD_CMER,
  BTA_AG_HF_CMD_VTS,
  BTA_AG_HF_CMD_BINP,
  BTA_AG_HF_CMD_BLDN,
  BTA_AG_HF_CMD_BVRA,
  BTA_AG_HF_CMD_BRSF,
  BTA_AG_HF_CMD_NREC,
  BTA_AG_HF_CMD_CNUM,
  BTA_AG_HF_CMD_BTRH,
  BTA_AG_HF_CMD_CLCC,
  BTA_AG_HF_CMD_COPS,
  BTA_AG_HF_CMD_CMEE,
  BTA_AG_HF_CMD_BIA,
  BTA_AG_HF_CMD_CBC,
  BTA_AG_HF_CMD_BCC,
  BTA_AG_HF_CMD_BCS,
  BTA_AG_HF_CMD_BAC
};

// The parser takes the first row whose text matches and refuses an argument type outside the row's
// mask. Minimum and maximum count for integer arguments of the set form alone: "+VGS=16" is
// refused before the callback runs, and +NREC accepts just 0. In "ATD5551234" the D row matches
// and "5551234" is a free argument. The empty row ends the search and must stay last.
const tBTA_AG_AT_CMD bta_ag_hfp_cmd[] = {
    {"A", BTA_AG_AT_NONE, BTA_AG_AT_STR, 0, 0},
    {"D", BTA_AG_AT_NONE | BTA_AG_AT_FREE, BTA_AG_AT_STR, 0, 0},
    {"+VGS", BTA_AG_AT_SET, BTA_AG_AT_INT, 0, 15},
    {"+VGM", BTA_AG_AT_SET, BTA_AG_AT_INT, 0, 15},
    {"+CCWA", BTA_AG_AT_SET, BTA_AG_AT_INT, 0, 1},
    {"+CHLD", BTA_AG_AT_SET | BTA_AG_AT_TEST, BTA_AG_AT_STR, 0, 4},
    {"+CHUP", BTA_AG_AT_NONE, BTA_AG_AT_STR, 0, 0},
    {"+CIND", BTA_AG_AT_READ | BTA_AG_AT_TEST, BTA_AG_AT_STR, 0, 0},
    {"+CLIP", BTA_AG_AT_SET, BTA_AG_AT_INT, 0, 1},
    {"+CMER", BTA_AG_AT_SET, BTA_AG_AT_STR, 0, 0},
    {"+VTS", BTA_AG_AT_SET, BTA_AG_AT_STR, 0, 0},
    {"+BINP", BTA_AG_AT_SET, BTA_AG_AT_INT, 1, 1},
    {"+BLDN", BTA_AG_AT_NONE, BTA_AG_AT_STR, 0, 0},
    {"+BVRA", BTA_AG_AT_SET, BTA_AG_AT_INT, 0, 1},
    {"+BRSF", BTA_AG_AT_SET, BTA_AG_AT_INT, 0, 32767},
    {"+NREC", BTA_AG_AT_SET, BTA_AG_AT_INT, 0, 0},
    {"+CNUM", BTA_AG_AT_NONE, BTA_AG_AT_STR, 0, 0},
    {"+BTRH", BTA_AG_AT_READ | BTA_AG_AT_SET, BTA_AG_AT_INT, 0, 2},
    {"+CLCC", BTA_AG_AT_NONE, BTA_AG_AT_STR, 0, 0},
    {"+COPS", BTA_AG_AT_READ | BTA_AG_AT_SET, BTA_AG_AT_STR, 0, 0},
    {"+CMEE", BTA_AG_AT_SET, BTA_AG_AT_INT, 0, 1},
    {"+BIA", BTA_AG_AT_SET, BTA_AG_AT_STR, 0, 20},
    {"+CBC", BTA_AG_AT_SET, BTA_AG_AT_INT, 0, 100},
    {"+BCC", BTA_AG_AT_NONE, BTA_AG_AT_STR, 0, 0},
    {"+BCS", BTA_AG_AT_SET, BTA_AG_AT_INT, 0, 32767},
    {"+BAC", BTA_AG_AT_SET, BTA_AG_AT_STR, 0, 0},
    {"", BTA_AG_AT_NONE, BTA_AG_AT_STR, 0, 0}};

namespace {

// Parallel to bta_ag_hsp_cmd, row by row.
const UINT8 bta_ag_hsp_cb_evt[] = {BTA_AG_AT_CKPD_EVT, BTA_AG_SPK_EVT, BTA_AG_MIC_EVT};
// One event for each row of bta_ag_hfp_cmd. A 0 means that the command is dealt with here and the
// client hears nothing.
const UINT8 bta_ag_hfp_cb_evt[] = {
    BTA_AG_AT_A_EVT,    BTA_AG_AT_D_EVT,    BTA_AG_SPK_EVT,     BTA_AG_MIC_EVT,     0,
    BTA_AG_AT_CHLD_EVT, BTA_AG_AT_CHUP_EVT, BTA_AG_AT_CIND_EVT, 0,                  0,
    BTA_AG_AT_VTS_EVT,  BTA_AG_AT_BINP_EVT, BTA_AG_AT_BLDN_EVT, BTA_AG_AT_BVRA_EVT, 0,
    BTA_AG_AT_NREC_EVT, BTA_AG_AT_CNUM_EVT, BTA_AG_AT_BTRH_EVT, BTA_AG_AT_CLCC_EVT, BTA_AG_AT_COPS_EVT,
    0,                  0,                  BTA_AG_AT_CBC_EVT,  0,                  0,
    0};

// Result-code table.
enum {
  // The values are row numbers of bta_ag_result_tbl, so both must keep the same order.
  BTA_AG_RES_OK,
  BTA_AG_RES_ERROR,
  BTA_AG_RES_RING,
  BTA_AG_RES_VGS,
  BTA_AG_RES_VGM,
  BTA_AG_RES_CCWA,
  BTA_AG_RES_CHLD,
  BTA_AG_RES_CIND,
  BTA_AG_RES_CLIP,
  BTA_AG_RES_CIEV,
  BTA_AG_RES_BINP,
  BTA_AG_RES_BVRA,
  BTA_AG_RES_BRSF,
  BTA_AG_RES_BSIR,
  BTA_AG_RES_CNUM,
  BTA_AG_RES_BTRH,
  BTA_AG_RES_CLCC,
  BTA_AG_RES_COPS,
  BTA_AG_RES_CMEE,
  BTA_AG_RES_BCS,
  // A row with an empty text: what the client supplies goes out with no prefix.
  BTA_AG_RES_UNAT,
  // Not a row. It marks result codes that have no single AT line, and must not be passed to
  // bta_ag_send_result, which does not check its index.
  BTA_AG_RES_NONE = 0xFF
};
#define BTA_AG_RES_FMT_NONE 0
#define BTA_AG_RES_FMT_INT 1
#define BTA_AG_RES_FMT_STR 2
struct tBTA_AG_RESULT {
  const char* p_res;
  UINT8 fmt;
};
// A text may have at most 15 characters, the room bta_ag_send_result has for its copy. The volume
// rows need their colon at index 4, where it is replaced for headsets.
const tBTA_AG_RESULT bta_ag_result_tbl[] = {
    {"OK", BTA_AG_RES_FMT_NONE},          {"ERROR", BTA_AG_RES_FMT_NONE},  {"RING", BTA_AG_RES_FMT_NONE},
    {"+VGS: ", BTA_AG_RES_FMT_INT},       {"+VGM: ", BTA_AG_RES_FMT_INT},  {"+CCWA: ", BTA_AG_RES_FMT_STR},
    {"+CHLD: ", BTA_AG_RES_FMT_STR},      {"+CIND: ", BTA_AG_RES_FMT_STR}, {"+CLIP: ", BTA_AG_RES_FMT_STR},
    {"+CIEV: ", BTA_AG_RES_FMT_STR},      {"+BINP: ", BTA_AG_RES_FMT_STR}, {"+BVRA: ", BTA_AG_RES_FMT_INT},
    {"+BRSF: ", BTA_AG_RES_FMT_INT},      {"+BSIR: ", BTA_AG_RES_FMT_INT}, {"+CNUM: ", BTA_AG_RES_FMT_STR},
    {"+BTRH: ", BTA_AG_RES_FMT_INT},      {"+CLCC: ", BTA_AG_RES_FMT_STR}, {"+COPS: ", BTA_AG_RES_FMT_STR},
    {"+CME ERROR: ", BTA_AG_RES_FMT_INT}, {"+BCS: ", BTA_AG_RES_FMT_INT},  {"", BTA_AG_RES_FMT_STR}};

// Result request code -> AT result row, and its call-setup value.
const UINT8 bta_ag_trans_result[] = {
    BTA_AG_RES_VGS,  BTA_AG_RES_VGM,  BTA_AG_RES_BSIR, BTA_AG_RES_CIND, BTA_AG_RES_BINP, BTA_AG_RES_CIEV,
    BTA_AG_RES_BVRA, BTA_AG_RES_CNUM, BTA_AG_RES_BTRH, BTA_AG_RES_CLCC, BTA_AG_RES_COPS, BTA_AG_RES_NONE,
    BTA_AG_RES_NONE, BTA_AG_RES_CCWA, BTA_AG_RES_NONE, BTA_AG_RES_NONE, BTA_AG_RES_NONE, BTA_AG_RES_NONE,
    BTA_AG_RES_NONE, BTA_AG_RES_NONE, BTA_AG_RES_UNAT};
// The callsetup value after each result: 1 for an incoming or waiting call, 2 for an outgoing one,
// 3 once the far end is alerted, 0 for the others.
const UINT8 bta_ag_callsetup_ind_tbl[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 0, 0, 0, 0, 0};

// Indicator numbers as they appear first in +CIEV. bta_ag_send_call_inds writes the first two as
// the literals "1," and "2,".
#define BTA_AG_CALL_IND 1
#define BTA_AG_CALLSETUP_IND 2
#define BTA_AG_CALLHELD_IND 7

// Codes for +CME ERROR. bta_ag_send_error drops them for a peer that has not enabled that form.
#define BTA_AG_ERR_OP_NOT_SUPPORTED 4
#define BTA_AG_ERR_INV_INDEX 21
#define BTA_AG_ERR_INV_CHAR_IN_TSTR 25
#define BTA_AG_ERR_INV_CHAR_IN_DSTR 27

#define BTA_AG_RING_TOUT 4000

void send_result_str(tBTA_AG_SCB* p_scb, UINT8 code, const char* p_arg) { bta_ag_send_result(p_scb, code, p_arg, 0); }

// Reports one command to the client. The structure starts zeroed, so without an argument the text
// is empty, not undefined.
void report_val(tBTA_AG_SCB* p_scb, UINT8 event, const char* p_arg, UINT16 num, UINT8 idx = 0) {
  tBTA_AG data{};
  data.val.hdr.handle = bta_ag_scb_to_idx(p_scb);
  data.val.hdr.app_id = p_scb->app_id;
  if (p_arg) {
    std::strncpy(data.val.str, p_arg, BTA_AG_AT_MAX_LEN);
    // strncpy adds no terminator when the argument fills the whole length.
    data.val.str[BTA_AG_AT_MAX_LEN] = 0;
  }
  data.val.num = num;
  data.val.idx = idx;
  bta_ag_report(event, &data);
}

void ring_now(tBTA_AG_SCB* p_scb) { bta_ag_send_ring(p_scb, nullptr); }

// +CMER: mode, keyp, disp, ind; a missing field counts -1.
void parse_cmer(const char* p_s, INT16 fields[4]) {
  // A field that is absent keeps -1, by which the caller knows it: "3,0" gives 3, 0, -1, -1.
  for (int i = 0; i < 4; ++i) fields[i] = -1;
  for (int i = 0; i < 4 && p_s; ++i) {
    const char* comma = std::strchr(p_s, ',');
    char field[8] = {0};
    size_t n = comma ? size_t(comma - p_s) : std::strlen(p_s);
    // Seven characters and the terminator fit. A longer field is skipped and keeps its -1, so it
    // counts as missing.
    if (n < sizeof field) {
      std::memcpy(field, p_s, n);
      fields[i] = utl_str2int(field);
    }
    // A null pointer after the last field ends the loop before all four are filled.
    p_s = comma ? comma + 1 : nullptr;
  }
}

// +BIA: positions 1 to 20; 0 turns indicator n off, 1 on, empty keeps it.
bool parse_bia(const char* p_s, UINT32* p_mask) {
  // The work is done on a copy, stored at the very end, so a faulty list changes nothing.
  UINT32 mask = *p_mask;
  // Positions start at 1, as indicator numbers do, so a bit's number is the indicator's. A set bit
  // means switched off: "1,,0" clears bit 1, leaves bit 2 and sets bit 3.
  int pos = 1;
  bool have = false;
  for (; *p_s; ++p_s) {
    if (*p_s == ',') {
      if (++pos > 20) return false;
      have = false;
    } else if (*p_s == '0' || *p_s == '1') {
      // A second digit in the same position, as in "10", makes the list invalid.
      if (have) return false;
      have = true;
      if (*p_s == '0')
        mask |= UINT32{1} << pos;
      else
        mask &= ~(UINT32{1} << pos);
    } else {
      return false;
    }
  }
  *p_mask = mask;
  return true;
}

}  // namespace

// ---- responses ----------------------------------------------------------------

void bta_ag_send_result(tBTA_AG_SCB* p_scb, UINT8 code, const char* p_arg, INT16 int_arg) {
  // Room for a full text and its framing: 2 + 7 + 512 + 2 = 523 bytes for the longest prefix of a
  // text row. put cuts at 542 in total, so an oversized text is shortened, not written past the
  // end. No terminator is added; the length goes along with the buffer.
  char buf[BTA_AG_AT_MAX_LEN + 32];
  size_t n = 0;
  auto put = [&](const char* s) {
    size_t l = std::strlen(s);
    if (l > sizeof buf - 2 - n) l = sizeof buf - 2 - n;
    std::memcpy(buf + n, s, l);
    n += l;
  };
  put("\r\n");
  const tBTA_AG_RESULT& r = bta_ag_result_tbl[code];
  // A copy, as the table's text is constant and a headset needs it changed: for volume 7 "+VGS: 7"
  // becomes "+VGS= 7".
  char text[16];
  std::snprintf(text, sizeof text, "%s", r.p_res);
  if (p_scb->conn_service == BTA_AG_HSP && (code == BTA_AG_RES_VGS || code == BTA_AG_RES_VGM)) text[4] = '=';
  put(text);
  if (r.fmt == BTA_AG_RES_FMT_INT) {
    // At most five digits and the terminator, since the value is converted to 16 bits without sign
    // first.
    char num[8];
    utl_itoa(UINT16(int_arg), num);
    put(num);
  } else if (r.fmt == BTA_AG_RES_FMT_STR && p_arg) {
    put(p_arg);
  }
  put("\r\n");
  UINT16 len = 0;
  PORT_WriteData(p_scb->conn_handle, reinterpret_cast<const UINT8*>(buf), UINT16(n), &len);
}

void bta_ag_send_ok(tBTA_AG_SCB* p_scb) { bta_ag_send_result(p_scb, BTA_AG_RES_OK, nullptr, 0); }

// The number is sent if a hands-free unit turned extended errors on with +CMEE=1. A headset, or a
// unit that did not, gets a bare ERROR.
void bta_ag_send_error(tBTA_AG_SCB* p_scb, INT16 errcode) {
  if (p_scb->conn_service == BTA_AG_HFP && p_scb->cmee_enabled)
    bta_ag_send_result(p_scb, BTA_AG_RES_CMEE, nullptr, errcode);
  else
    bta_ag_send_result(p_scb, BTA_AG_RES_ERROR, nullptr, 0);
}

// ---- command callbacks --------------------------------------------------------

void bta_ag_at_err_cback(void* p_user, BOOLEAN unknown, char* p_arg) {
  auto* p_scb = static_cast<tBTA_AG_SCB*>(p_user);
  // A bare "AT" arrives as an unknown command with no text, and is answered OK.
  if (unknown && (p_arg == nullptr || p_arg[0] == '\0')) {
    bta_ag_send_ok(p_scb);
  } else if (unknown && (p_scb->features & BTA_AG_FEAT_UNAT)) {
    // No answer goes out here: the peer waits until the client sends one with BTA_AG_RESULT_TEXT.
    report_val(p_scb, BTA_AG_AT_UNAT_EVT, p_arg, 0);
  } else {
    // Also the way out for a known command with a wrong argument type or a value out of range, for
    // which the parser passes unknown as FALSE.
    bta_ag_send_error(p_scb, BTA_AG_ERR_OP_NOT_SUPPORTED);
  }
}

void bta_ag_at_hsp_cback(void* p_user, UINT16 cmd, UINT8, char* p_arg, INT16 int_arg) {
  auto* p_scb = static_cast<tBTA_AG_SCB*>(p_user);
  APPL_TRACE_DEBUG("AT cmd:%d arg_type:%d", cmd, 0);
  // All three headset commands get their OK at once, before the client hears of them. Their values
  // were held against the table's limits by the parser.
  bta_ag_send_ok(p_scb);
  report_val(p_scb, bta_ag_hsp_cb_evt[cmd], p_arg, UINT16(int_arg));
}

// Answers a command, passes it to the client, or both. Where a branch sends neither OK nor an
// error, as for dialling, +BLDN or +CLCC, the client must finish the exchange through a result, or
// the peer is left waiting.
void bta_ag_at_hfp_cback(void* p_user, UINT16 cmd, UINT8 arg_type, char* p_arg, INT16 int_arg) {
  auto* p_scb = static_cast<tBTA_AG_SCB*>(p_user);
  UINT8 event = bta_ag_hfp_cb_evt[cmd];
  UINT8 idx = 0;
  UINT16 num = UINT16(int_arg);
  // Clearing the event keeps a refused command from the client, which would otherwise act on it.
  auto error = [&](INT16 code) {
    bta_ag_send_error(p_scb, code);
    event = 0;
  };
  switch (cmd) {
    case BTA_AG_HF_CMD_A:
    case BTA_AG_HF_CMD_VGS:
    case BTA_AG_HF_CMD_VGM:
    case BTA_AG_HF_CMD_CHUP:
    case BTA_AG_HF_CMD_CBC:
      bta_ag_send_ok(p_scb);
      break;
    case BTA_AG_HF_CMD_D:
      // Three forms: '>' and a memory position in digits, 'V' and a VoIP address, or a plain dial
      // string. An accepted one gets no OK here.
      if (p_arg[0] == '>') {
        if (!utl_isintstr(p_arg + 1)) error(BTA_AG_ERR_INV_CHAR_IN_DSTR);
      } else if (p_arg[0] == 'V') {
        if (!(p_scb->peer_features & BTA_AG_PEER_FEAT_VOIP) || !(p_scb->features & BTA_AG_FEAT_VOIP))
          error(BTA_AG_ERR_OP_NOT_SUPPORTED);
      } else if (!utl_isdialstr(p_arg)) {
        error(BTA_AG_ERR_INV_CHAR_IN_DSTR);
      }
      break;
    case BTA_AG_HF_CMD_CCWA:
      p_scb->ccwa_enabled = BOOLEAN(int_arg);
      bta_ag_send_ok(p_scb);
      break;
    case BTA_AG_HF_CMD_CHLD:
      if (arg_type == BTA_AG_AT_TEST) {
        // The longer list names operations on single calls, so it is offered when both sides
        // support them and the peer's version is above 0x0104.
        bool ecc = p_scb->peer_version > 0x0104 && (p_scb->features & BTA_AG_FEAT_ECC) &&
                   (p_scb->peer_features & BTA_AG_PEER_FEAT_ECC);
        send_result_str(p_scb, BTA_AG_RES_CHLD, ecc ? p_bta_ag_cfg->chld_val_ecc : p_bta_ag_cfg->chld_val);
        bta_ag_send_ok(p_scb);
        // With three-way calling on both sides this query completes the service level connection,
        // which is why +CMER leaves the opening to it.
        bta_ag_svc_conn_open(p_scb, nullptr);
        event = 0;
      } else {
        // The first character is the operation, the rest a call index: "23" is operation 2 on call
        // 3, and "2" alone leaves idx at 0. An index outside 1 to 254 counts as none.
        if (p_arg[0] != '\0' && p_arg[1] != '\0') {
          INT16 v = utl_str2int(p_arg + 1);
          if (v > 0 && v <= 254) idx = UINT8(v);
        }
        // An index needs enhanced call control on both sides; the event is cleared and the held
        // state below stays as it was.
        if (idx != 0 &&
            (!(p_scb->features & BTA_AG_FEAT_ECC) || !(p_scb->peer_features & BTA_AG_PEER_FEAT_ECC))) {
          error(BTA_AG_ERR_OP_NOT_SUPPORTED);
          break;
        }
        // 3 is none of the callheld values 0 to 2, so the next change that bta_ag_send_ind
        // compares with it differs and is sent, even if the held state ends up the same.
        if (p_arg[0] == '2')
          for (tBTA_AG_SCB& s : bta_ag_cb.scb)
            if (s.in_use && s.call_ind == 1 && s.callsetup_ind == 0) s.callheld_ind = 3;
      }
      break;
    case BTA_AG_HF_CMD_CIND:
      // The test form asks for the list of indicators, which is configuration. The read form asks
      // for their values and goes to the client, who answers with BTA_AG_RESULT_CIND.
      if (arg_type == BTA_AG_AT_TEST) {
        send_result_str(p_scb, BTA_AG_RES_CIND, p_bta_ag_cfg->cind_info);
        bta_ag_send_ok(p_scb);
        event = 0;
      }
      break;
    case BTA_AG_HF_CMD_CLIP:
      p_scb->clip_enabled = BOOLEAN(int_arg);
      bta_ag_send_ok(p_scb);
      break;
    case BTA_AG_HF_CMD_CMER: {
      INT16 f[4];
      parse_cmer(p_arg, f);
      // Mode and ind are required, the two fields between them are not looked at.
      if (f[0] < 0 || f[3] < 0) {
        error(BTA_AG_ERR_INV_CHAR_IN_TSTR);
        break;
      }
      // "3,0,0,1" turns indicator reports on and "3,0,0,0" off. Another mode is answered OK but
      // changes nothing.
      if (f[0] == 3 && (f[3] == 0 || f[3] == 1)) p_scb->cmer_enabled = BOOLEAN(f[3]);
      bta_ag_send_ok(p_scb);
      // Without three-way calling on both sides no +CHLD query is needed, so this is the last step
      // of the connection. The svc_conn test keeps a repeated +CMER from opening it twice.
      if (!p_scb->svc_conn &&
          !((p_scb->features & BTA_AG_FEAT_3WAY) && (p_scb->peer_features & BTA_AG_PEER_FEAT_3WAY)))
        bta_ag_svc_conn_open(p_scb, nullptr);
      break;
    }
    case BTA_AG_HF_CMD_VTS:
      // One tone a command: "5" passes, "55" is refused.
      if (std::strlen(p_arg) == 1)
        bta_ag_send_ok(p_scb);
      else
        error(BTA_AG_ERR_INV_CHAR_IN_TSTR);
      break;
    case BTA_AG_HF_CMD_BINP:
      if (!(p_scb->features & BTA_AG_FEAT_VTAG)) error(BTA_AG_ERR_OP_NOT_SUPPORTED);
      break;
    case BTA_AG_HF_CMD_BVRA:
      if (p_scb->features & BTA_AG_FEAT_VREC)
        bta_ag_send_ok(p_scb);
      else
        error(BTA_AG_ERR_OP_NOT_SUPPORTED);
      break;
    case BTA_AG_HF_CMD_BRSF:
      // The dialling, +CHLD and +CMER branches decide by these bits, so they act on them only
      // after the peer has sent +BRSF.
      p_scb->peer_features = UINT16(int_arg);
      // Keeps the low 11 bits, which also makes the value fit INT16: features 0x00040021 are sent
      // as 33.
      bta_ag_send_result(p_scb, BTA_AG_RES_BRSF, nullptr, INT16(p_scb->features & 0x7FF));
      bta_ag_send_ok(p_scb);
      break;
    case BTA_AG_HF_CMD_NREC:
      if (p_scb->features & BTA_AG_FEAT_ECNR)
        bta_ag_send_ok(p_scb);
      else
        error(BTA_AG_ERR_OP_NOT_SUPPORTED);
      break;
    case BTA_AG_HF_CMD_BTRH:
      if (!(p_scb->features & BTA_AG_FEAT_BTRH)) {
        error(BTA_AG_ERR_OP_NOT_SUPPORTED);
      } else if (arg_type == BTA_AG_AT_SET) {
        // The setting concerns all hands-free connections, so each connected block is told; the OK
        // goes to the sender alone.
        for (tBTA_AG_SCB& s : bta_ag_cb.scb)
          if (s.in_use && s.conn_handle) bta_ag_send_result(&s, BTA_AG_RES_BTRH, nullptr, int_arg);
        bta_ag_send_ok(p_scb);
      } else {
        // A set command carries 0 to 2, so 3 tells the client that this is a query. The client
        // answers it.
        num = 3;
      }
      break;
    case BTA_AG_HF_CMD_CLCC:
      if (!(p_scb->features & BTA_AG_FEAT_ECS)) error(BTA_AG_ERR_OP_NOT_SUPPORTED);
      break;
    case BTA_AG_HF_CMD_COPS:
      // The set form is accepted and goes no further; the read form is left to the client.
      if (arg_type == BTA_AG_AT_SET) {
        bta_ag_send_ok(p_scb);
        event = 0;
      }
      break;
    case BTA_AG_HF_CMD_CMEE:
      if (p_scb->features & BTA_AG_FEAT_EXTERR) {
        p_scb->cmee_enabled = BOOLEAN(int_arg);
        bta_ag_send_ok(p_scb);
      } else {
        error(BTA_AG_ERR_OP_NOT_SUPPORTED);
      }
      break;
    case BTA_AG_HF_CMD_BIA:
      if (parse_bia(p_arg, &p_scb->bia_masked_out))
        bta_ag_send_ok(p_scb);
      else
        error(BTA_AG_ERR_INV_INDEX);
      break;
    case BTA_AG_HF_CMD_BCC:
    case BTA_AG_HF_CMD_BCS:
    case BTA_AG_HF_CMD_BAC:
      // No codec negotiation here: refused, so the hands-free unit does
      // not wait for an answer.
      error(BTA_AG_ERR_OP_NOT_SUPPORTED);
      break;
    default:  // +BLDN, +CNUM: the client answers
      break;
  }
  if (event != 0) report_val(p_scb, event, p_arg, num, idx);
}

// ---- results --------------------------------------------------------------------

void bta_ag_send_call_inds(tBTA_AG_SCB* p_scb, UINT8 result) {
  // Starts from the last value sent, which stays for results that do not touch the call indicator,
  // such as an incoming call.
  UINT8 call = p_scb->call_ind;
  if (result == BTA_AG_RESULT_CALL_CONN || result == BTA_AG_RESULT_OUT_CALL_CONN ||
      result == BTA_AG_RESULT_CALL_ACTIVE)
    call = 1;
  else if (result == BTA_AG_RESULT_END_CALL)
    call = 0;
  char s[8];
  if (call != p_scb->call_ind) {
    // Stored even while reports are off, so that the comparison holds once they are turned on.
    p_scb->call_ind = call;
    if (p_scb->cmer_enabled) {
      std::snprintf(s, sizeof s, "1,%u", call);
      send_result_str(p_scb, BTA_AG_RES_CIEV, s);
    }
  }
  // The call indicator goes before callsetup: when a ringing call is answered the peer gets "1,1"
  // and then "2,0", and at no point sees neither a call nor a setup. result indexes the table
  // unchecked and must be a valid code.
  UINT8 setup = bta_ag_callsetup_ind_tbl[result];
  if (setup != p_scb->callsetup_ind) {
    p_scb->callsetup_ind = setup;
    if (p_scb->cmer_enabled) {
      std::snprintf(s, sizeof s, "2,%u", setup);
      send_result_str(p_scb, BTA_AG_RES_CIEV, s);
    }
  }
}

// Sends one indicator. On demand it goes out even if unchanged; otherwise a value equal to the
// stored call, callsetup or callheld is dropped. Other indicators have no stored value and are
// sent each time.
void bta_ag_send_ind(tBTA_AG_SCB* p_scb, UINT16 id, UINT16 value, BOOLEAN on_demand) {
  // +BIA cannot silence the call, callsetup and callheld indicators, though their bits may be set.
  // The test for 32 keeps the shift within the width of the mask.
  if (id < 32 && (p_scb->bia_masked_out & (UINT32{1} << id)) && id != BTA_AG_CALL_IND &&
      id != BTA_AG_CALLSETUP_IND && id != BTA_AG_CALLHELD_IND)
    return;
  if (id == BTA_AG_CALL_IND) {
    if (!on_demand && p_scb->call_ind == value) return;
    p_scb->call_ind = UINT8(value);
  } else if (id == BTA_AG_CALLSETUP_IND && !on_demand) {
    if (p_scb->callsetup_ind == value) return;
    p_scb->callsetup_ind = UINT8(value);
  } else if (id == BTA_AG_CALLHELD_IND && !on_demand) {
    if (p_scb->callheld_ind == value) return;
    p_scb->callheld_ind = UINT8(value);
  }
  if (p_scb->cmer_enabled) {
    char s[16];
    std::snprintf(s, sizeof s, "%u,%u", id, value);
    send_result_str(p_scb, BTA_AG_RES_CIEV, s);
  }
}

// With another connection open, in-band ringing is treated as off, and the caller sends RING
// without first opening audio.
BOOLEAN bta_ag_inband_enabled(tBTA_AG_SCB* p_scb) {
  return p_scb->inband_enabled && !bta_ag_other_scb_open(p_scb);
}

void bta_ag_send_ring(tBTA_AG_SCB* p_scb, tBTA_AG_DATA*) {
  // The order is RING, then the caller id that belongs to it. The id is left out if the peer did
  // not ask for it or no number is known.
  bta_ag_send_result(p_scb, BTA_AG_RES_RING, nullptr, 0);
  if (p_scb->conn_service == BTA_AG_HFP && p_scb->clip_enabled && p_scb->clip[0] != '\0')
    send_result_str(p_scb, BTA_AG_RES_CLIP, p_scb->clip);
  // Started anew with each ring. The results for an answered, active or ended call stop it.
  bta_sys_start_timer(&p_scb->timer, BTA_AG_RING_TOUT_EVT, BTA_AG_RING_TOUT);
}

namespace {

bool no_sco(const tBTA_AG_SCB* p_scb) { return (p_scb->features & BTA_AG_FEAT_NOSCO) != 0; }

// Caller id: the number, a comma and its type.
void set_clip(tBTA_AG_SCB* p_scb, const tBTA_AG_RES_DATA& d, UINT16 num) {
  // An empty number clears the old one, so the next RING does not show the previous caller.
  if (d.str[0] == '\0') {
    p_scb->clip[0] = '\0';
    return;
  }
  // The extra 8 bytes hold the comma, up to five digits and the terminator: "5551234" with type
  // 129 becomes "5551234,129".
  char full[BTA_AG_AT_MAX_LEN + 8];
  std::snprintf(full, sizeof full, "%.*s,%u", BTA_AG_AT_MAX_LEN, d.str, num);
  // Copies a fixed number of bytes whatever the text's length, so BTA_AG_CLIP_LEN must not exceed
  // the size of full.
  std::memcpy(p_scb->clip, full, BTA_AG_CLIP_LEN);  // cut to the caller-id text's room
  p_scb->clip[BTA_AG_CLIP_LEN] = '\0';
}

// The text-result codes: an error instead, or the text (when any) and OK.
void text_result(tBTA_AG_SCB* p_scb, UINT8 row, const tBTA_AG_RES_DATA& d) {
  if (d.ok_flag == BTA_AG_OK_ERROR) {
    bta_ag_send_error(p_scb, INT16(d.errcode));
    return;
  }
  if (d.str[0] != '\0') send_result_str(p_scb, row, d.str);
  // A client with several lines to send, as for +CLCC, passes BTA_AG_OK_DONE with the first ones
  // and BTA_AG_OK_CONTINUE with the last, so that one OK closes them all.
  if (d.ok_flag == BTA_AG_OK_CONTINUE) bta_ag_send_ok(p_scb);
}

// The digit at position i of s, when s reaches that far and holds one.
bool digit_at(const char* s, size_t i, UINT8* p_val) {
  // Walks up to the position so that a short text is not read past its end: "1" with i = 2 stops
  // at index 1. On false *p_val is untouched.
  for (size_t k = 0; k < i; ++k)
    if (s[k] == '\0') return false;
  if (s[i] < '0' || s[i] > '9') return false;
  *p_val = UINT8(s[i] - '0');
  return true;
}

// Turns the client's result into AT lines and audio changes for a hands-free unit. If audio must
// change first, post_sco notes what is still owed, and bta_ag_post_sco_open or
// bta_ag_post_sco_close sends it later. post_sco is therefore set before the audio call.
void bta_ag_hfp_result(tBTA_AG_SCB* p_scb, UINT8 code, const tBTA_AG_RES_DATA& d) {
  UINT16 me = bta_ag_scb_to_idx(p_scb);
  UINT8 row = bta_ag_trans_result[code];
  switch (code) {
    case BTA_AG_RESULT_SPK:
    case BTA_AG_RESULT_MIC:
      bta_ag_send_result(p_scb, row, nullptr, INT16(d.num));
      break;
    case BTA_AG_RESULT_INBAND_RING:
      p_scb->inband_enabled = d.state;
      bta_ag_send_result(p_scb, row, nullptr, d.state);
      break;
    case BTA_AG_RESULT_CIND:
      // The text lists single digits with commas between, call first and callsetup second, hence
      // positions 0 and 2. Storing them keeps bta_ag_send_call_inds from repeating what the peer
      // just read.
      digit_at(d.str, 0, &p_scb->call_ind);
      digit_at(d.str, 2, &p_scb->callsetup_ind);
      send_result_str(p_scb, row, d.str);
      bta_ag_send_ok(p_scb);
      break;
    case BTA_AG_RESULT_BINP:
    case BTA_AG_RESULT_CNUM:
    case BTA_AG_RESULT_CLCC:
    case BTA_AG_RESULT_COPS:
    case BTA_AG_RESULT_TEXT:
      text_result(p_scb, row, d);
      break;
    case BTA_AG_RESULT_IND:
      bta_ag_send_ind(p_scb, d.ind.id, d.ind.value, TRUE);
      break;
    case BTA_AG_RESULT_BVRA:
      bta_ag_send_result(p_scb, row, nullptr, d.state);
      break;
    case BTA_AG_RESULT_BTRH:
      if (d.ok_flag == BTA_AG_OK_ERROR) {
        bta_ag_send_error(p_scb, INT16(d.errcode));
        break;
      }
      // 4 leaves out the +BTRH line, so the peer gets the OK alone, if asked for.
      if (d.num != 4) bta_ag_send_result(p_scb, row, nullptr, INT16(d.num));
      if (d.ok_flag == BTA_AG_OK_CONTINUE) bta_ag_send_ok(p_scb);
      break;
    case BTA_AG_RESULT_IN_CALL: {
      bta_sys_sco_use(BTA_ID_AG, p_scb->app_id, p_scb->peer_addr);
      UINT16 num = d.num;
      // Number types 128 to 175 and 255 are kept; others, such as 0, become 129.
      if ((num < 128 || num > 175) && num != 255) num = 129;
      set_clip(p_scb, d, num);
      // Audio of the last call is still closing. The new call is noted, with its caller id already
      // stored, and bta_ag_post_sco_close announces the end of the old call before it.
      if (p_scb->post_sco == BTA_AG_POST_SCO_CALL_END) {
        p_scb->post_sco = BTA_AG_POST_SCO_CALL_END_INCALL;
        break;
      }
      bta_ag_send_call_inds(p_scb, code);
      // RING goes out at once when audio is already up or would not carry the ring tone. Otherwise
      // audio is opened first and bta_ag_post_sco_open rings.
      if (bta_ag_sco_is_open(p_scb) || !bta_ag_inband_enabled(p_scb) || no_sco(p_scb)) {
        ring_now(p_scb);
      } else {
        p_scb->post_sco = BTA_AG_POST_SCO_RING;
        bta_ag_sco_open(p_scb, nullptr);
      }
      break;
    }
    case BTA_AG_RESULT_CALL_CONN:
      bta_sys_stop_timer(&p_scb->timer);
      // The indicators wait until audio has been opened or, in the next branch, closed. If no
      // change of audio is due they are sent right away.
      if (d.audio_handle == me && !bta_ag_sco_is_open(p_scb) && !no_sco(p_scb)) {
        p_scb->post_sco = BTA_AG_POST_SCO_CALL_CONN;
        bta_ag_sco_open(p_scb, nullptr);
      } else if (d.audio_handle == 0 && bta_ag_sco_is_open(p_scb) && !no_sco(p_scb)) {
        p_scb->post_sco = BTA_AG_POST_SCO_CALL_CONN;
        bta_ag_sco_close(p_scb, nullptr);
      } else {
        bta_ag_send_call_inds(p_scb, code);
      }
      break;
    case BTA_AG_RESULT_CALL_WAIT:
      // The peer must have turned call waiting on to get the +CCWA line; callsetup is sent either
      // way.
      if (p_scb->ccwa_enabled) send_result_str(p_scb, row, d.str);
      bta_ag_send_call_inds(p_scb, code);
      break;
    case BTA_AG_RESULT_OUT_CALL_ORIG:
      // Audio that has to go is closed first and the indicators follow from bta_ag_post_sco_close.
      // When audio is to be opened, they are sent before it.
      if (d.audio_handle == 0 && bta_ag_sco_is_open(p_scb) && !no_sco(p_scb)) {
        p_scb->post_sco = BTA_AG_POST_SCO_CALL_ORIG;
        bta_ag_sco_close(p_scb, nullptr);
      } else {
        bta_ag_send_call_inds(p_scb, code);
        if (d.audio_handle == me && !no_sco(p_scb)) bta_ag_sco_open(p_scb, nullptr);
      }
      break;
    case BTA_AG_RESULT_OUT_CALL_ALERT:
    case BTA_AG_RESULT_CALL_CANCEL:
      bta_ag_send_call_inds(p_scb, code);
      break;
    case BTA_AG_RESULT_OUT_CALL_CONN:
      bta_ag_send_call_inds(p_scb, code);
      if (!no_sco(p_scb)) {
        if (d.audio_handle == me)
          bta_ag_sco_open(p_scb, nullptr);
        else if (d.audio_handle == 0)
          bta_ag_sco_close(p_scb, nullptr);
      }
      break;
    case BTA_AG_RESULT_END_CALL:
      bta_sys_stop_timer(&p_scb->timer);
      // Audio that is still opening counts too, so that it does not outlive the call. The end of
      // the call is then reported after the close.
      if ((bta_ag_sco_is_open(p_scb) || bta_ag_sco_is_opening(p_scb)) && !no_sco(p_scb)) {
        p_scb->post_sco = BTA_AG_POST_SCO_CALL_END;
        bta_ag_sco_close(p_scb, nullptr);
      } else if (p_scb->post_sco == BTA_AG_POST_SCO_CALL_END_INCALL) {
        p_scb->post_sco = BTA_AG_POST_SCO_CALL_END;
      } else {
        bta_ag_send_call_inds(p_scb, code);
        bta_sys_sco_unuse(BTA_ID_AG, p_scb->app_id, p_scb->peer_addr);
      }
      break;
    case BTA_AG_RESULT_CALL_ACTIVE:
      bta_sys_stop_timer(&p_scb->timer);
      bta_ag_send_call_inds(p_scb, code);
      break;
    default:
      break;
  }
}

// A headset has no call indicators, so its call results come down to ringing and audio.
void bta_ag_hsp_result(tBTA_AG_SCB* p_scb, UINT8 code, const tBTA_AG_RES_DATA& d) {
  UINT16 me = bta_ag_scb_to_idx(p_scb);
  switch (code) {
    case BTA_AG_RESULT_SPK:
    case BTA_AG_RESULT_MIC:
      bta_ag_send_result(p_scb, bta_ag_trans_result[code], nullptr, INT16(d.num));
      break;
    case BTA_AG_RESULT_INBAND_RING:
      p_scb->inband_enabled = d.state;
      // Stored alone; unlike the hands-free case, no line is sent.
      break;
    case BTA_AG_RESULT_IN_CALL:
      bta_sys_sco_use(BTA_ID_AG, p_scb->app_id, p_scb->peer_addr);
      if (bta_ag_sco_is_open(p_scb) || !bta_ag_inband_enabled(p_scb) || no_sco(p_scb)) {
        ring_now(p_scb);
      } else {
        // Up to version 0x0101 a RING follows once audio is open. For later versions nothing is
        // left to do after opening.
        p_scb->post_sco = p_scb->hsp_version <= 0x0101 ? BTA_AG_POST_SCO_RING : BTA_AG_POST_SCO_NONE;
        bta_ag_sco_open(p_scb, nullptr);
      }
      break;
    case BTA_AG_RESULT_CALL_CONN:
    case BTA_AG_RESULT_OUT_CALL_ORIG:
      // The two codes share their audio handling, but an outgoing call has no ringing to stop.
      if (code == BTA_AG_RESULT_CALL_CONN) bta_sys_stop_timer(&p_scb->timer);
      if (!no_sco(p_scb)) {
        if (d.audio_handle == me)
          bta_ag_sco_open(p_scb, nullptr);
        else if (d.audio_handle == 0)
          bta_ag_sco_close(p_scb, nullptr);
      }
      break;
    case BTA_AG_RESULT_END_CALL:
      bta_sys_stop_timer(&p_scb->timer);
      if ((bta_ag_sco_is_open(p_scb) || bta_ag_sco_is_opening(p_scb)) && !no_sco(p_scb))
        bta_ag_sco_close(p_scb, nullptr);
      else
        bta_sys_sco_unuse(BTA_ID_AG, p_scb->app_id, p_scb->peer_addr);
      break;
    case BTA_AG_RESULT_TEXT:
      if (d.ok_flag == BTA_AG_OK_ERROR) {
        bta_ag_send_result(p_scb, BTA_AG_RES_ERROR, nullptr, 0);
        break;
      }
      if (d.str[0] != '\0') send_result_str(p_scb, BTA_AG_RES_UNAT, d.str);
      if (d.ok_flag == BTA_AG_OK_CONTINUE) bta_ag_send_ok(p_scb);
      break;
    default:
      break;
  }
}

}  // namespace

void bta_ag_result(tBTA_AG_SCB* p_scb, tBTA_AG_DATA* p_data) {
  UINT8 code = p_data->api_result.result;
  // Keeps the table lookups below in range; a code above the last one is dropped without an
  // answer.
  if (code > BTA_AG_RESULT_TEXT) return;
  if (p_scb->conn_service == BTA_AG_HFP)
    bta_ag_hfp_result(p_scb, code, p_data->api_result.data);
  else
    bta_ag_hsp_result(p_scb, code, p_data->api_result.data);
}

// Sends what was held back until audio came up. The states not listed belong to a close and must
// survive an open.
void bta_ag_post_sco_open(tBTA_AG_SCB* p_scb, tBTA_AG_DATA*) {
  switch (p_scb->post_sco) {
    case BTA_AG_POST_SCO_RING:
      ring_now(p_scb);
      // Cleared so that opening audio again later does not ring for a call already dealt with.
      p_scb->post_sco = BTA_AG_POST_SCO_NONE;
      break;
    case BTA_AG_POST_SCO_CALL_CONN:
      bta_ag_send_call_inds(p_scb, BTA_AG_RESULT_CALL_CONN);
      p_scb->post_sco = BTA_AG_POST_SCO_NONE;
      break;
    default:
      break;
  }
}

// The counterpart for audio that has closed: sends the indicators held back, or goes on closing
// the connection that was waiting for it.
void bta_ag_post_sco_close(tBTA_AG_SCB* p_scb, tBTA_AG_DATA* p_data) {
  switch (p_scb->post_sco) {
    case BTA_AG_POST_SCO_CLOSE_RFC:
      p_scb->post_sco = BTA_AG_POST_SCO_NONE;
      bta_ag_rfc_do_close(p_scb, p_data);
      break;
    case BTA_AG_POST_SCO_CALL_CONN:
      bta_ag_send_call_inds(p_scb, BTA_AG_RESULT_CALL_CONN);
      p_scb->post_sco = BTA_AG_POST_SCO_NONE;
      break;
    case BTA_AG_POST_SCO_CALL_ORIG:
      bta_ag_send_call_inds(p_scb, BTA_AG_RESULT_OUT_CALL_ORIG);
      p_scb->post_sco = BTA_AG_POST_SCO_NONE;
      break;
    case BTA_AG_POST_SCO_CALL_END:
      bta_ag_send_call_inds(p_scb, BTA_AG_RESULT_END_CALL);
      p_scb->post_sco = BTA_AG_POST_SCO_NONE;
      break;
    case BTA_AG_POST_SCO_CALL_END_INCALL:
      // Two calls in turn: with call at 1 and callsetup at 0, the end sends "1,0" and the new call
      // "2,1". In the other order the end would reset callsetup and hide the new call.
      bta_ag_send_call_inds(p_scb, BTA_AG_RESULT_END_CALL);
      bta_ag_send_call_inds(p_scb, BTA_AG_RESULT_IN_CALL);
      if (!bta_ag_inband_enabled(p_scb) || no_sco(p_scb)) {
        p_scb->post_sco = BTA_AG_POST_SCO_NONE;
        ring_now(p_scb);
      } else {
        // The new call rings in-band, so audio that has just closed is opened again, and RING
        // follows from bta_ag_post_sco_open.
        p_scb->post_sco = BTA_AG_POST_SCO_RING;
        bta_ag_sco_open(p_scb, p_data);
      }
      break;
    default:
      break;
  }
}

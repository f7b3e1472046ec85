// The printing client's service discovery: the ordered list of candidate
// services, the SDP search and its acceptance rules, the printer's
// document-formats text and 1284 device id, the MIME types, the GIF
// version check and the capability report.
#include <cctype>
#include <cstring>

#include "bta/pr/bta_pr_int.h"
#include "bta/sys/utl.h"
#include "platform/gki/gki.h"
#include "platform/log/kvl_trace.h"

namespace {

const char* const bta_pr_type_hdr_tbl[] = {
    "application/vnd.pwg-xhtml-print", "text/x-vcard",          "text/x-vcalendar",
    "text/x-vcalendar",                "text/x-vnote",          "text/x-vmessage",
    "text/plain",                      "application/pdf",       "application/vnd.hp-pcl",
    "application/vnd.pwg-multiplexed", "application/postscript"};
const char kXhtmlXml[] = "application/vnd.pwg-xhtml-print+xml";
const char* const bta_pr_image_type_hdr_tbl[] = {"image/jpeg", "image/gif"};

// Object push supported-formats entries -> formats-mask bits.
UINT32 opp_fmt_bits(UINT8 v) {
  switch (v) {
    case 1:
    case 2: return 0x02;
    case 3: return 0x04;
    case 4: return 0x08;
    case 5: return 0x10;
    case 6: return 0x20;
    case 0xFF: return 0xFFFFFFFF;
    default: return 0;
  }
}

BOOLEAN starts_with(const char* s, size_t n, const char* prefix) {
  size_t p = std::strlen(prefix);
  return n >= p && std::memcmp(s, prefix, p) == 0;
}

void add_service(UINT8 id, UINT16 uuid) {
  tBTA_PR_CB& cb = bta_pr_cb;
  if (cb.svc_list_size >= BTA_PR_MAX_SVC) return;
  cb.svc_id[cb.svc_list_size] = id;
  cb.svc_uuid[cb.svc_list_size] = uuid;
  ++cb.svc_list_size;
}

UINT32 wanted_bits() {
  tBTA_PR_CB& cb = bta_pr_cb;
  if (cb.op != BTA_PR_OP_PRINT) return 0xFFFFFFFF;
  if (cb.format == BTA_PR_IMAGE_FMT) return UINT32(1) << (24 + cb.img_type);
  return cb.format < 32 ? UINT32(1) << cb.format : 0;
}

void post_sdp(UINT16 event, const tBTA_PR_SDP_MSG& r) {
  auto* p = static_cast<tBTA_PR_SDP_MSG*>(GKI_getbuf(sizeof(tBTA_PR_SDP_MSG)));
  if (!p) return;
  *p = r;
  p->hdr = BT_HDR{};
  p->hdr.event = event;
  bta_sys_sendmsg(p);
}

void bta_pr_sdp_cback(UINT16 status) {
  tBTA_PR_CB& cb = bta_pr_cb;
  APPL_TRACE_EVENT("bta_pr_sdp_cback status:%d", status);
  tBTA_PR_SDP_MSG r{};
  r.status = 0xFFF0;
  UINT8 svc = cb.svc_id[cb.svc_idx];
  UINT16 uuid = cb.svc_uuid[cb.svc_idx];
  BOOLEAN found = FALSE;
  if ((status == 0 || status == 0xFFF4) && cb.p_db) {
    for (tSDP_DISC_REC* rec = SDP_FindServiceInDb(cb.p_db, uuid, nullptr); rec && !found;
         rec = SDP_FindServiceInDb(cb.p_db, uuid, rec)) {
      tSDP_PROTO_ELEMENT pe{};
      if (!SDP_FindProtocolListElemInRec(rec, UUID_PROTOCOL_RFCOMM, &pe) || pe.param_count < 1) continue;
      r.scn = UINT8(pe.params[0]);
      r.formats = 0;
      if (svc == BTA_PR_BPP_SERVICE_ID) {
        tSDP_PROTO_ELEMENT st{};
        if (SDP_FindAddProtoListsElemInRec(rec, UUID_PROTOCOL_RFCOMM, &st) && st.param_count) {
          r.sts_scn = UINT8(st.params[0]);
          APPL_TRACE_DEBUG("Found BPP Status Channel on SCN %d", r.sts_scn);
        }
        for (UINT16 id : {UINT16(0x0350), UINT16(0x0354)}) {
          tSDP_DISC_ATTRIBUTE* a = SDP_FindAttributeInRec(rec, id);
          if (!a) continue;
          UINT16 len = SDP_DISC_ATTR_LEN(a->attr_len_type);
          char text[512];
          if (len >= sizeof text) len = sizeof text - 1;
          std::memcpy(text, sdp_disc_attr_bytes(a), len);
          text[len] = 0;
          r.formats |= bta_pr_get_xhtml_doc_fmts(text, len);
        }
        if (tSDP_DISC_ATTRIBUTE* a = SDP_FindAttributeInRec(rec, 0x0352)) {
          UINT16 len = SDP_DISC_ATTR_LEN(a->attr_len_type);
          std::memcpy(r.char_rep, sdp_disc_attr_bytes(a), len < 16 ? len : 16);
        }
        if (tSDP_DISC_ATTRIBUTE* a = SDP_FindAttributeInRec(rec, 0x0356)) r.color = a->attr_val.u8 != 0;
        if (tSDP_DISC_ATTRIBUTE* a = SDP_FindAttributeInRec(rec, 0x0366)) r.enhanced = a->attr_val.u8 != 0;
        if (tSDP_DISC_ATTRIBUTE* a = SDP_FindAttributeInRec(rec, 0x0358)) {
          UINT16 len = SDP_DISC_ATTR_LEN(a->attr_len_type);
          bta_pr_parse_1284_str(&r.id_1284, sdp_disc_attr_bytes(a), len);
          APPL_TRACE_DEBUG("ATTR_ID_1284ID %s, %d", r.id_1284.id, r.id_1284.len);
        } else {
          APPL_TRACE_DEBUG("Could not find ATTR_ID_1284ID");
        }
        found = TRUE;
      } else if (svc == BTA_PR_OPP_SERVICE_ID) {
        tSDP_DISC_ATTRIBUTE* a = SDP_FindAttributeInRec(rec, 0x0303);
        if (a && SDP_DISC_ATTR_TYPE(a->attr_len_type) == DATA_ELE_SEQ_DESC_TYPE)
          for (tSDP_DISC_ATTRIBUTE* e = a->attr_val.sub_list; e; e = e->next_attr)
            r.formats |= opp_fmt_bits(e->attr_val.u8);
        found = (r.formats & wanted_bits()) != 0;
      } else {
        tSDP_DISC_ATTRIBUTE* a = SDP_FindAttributeInRec(rec, 0x0311);
        if (!a) continue;
        r.bi_features = a->attr_val.u16;
        APPL_TRACE_DEBUG("supported BIP features: x%x", r.bi_features);
        UINT16 need = cb.op != BTA_PR_OP_PRINT ? 0x25 : cb.format == BTA_PR_DPOF_FMT ? 0x20 : 0x05;
        found = (r.bi_features & need) != 0;
      }
    }
  }
  if (found) r.status = 0;
  if (cb.op == BTA_PR_OP_GETCAPS) {
    post_sdp(BTA_PR_SDP_NEXT_EVT, r);
  } else if (found) {
    post_sdp(BTA_PR_SDP_OK_EVT, r);
  } else if (cb.svc_idx + 1 < cb.svc_list_size) {
    APPL_TRACE_DEBUG("BTA_PR service search failed, searching for next service.");
    ++cb.svc_idx;
    post_sdp(BTA_PR_SDP_NEXT_EVT, r);
  } else {
    APPL_TRACE_ERROR("BTA_PR service search failed.");
    cb.status = BTA_PR_NO_SERVICE;
    post_sdp(BTA_PR_SDP_FAIL_EVT, r);
  }
}

}  // namespace

// ---- texts ----

UINT32 bta_pr_get_xhtml_doc_fmts(char* p_text, UINT16 len) {
  tBTA_PR_CB& cb = bta_pr_cb;
  std::memset(cb.img_vers, 0, sizeof cb.img_vers);
  cb.xhtml_xml = FALSE;
  UINT16 n = 0;
  while (n < len && p_text[n]) {
    p_text[n] = char(std::tolower(static_cast<unsigned char>(p_text[n])));
    ++n;
  }
  UINT32 mask = 0;
  const char* other[5];
  size_t other_len[5];
  int n_other = 0;
  for (UINT16 i = 0; i < n;) {
    UINT16 j = i;
    while (j < n && p_text[j] != ',') ++j;
    const char* e = p_text + i;
    size_t el = j - i;
    BOOLEAN known = FALSE;
    for (int row = 0; row <= 10 && !known; ++row) {
      if (!starts_with(e, el, bta_pr_type_hdr_tbl[row])) continue;
      mask |= UINT32(1) << row;
      if (row == 0 && starts_with(e, el, kXhtmlXml)) cb.xhtml_xml = TRUE;
      known = TRUE;
    }
    for (int t = 0; t < 2 && !known; ++t) {
      const char* type = bta_pr_image_type_hdr_tbl[t];
      if (!starts_with(e, el, type)) continue;
      mask |= UINT32(1) << (24 + t);
      size_t tl = std::strlen(type);
      if (tl < el && e[tl] == ':') {
        size_t vl = el - tl - 1;
        if (vl > 6) vl = 6;
        std::memcpy(cb.img_vers[t], e + tl + 1, vl);
        cb.img_vers[t][vl] = 0;
      }
      known = TRUE;
    }
    if (!known) {
      mask |= 0x800;
      if (n_other < 5) other[n_other] = e, other_len[n_other] = el, ++n_other;
    }
    i = UINT16(j + 1);
  }
  if (n_other) {
    size_t total = 0;
    for (int k = 0; k < n_other; ++k) total += other_len[k] + 1;
    if (cb.p_other_fmts) GKI_freebuf(cb.p_other_fmts);
    cb.p_other_fmts = static_cast<char*>(GKI_getbuf(UINT16(total)));
    if (cb.p_other_fmts) {
      char* w = cb.p_other_fmts;
      for (int k = n_other - 1; k >= 0; --k) {
        std::memcpy(w, other[k], other_len[k]);
        w += other_len[k];
        *w++ = k ? ',' : '\0';
      }
    }
  }
  return mask;
}

const char* bta_pr_other_fmts() { return bta_pr_cb.p_other_fmts; }
const char* bta_pr_img_version(int i) { return i == 0 || i == 1 ? bta_pr_cb.img_vers[i] : ""; }
BOOLEAN bta_pr_xhtml_xml() { return bta_pr_cb.xhtml_xml; }

void bta_pr_parse_1284_str(tBTA_PR_1284_ID* p_rec, const UINT8* p_value, UINT16 len) {
  *p_rec = tBTA_PR_1284_ID{};
  APPL_TRACE_DEBUG("bta_pr_parse_1284_str len %d", len);
  if (!p_value || len < 2) {
    APPL_TRACE_ERROR("ERROR bta_pr_parse_1284_str -> null string");
    return;
  }
  UINT16 n = UINT16((p_value[0] << 8) | p_value[1]);
  const char* text = reinterpret_cast<const char*>(p_value + 2);
  UINT16 avail = UINT16(len - 2);  // the text the attribute holds
  if (n != len) {
    APPL_TRACE_DEBUG("bta_pr_parse_1284_str -> wrong len %d", n);
    // The text cut at n and cut at len agree only when nothing runs on
    // past n within the attribute.
    UINT16 a = n < avail ? n : avail, b = len < avail ? len : avail;
    if (a > BTA_PR_1284_LEN) a = BTA_PR_1284_LEN;
    if (b > BTA_PR_1284_LEN) b = BTA_PR_1284_LEN;
    if (strnlen(text, a) != strnlen(text, b)) {
      APPL_TRACE_ERROR("ERROR unmatched string1  %.*s, len=%d", int(a), text, n);
      APPL_TRACE_ERROR("                string2  %.*s, len=%d", int(b), text, len);
      return;
    }
    APPL_TRACE_DEBUG("wrong lenth but strings are same. So do copying 1284 ID string");
  }
  UINT16 rl = len > BTA_PR_1284_LEN ? BTA_PR_1284_LEN : len;
  UINT16 copy = UINT16(strnlen(text, rl < avail ? rl : avail));
  std::memcpy(p_rec->id, text, copy);
  p_rec->id[copy] = 0;
  p_rec->len = rl;
  APPL_TRACE_DEBUG("bta_pr_parse_1284_str len = %d string = %s", p_rec->len, p_rec->id);
}

BOOLEAN bta_pr_chk_fmt_vers(const UINT8* p_block, UINT16 len) {
  tBTA_PR_CB& cb = bta_pr_cb;
  if (cb.format != BTA_PR_IMAGE_FMT || cb.img_type != 1 || !cb.img_vers[1][0]) return TRUE;
  if (!p_block || len < 6) return TRUE;
  const char* v = cb.img_vers[1];
  for (int i = 0; i < 3 && v[i]; ++i) {
    char f = char(std::tolower(p_block[3 + i]));
    if (f > v[i]) return FALSE;
  }
  return TRUE;
}

const char* bta_pr_mime_type() {
  tBTA_PR_CB& cb = bta_pr_cb;
  if (cb.p_type && cb.p_type[0]) return cb.p_type;
  if (cb.format == BTA_PR_XHTML_FMT && cb.xhtml_xml) return kXhtmlXml;
  if (cb.format <= BTA_PR_POSTSCRIPT_FMT) return bta_pr_type_hdr_tbl[cb.format];
  if (cb.format == BTA_PR_IMAGE_FMT && cb.img_type < 2) return bta_pr_image_type_hdr_tbl[cb.img_type];
  APPL_TRACE_ERROR("bta_bp_get_header NULL MIME Type and unknown Format! (%d)", cb.format);
  return nullptr;
}

// ---- the list ----

void bta_pr_init_getcaps(tBTA_PR_API_GETCAPS* p) {
  tBTA_PR_CB& cb = bta_pr_cb;
  cb.op = BTA_PR_OP_GETCAPS;
  if (p_bta_pr_cfg->p_bi_action && p_bta_pr_cfg->p_bi_action->freexmldata) p_bta_pr_cfg->p_bi_action->freexmldata();
  bdcpy(cb.bd_addr, p->bd_addr);
  bdcpy(cb.caps_bd_addr, p->bd_addr);
  cb.svc_idx = cb.found_count = cb.svc_list_size = 0;
  std::memset(cb.found, 0, sizeof cb.found);
  if (p->services & BTA_PR_SVC_BPP_MASK) add_service(BTA_PR_BPP_SERVICE_ID, 0x1118);
  if (p->services & BTA_PR_SVC_OPP_MASK) add_service(BTA_PR_OPP_SERVICE_ID, 0x1105);
  if (p_bta_pr_cfg->bi_supported && (p->services & BTA_PR_SVC_BIP_MASK)) add_service(BTA_PR_BIP_SERVICE_ID, 0x111B);
}

void bta_pr_init_print(tBTA_PR_API_PRINT* p) {
  tBTA_PR_CB& cb = bta_pr_cb;
  cb.status = BTA_PR_FAIL;
  if (cb.p_name) GKI_freebuf(cb.p_name);
  size_t nl = p->p_name ? std::strlen(p->p_name) : 0;
  cb.p_name = static_cast<char*>(GKI_getbuf(UINT16(nl + 1)));
  if (!cb.p_name) {
    bta_pr_run(BTA_PR_OBX_CMPL_EVT);
    return;
  }
  std::memcpy(cb.p_name, p->p_name ? p->p_name : "", nl + 1);
  cb.op = BTA_PR_OP_PRINT;
  cb.svc_list_size = cb.svc_idx = 0;
  cb.job_params_set = cb.format_checked = FALSE;
  cb.format = p->format;
  bdcpy(cb.bd_addr, p->bd_addr);
  UINT32 services = p->services;
  BOOLEAN bi = p_bta_pr_cfg->bi_supported && (services & BTA_PR_SVC_BIP_MASK);
  if ((services & BTA_PR_SVC_BPP_MASK) && p->type[0]) {
    APPL_TRACE_DEBUG("header: %s, format:%d", p->type, p->format);
    if (cb.p_type) GKI_freebuf(cb.p_type);
    cb.p_type = static_cast<char*>(GKI_getbuf(BTA_PR_MIME_LEN + 1));
    if (cb.p_type) std::snprintf(cb.p_type, BTA_PR_MIME_LEN + 1, "%s", p->type);
    cb.format = BTA_PR_OTHER_FMT;
  } else {
    if ((services & BTA_PR_SVC_BPP_MASK) && p->format == BTA_PR_OTHER_FMT) {
      APPL_TRACE_WARNING("BPP deselected! No MIME type specified and BTA_PR_OTHER_FMT specified");
      services &= ~UINT32(BTA_PR_SVC_BPP_MASK);
    }
    if (p->format == BTA_PR_DPOF_FMT) {
      if (bi) add_service(BTA_PR_BIP_SERVICE_ID, 0x111B);
      else bta_pr_run(BTA_PR_OBX_CMPL_EVT);
      APPL_TRACE_DEBUG("svc_list_size: %d, format:%d", cb.svc_list_size, cb.format);
      return;
    }
    if (p->format == BTA_PR_IMAGE_FMT) {
      cb.img_type = 2;
      const char* dot = std::strrchr(cb.p_name, '.');
      if (dot) {
        if (!strcasecmp(dot + 1, "JPG") || !strcasecmp(dot + 1, "JPEG")) cb.img_type = 0;
        else if (!strcasecmp(dot + 1, "GIF")) cb.img_type = 1;
      }
      if (bi && p->p_bip) {
        if (!cb.p_img_desc) cb.p_img_desc = static_cast<tBTA_PR_BI_PARAMS*>(GKI_getbuf(sizeof(tBTA_PR_BI_PARAMS)));
        if (cb.p_img_desc) {
          *cb.p_img_desc = p->bip;
          add_service(BTA_PR_BIP_SERVICE_ID, 0x111B);
        }
      }
    }
  }
  if (services & BTA_PR_SVC_BPP_MASK) {
    if (p->p_bpp) cb.job_params = p->bpp, cb.job_params_set = TRUE;
    add_service(BTA_PR_BPP_SERVICE_ID, 0x1118);
  }
  if (services & BTA_PR_SVC_OPP_MASK) add_service(BTA_PR_OPP_SERVICE_ID, 0x1105);
  APPL_TRACE_DEBUG("svc_list_size: %d, format:%d", cb.svc_list_size, cb.format);
}

void bta_pr_find_service() {
  tBTA_PR_CB& cb = bta_pr_cb;
  if (cb.svc_idx >= cb.svc_list_size) {
    cb.status = BTA_PR_NO_SERVICE;
    bta_pr_run(BTA_PR_SDP_FAIL_EVT);
    return;
  }
  UINT8 svc = cb.svc_id[cb.svc_idx];
  if (cb.op == BTA_PR_OP_PRINT && !bdcmp(cb.bd_addr, cb.caps_bd_addr)) {
    for (UINT8 i = 0; i < cb.found_count; ++i) {
      if (cb.found[i].service != svc) continue;
      if (cb.found[i].formats & wanted_bits()) {
        tBTA_PR_SDP_MSG r{};
        r.scn = cb.found[i].scn;
        r.formats = cb.found[i].formats;
        post_sdp(BTA_PR_SDP_OK_EVT, r);
        return;
      }
      break;
    }
  }
  cb.p_db = static_cast<tSDP_DISC_DATABASE*>(GKI_getbuf(4112));
  if (cb.p_db) {
    tSDP_UUID_VALUE uuid{};
    uuid.len = 2;
    uuid.uu.uuid16 = cb.svc_uuid[cb.svc_idx];
    static const UINT16 bpp_attrs[] = {0x0001, 0x0004, 0x000D, 0x0350, 0x0352, 0x0354, 0x0356, 0x0358, 0x0366};
    static const UINT16 opp_attrs[] = {0x0001, 0x0004, 0x0303};
    static const UINT16 bip_attrs[] = {0x0001, 0x0004, 0x0311};
    const UINT16* attrs = bip_attrs;
    UINT16 n = 3;
    if (svc == BTA_PR_BPP_SERVICE_ID) {
      APPL_TRACE_DEBUG("BTA_PR looking for Basic Printing service.");
      attrs = bpp_attrs, n = 9;
    } else if (svc == BTA_PR_OPP_SERVICE_ID) {
      APPL_TRACE_DEBUG("BTA_PR looking for Object Push service.");
      attrs = opp_attrs;
    } else {
      APPL_TRACE_DEBUG("BTA_PR looking for Basic Imaging service.");
    }
    if (SDP_InitDiscoveryDb(cb.p_db, 4112, 1, &uuid, n, attrs) &&
        SDP_ServiceSearchAttributeRequest(cb.bd_addr, cb.p_db, bta_pr_sdp_cback))
      return;
    cb.status = BTA_PR_NO_SERVICE;
  }
  bta_pr_run(BTA_PR_SDP_FAIL_EVT);
}

void bta_pr_sdp_next(tBTA_PR_SDP_MSG* p) {
  tBTA_PR_CB& cb = bta_pr_cb;
  if (cb.op == BTA_PR_OP_PRINT) {
    bta_pr_find_service();
    return;
  }
  UINT8 svc = cb.svc_id[cb.svc_idx];
  if (p->status == 0 && cb.found_count < BTA_PR_MAX_FOUND) {
    tBTA_PR_FOUND& f = cb.found[cb.found_count++];
    f.service = svc;
    f.scn = p->scn;
    f.formats = p->formats;
    f.bi_features = p->bi_features;
    std::memcpy(f.char_rep, p->char_rep, 16);
    f.sts_scn = p->sts_scn;
    f.color = p->color;
    f.enhanced = p->enhanced;
    f.id_1284 = p->id_1284;
    if (svc == BTA_PR_BPP_SERVICE_ID) {
      APPL_TRACE_DEBUG("bta_pr_sdp_next registering to BTA BP");
      cb.scn = p->scn;
      bta_bp_start_sender(0);
      return;
    }
    if (svc == BTA_PR_BIP_SERVICE_ID) {
      APPL_TRACE_DEBUG("bta_pr_sdp_next registering to BTA BI");
      cb.scn = p->scn;
      if (p_bta_pr_cfg->p_bi_action && p_bta_pr_cfg->p_bi_action->reg) p_bta_pr_cfg->p_bi_action->reg(p->bi_features);
      return;
    }
  }
  if (cb.svc_idx + 1 < cb.svc_list_size) {
    ++cb.svc_idx;
    bta_pr_find_service();
  } else {
    bta_pr_run(BTA_PR_CLOSE_CMPL_EVT);
  }
}

void bta_pr_report_caps() {
  tBTA_PR_CB& cb = bta_pr_cb;
  tBTA_PR r{};
  for (UINT8 i = 0; i < cb.found_count; ++i) {
    const tBTA_PR_FOUND& f = cb.found[i];
    if (f.service == BTA_PR_BPP_SERVICE_ID) {
      if (cb.bp.bp_status == 0 || cb.bp.p_attr) {
        r.caps.services |= BTA_PR_SVC_BPP_MASK;
        r.caps.bpp_formats = f.formats;
        if (cb.bp.p_attr) {
          std::memcpy(cb.bp.p_attr->char_repertoires, f.char_rep, 16);
          cb.bp.p_attr->id_1284 = f.id_1284;
          cb.bp.p_attr->enhanced_layout = f.enhanced;
          r.caps.p_bp_attr = cb.bp.p_attr;
        }
      }
    } else if (f.service == BTA_PR_OPP_SERVICE_ID) {
      r.caps.services |= BTA_PR_SVC_OPP_MASK;
      r.caps.opp_formats = f.formats;
    } else if (f.service == BTA_PR_BIP_SERVICE_ID && p_bta_pr_cfg->bi_supported) {
      r.caps.services |= BTA_PR_SVC_BIP_MASK;
      r.caps.bi_features = f.bi_features;
      APPL_TRACE_DEBUG("report bi_feature = 0x%x", f.bi_features);
      r.caps.p_bi_caps = cb.p_caps;
    }
  }
  if (cb.p_cback) cb.p_cback(BTA_PR_GETCAPS_EVT, &r);
}

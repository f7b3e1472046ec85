// Copies of the imaging engine's event data: the engine's records live
// only during its callback, so each event travels to the stack task's
// module with a copy of its record and of the lists the record points to,
// the copy's pointers aimed at the lists behind it.
#include <cstddef>
#include <cstring>

#include "bta/bi/bta_bi_int.h"
#include "platform/gki/gki.h"

namespace {

constexpr size_t align8(size_t n) { return (n + 7) & ~size_t(7); }

size_t text_len(const void* p) { return p ? std::strlen(static_cast<const char*>(p)) : 0; }

// The record and list sizes of an event: rec bytes of the record itself,
// then up to two lists (n1 items of s1 bytes, n2 of s2).
struct Layout {
  size_t rec = 0;
  size_t n1 = 0, s1 = 0, n2 = 0, s2 = 0;
  BOOLEAN text = FALSE;
};

Layout client_layout(UINT8 ev, const void* d, UINT8 status) {
  Layout l;
  if (!d) return l;
  switch (ev) {
    case BIP_START_EVT: l.rec = 1; break;
    case BIP_CONNECT_EVT: l.rec = BD_ADDR_LEN; break;
    case BIP_AUTH_EVT: {
      auto* a = static_cast<const tBIP_AUTH_EVT*>(d);
      l.rec = sizeof(tBIP_AUTH_EVT);
      if (a->p_realm) l.n1 = a->realm_len, l.s1 = 1;
      break;
    }
    case BIP_SDP_EVT:
      if (status == 0) l.rec = sizeof(tBIP_SDP_RESULT);
      else l.text = TRUE;
      break;
    case BIP_API_ERR_EVT:
    case BIP_ABORT_EVT: l.text = TRUE; break;
    case BIP_PUT_RSP_EVT: {
      auto* r = static_cast<const tBIP_PUT_RSP_EVT*>(d);
      l.rec = sizeof(tBIP_PUT_RSP_EVT);
      if (r->p_handle) l.n1 = 1, l.s1 = BIP_HANDLE_SIZE;
      break;
    }
    case BIP_GET_CMPL_EVT: l.rec = 1; break;
    case 10: {
      auto* c = static_cast<const tBIP_IMAGING_CAPS*>(d);
      l.rec = sizeof(tBIP_IMAGING_CAPS);
      if (c->p_img_fmts) l.n1 = c->num_img_fmts, l.s1 = sizeof(tBIP_IMAGE_DESC);
      if (c->p_att_fmts) l.n2 = c->num_att_fmts, l.s2 = sizeof(tBIP_ATTACH_FMT);
      break;
    }
    case 11: {
      auto* e = static_cast<const tBIP_LIST_EVT*>(d);
      l.rec = sizeof(tBIP_LIST_EVT);
      if (e->p_entries) l.n1 = e->num_entries, l.s1 = sizeof(tBIP_LIST_ENTRY);
      break;
    }
    case 12: {
      auto* p = static_cast<const tBIP_IMAGE_PROPS*>(d);
      l.rec = sizeof(tBIP_IMAGE_PROPS);
      if (p->p_variants) l.n1 = p->num_variants, l.s1 = sizeof(tBIP_IMAGE_DESC);
      if (p->p_attachments) l.n2 = p->num_attachments, l.s2 = sizeof(tBIP_ATTACH_PROP);
      break;
    }
    case 13: l.rec = sizeof(UINT32); break;
    case 16: l.rec = BIP_HANDLE_SIZE; break;
    case 17: l.rec = 1; break;
    default: break;
  }
  return l;
}

Layout server_layout(UINT8 ev, const void* d) {
  Layout l;
  if (!d) return l;
  switch (ev) {
    case BIP_START_EVT: l.rec = 1; break;
    case BIP_CONNECT_EVT: l.rec = BD_ADDR_LEN; break;
    case BIP_API_ERR_EVT:
    case BIP_ABORT_IND_EVT: l.text = TRUE; break;
    case 9: l.rec = sizeof(tBIP_LIST_REQ); break;
    case 10:
    case 12:
    case 15:
    case 19: l.rec = BIP_HANDLE_SIZE; break;
    case 11: {
      l.rec = sizeof(tBIP_GET_IMG_IND);
      if (static_cast<const tBIP_GET_IMG_IND*>(d)->p_desc) l.n1 = 1, l.s1 = sizeof(tBIP_IMAGE_DESC);
      break;
    }
    case 13: l.rec = sizeof(tBIP_GET_ATT_IND); break;
    case 14: l.rec = sizeof(tBIP_PARTIAL_IND); break;
    case 16: l.rec = 1; break;
    case 18: l.rec = sizeof(tBIP_PUT_IMG_IND); break;
    case 20: l.rec = sizeof(tBIP_PUT_ATT_IND); break;
    case 21: {
      l.rec = sizeof(tBIP_RDISP_REQ);
      if (static_cast<const tBIP_RDISP_REQ*>(d)->p_handle) l.n1 = 1, l.s1 = BIP_HANDLE_SIZE;
      break;
    }
    case 22:
    case 23: l.rec = BIP_SERVICE_ID_SIZE + 1; break;
    default: break;
  }
  return l;
}

// Where the first and second list of the source record are, and the
// pointer fields of the copy to aim at the copied lists.
void lists_of(UINT8 ev, BOOLEAN server, const void* src, void* dst, const void** p_l1, const void** p_l2, void*** pp1,
              void*** pp2) {
  *p_l1 = *p_l2 = nullptr;
  *pp1 = *pp2 = nullptr;
  if (server) {
    if (ev == 11) {
      *p_l1 = static_cast<const tBIP_GET_IMG_IND*>(src)->p_desc;
      *pp1 = reinterpret_cast<void**>(&static_cast<tBIP_GET_IMG_IND*>(dst)->p_desc);
    } else if (ev == 21) {
      *p_l1 = static_cast<const tBIP_RDISP_REQ*>(src)->p_handle;
      *pp1 = reinterpret_cast<void**>(&static_cast<tBIP_RDISP_REQ*>(dst)->p_handle);
    }
    return;
  }
  switch (ev) {
    case BIP_AUTH_EVT:
      *p_l1 = static_cast<const tBIP_AUTH_EVT*>(src)->p_realm;
      *pp1 = reinterpret_cast<void**>(&static_cast<tBIP_AUTH_EVT*>(dst)->p_realm);
      break;
    case BIP_PUT_RSP_EVT:
      *p_l1 = static_cast<const tBIP_PUT_RSP_EVT*>(src)->p_handle;
      *pp1 = reinterpret_cast<void**>(&static_cast<tBIP_PUT_RSP_EVT*>(dst)->p_handle);
      break;
    case 10:
      *p_l1 = static_cast<const tBIP_IMAGING_CAPS*>(src)->p_img_fmts;
      *p_l2 = static_cast<const tBIP_IMAGING_CAPS*>(src)->p_att_fmts;
      *pp1 = reinterpret_cast<void**>(&static_cast<tBIP_IMAGING_CAPS*>(dst)->p_img_fmts);
      *pp2 = reinterpret_cast<void**>(&static_cast<tBIP_IMAGING_CAPS*>(dst)->p_att_fmts);
      break;
    case 11:
      *p_l1 = static_cast<const tBIP_LIST_EVT*>(src)->p_entries;
      *pp1 = reinterpret_cast<void**>(&static_cast<tBIP_LIST_EVT*>(dst)->p_entries);
      break;
    case 12:
      *p_l1 = static_cast<const tBIP_IMAGE_PROPS*>(src)->p_variants;
      *p_l2 = static_cast<const tBIP_IMAGE_PROPS*>(src)->p_attachments;
      *pp1 = reinterpret_cast<void**>(&static_cast<tBIP_IMAGE_PROPS*>(dst)->p_variants);
      *pp2 = reinterpret_cast<void**>(&static_cast<tBIP_IMAGE_PROPS*>(dst)->p_attachments);
      break;
    default: break;
  }
}

}  // namespace

tBTA_BI_EVT_MSG* bta_bi_copy_evt(UINT16 msg_evt, UINT8 bi_evt, const void* p_data, UINT8 status) {
  BOOLEAN server = (msg_evt & BTA_BIS_EVT_BIT) != 0;
  Layout l = server ? server_layout(bi_evt, p_data) : client_layout(bi_evt, p_data, status);
  size_t text = l.text ? text_len(p_data) : 0;
  size_t rec = l.text ? (text ? text + 1 : 0) : l.rec;
  size_t size = sizeof(tBTA_BI_EVT_MSG) + align8(rec) + align8(l.n1 * l.s1) + l.n2 * l.s2;
  if (size > 0xFFFF) return nullptr;
  auto* m = static_cast<tBTA_BI_EVT_MSG*>(GKI_getbuf(UINT16(size)));
  if (!m) return nullptr;
  std::memset(static_cast<void*>(m), 0, size);
  m->hdr.event = msg_evt;
  m->bi_evt = bi_evt;
  m->status = status;
  m->cb_evt = 0xFF;
  if (!rec) return m;
  UINT8* base = reinterpret_cast<UINT8*>(m + 1);
  std::memcpy(base, p_data, rec);
  m->p_data = base;
  if (l.text) return m;
  const void *l1, *l2;
  void **pp1, **pp2;
  lists_of(bi_evt, server, p_data, base, &l1, &l2, &pp1, &pp2);
  UINT8* list1 = base + align8(rec);
  UINT8* list2 = list1 + align8(l.n1 * l.s1);
  if (pp1) *pp1 = nullptr;
  if (pp2) *pp2 = nullptr;
  if (pp1 && l1 && l.n1) {
    std::memcpy(list1, l1, l.n1 * l.s1);
    *pp1 = list1;
  }
  if (pp2 && l2 && l.n2) {
    std::memcpy(list2, l2, l.n2 * l.s2);
    *pp2 = list2;
  }
  return m;
}

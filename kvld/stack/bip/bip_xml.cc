// The imaging XML objects: the image, attachment and image-handles
// descriptors, the images listing, the image properties and the imaging
// capabilities, built from the interface's records (the large ones split
// over several response packets at element boundaries) and parsed back
// with the incremental parser through a table of allowed names.
#include <cstdio>
#include <cstring>

#include "platform/gki/gki.h"
#include "stack/bip/bip_int.h"
#include "stack/xml/xml_bld_api.h"

namespace {

// ---- names ----

struct Name {
  const char* text;
  UINT8 len;
};
#define NM(s) {s, sizeof(s) - 1}
const Name bip_xp_ttbl[39] = {
    {"", 37},
    NM("attachment-descriptor"), NM("imaging-capabilities"), NM("image-descriptor"), NM("image-handles-descriptor"),
    NM("image-properties"), NM("images-listing"), NM("attachment"), NM("attachment-formats"), NM("image"),
    NM("image-formats"), NM("native"), NM("variant"), NM("DPOF-options"), NM("filtering-parameters"),
    NM("preferred-format"), NM("charset"), NM("content-type"), NM("created"), NM("encoding"), NM("modified"),
    NM("maxsize"), NM("name"), NM("pixel"), NM("size"), NM("transformation"), NM("handle"), NM("friendly-name"),
    NM("type"), NM("character-stamp"), NM("index-print"), NM("multiple-image-print"), NM("number-sets"),
    NM("specific-size-print"), NM("standard-print"), NM("trimming"), NM("version"), NM("unknown"),
    {"", 0},
};
#undef NM

enum Tok : UINT8 {
  T_ATT_DESC = 1, T_CAPS, T_IMG_DESC, T_HDL_DESC, T_PROPS, T_LIST, T_ATTACHMENT, T_ATT_FMTS, T_IMAGE, T_IMG_FMTS,
  T_NATIVE, T_VARIANT, T_DPOF, T_FILTER, T_PREFERRED, T_CHARSET, T_CONTENT_TYPE, T_CREATED, T_ENCODING, T_MODIFIED,
  T_MAXSIZE, T_NAME, T_PIXEL, T_SIZE, T_TRANSFORM, T_HANDLE, T_FRIENDLY, T_TYPE, T_CHAR_STAMP, T_INDEX_PRINT,
  T_MULTI_PRINT, T_NUM_SETS, T_SPECIFIC_PRINT, T_STD_PRINT, T_TRIMMING, T_VERSION, T_UNKNOWN
};

const UINT8 kRootKids[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0};
const UINT8 kAttDescKids[] = {T_VERSION, T_ATTACHMENT, 0};
const UINT8 kCapsKids[] = {T_VERSION, T_PREFERRED, T_IMG_FMTS, T_ATT_FMTS, T_FILTER, T_DPOF, 0};
const UINT8 kImgDescKids[] = {T_VERSION, T_IMAGE, 0};
const UINT8 kHdlDescKids[] = {T_VERSION, T_FILTER, 0};
const UINT8 kPropsKids[] = {T_VERSION, T_NATIVE, T_VARIANT, T_ATTACHMENT, T_HANDLE, T_FRIENDLY, 0};
const UINT8 kListKids[] = {T_VERSION, T_IMAGE, 0};
const UINT8 kAttachKids[] = {T_NAME, T_CHARSET, T_CONTENT_TYPE, T_CREATED, T_SIZE, T_MODIFIED, T_NAME, 0};
const UINT8 kAttFmtKids[] = {T_CHARSET, T_CONTENT_TYPE, 0};
const UINT8 kImageKids[] = {T_HANDLE, T_CREATED, T_MODIFIED, T_ENCODING, T_PIXEL, T_SIZE, T_MAXSIZE, T_TRANSFORM, 0};
const UINT8 kImgFmtKids[] = {T_ENCODING, T_PIXEL, T_MAXSIZE, 0};
const UINT8 kNativeKids[] = {T_ENCODING, T_PIXEL, T_SIZE, 0};
const UINT8 kVariantKids[] = {T_ENCODING, T_PIXEL, T_MAXSIZE, T_TRANSFORM, 0};
const UINT8 kDpofKids[] = {T_STD_PRINT, T_INDEX_PRINT, T_MULTI_PRINT, T_SPECIFIC_PRINT, T_NUM_SETS, T_CHAR_STAMP,
                           T_TRIMMING, 0};
const UINT8 kFilterKids[] = {T_CREATED, T_MODIFIED, T_ENCODING, T_PIXEL, 0};
const UINT8 kPreferredKids[] = {T_ENCODING, T_PIXEL, T_TRANSFORM, T_MAXSIZE, 0};
const UINT8* const bip_xp_ptbl[16] = {kRootKids,   kAttDescKids, kCapsKids,    kImgDescKids,  kHdlDescKids, kPropsKids,
                                      kListKids,   kAttachKids,  kAttFmtKids,  kImageKids,    kImgFmtKids,  kNativeKids,
                                      kVariantKids, kDpofKids,   kFilterKids,  kPreferredKids};

const char* const bip_trns_array[3] = {"stretch", "fill", "crop"};

UINT8 lookup(UINT8 parent, const tXML_STR& name) {
  if (parent > 15) return T_UNKNOWN;
  for (const UINT8* k = bip_xp_ptbl[parent]; *k; ++k) {
    const Name& n = bip_xp_ttbl[*k];
    if (n.len == name.len && std::memcmp(n.text, name.p, n.len) == 0) return *k;
  }
  return T_UNKNOWN;
}

// ---- writing ----

constexpr UINT16 kScratch = 2048;  // one element, every text escaped at its longest

// Attributes of one element, written with the last one closing as asked.
struct Attrs {
  const char* name[12];
  const char* value[12];
  char store[12][24];
  int n = 0;
  void add(const char* nm, const char* v) {
    if (n < 12) name[n] = nm, value[n] = v, ++n;
  }
  void add_num(const char* nm, unsigned long v) {
    if (n >= 12) return;
    std::snprintf(store[n], sizeof store[n], "%lu", v);
    add(nm, store[n]);
  }
  char* slot() { return n < 12 ? store[n] : store[11]; }
  // mode 1 closes the start tag, 2 the element
  void write(char** pp, UINT8 mode) const {
    for (int i = 0; i < n; ++i) XML_BufAddAttribute(pp, nullptr, name[i], value[i], i + 1 == n ? mode : 0);
    if (n == 0) {
      if (mode == 2) XML_BufAddAttribute(pp, nullptr, nullptr, nullptr, 2);
      else **pp = '>', ++*pp, **pp = '\n', ++*pp, **pp = 0;
    }
  }
};

void open_elem(char** pp, const char* name) { XML_BufAddTag(pp, nullptr, name, TRUE, TRUE); }
void end_elem(char** pp, const char* name) { XML_BufAddTag(pp, nullptr, name, FALSE, FALSE); }
void open_obj(char** pp, const char* name) {
  open_elem(pp, name);
  XML_BufAddAttribute(pp, nullptr, "version", "1.0", 1);
}

// W*H, W*H-W2*H2 or W**-W2*H2 into out; false when the pixel cannot be
// written (a missing height).
BOOLEAN pixel_text(char* out, size_t size, UINT16 w, UINT16 h, UINT16 w2, UINT16 h2, BOOLEAN range) {
  if (range && h2) {
    if (h) std::snprintf(out, size, "%u*%u-%u*%u", w, h, w2, h2);
    else std::snprintf(out, size, "%u**-%u*%u", w, w2, h2);
  } else if (h) {
    std::snprintf(out, size, "%u*%u", w, h);
  } else {
    BIP_TRACE_ERROR("bad pixel");
    return FALSE;
  }
  BIP_TRACE_DEBUG("bip_conv_pixel: %s, %d*%d-%d*%d", out, w, h, w2, h2);
  return TRUE;
}

UINT8 img_attrs(Attrs& a, const tBIP_IMAGE_DESC* d, UINT8 flags, BOOLEAN fmt) {
  if (!d) {
    BIP_TRACE_DEBUG("empty image descriptor");
    return BIP_RSP_BAD_XML;
  }
  if (!d->encoding[0]) {
    BIP_TRACE_ERROR(fmt ? "encoding is required (img-fmt)" : "encoding is required (img-desc)");
    return BIP_RSP_BAD_XML;
  }
  a.add("encoding", d->encoding);
  if (!d->width && !d->width2) {
    if (!fmt && (flags & 4)) a.add("pixel", "");
    else if (flags & 1) {
      BIP_TRACE_ERROR(fmt ? "pixel is required (img-fmt)" : "pixel is required (img-desc)");
      return BIP_RSP_BAD_XML;
    }
  } else {
    char* px = a.slot();
    if (pixel_text(px, 24, d->width, d->height, d->width2, d->height2, (flags & 2) != 0)) {
      a.add("pixel", px);
    } else if (flags & 1) {
      BIP_TRACE_ERROR(fmt ? "bad pixel (img-fmt)" : "bad pixel (img-desc)");
      return BIP_RSP_BAD_XML;
    }
  }
  if (d->size) a.add_num((flags & 8) ? "size" : "maxsize", d->size);
  if (!fmt && d->transform >= 1 && d->transform <= 3) a.add("transformation", bip_trns_array[d->transform - 1]);
  return OBX_RSP_OK;
}

UINT16 used(const char* start, const char* p) { return UINT16(p - start); }

// ---- continuation ----

constexpr size_t align8(size_t n) { return (n + 7) & ~size_t(7); }

void* cont_alloc(size_t rec, size_t arrays) {
  size_t size = align8(sizeof(tBIP_CONT)) + align8(rec) + arrays;
  if (size > 0xFFFF) return nullptr;
  auto* c = static_cast<tBIP_CONT*>(GKI_getbuf(UINT16(size)));
  if (!c) return nullptr;
  std::memset(static_cast<void*>(c), 0, size);
  c->p_rec = reinterpret_cast<UINT8*>(c) + align8(sizeof(tBIP_CONT));
  return c;
}
UINT8* cont_arrays(tBIP_CONT* c, size_t rec) { return static_cast<UINT8*>(c->p_rec) + align8(rec); }

// Writes the elements of a body object one by one into the packet's body
// area: element i's text comes from text(i); an element that does not fit
// waits for the next packet. Returns the next element index (count when
// all are written) and sets *p_len to the bytes written.
template <typename F>
UINT16 write_elems(UINT8* p_body, UINT16 room, UINT16 from, UINT16 count, UINT16* p_len, F text) {
  UINT16 len = 0;
  char scratch[kScratch];
  UINT16 i = from;
  for (; i < count; ++i) {
    UINT16 n = text(i, scratch);
    if (n == 0xFFFF) continue;  // nothing for this element
    if (UINT32(len) + n > room) break;
    std::memcpy(p_body + len, scratch, n);
    len = UINT16(len + n);
  }
  *p_len = len;
  return i;
}

// One body part: the elements from the continuation's index on; the
// continuation is made or freed as needed.
template <typename F>
UINT8 body_part(BT_HDR* p_pkt, void** p_cont, void* (*copy)(const void*), const void* p_rec, UINT16 count, F text) {
  auto* c = static_cast<tBIP_CONT*>(*p_cont);
  UINT16 from = c ? UINT16(c->next | (c->elems << 8)) : 0;
  UINT16 room = 0;
  UINT8* body = OBX_AddBodyStart(p_pkt, &room);
  if (!body) return BIP_RSP_BAD_XML;
  UINT16 len = 0;
  UINT16 next = write_elems(body, room, from, count, &len, [&](UINT16 i, char* s) { return text(c, i, s); });
  if (next == from && from < count) return BIP_RSP_BAD_XML;  // one element larger than the packet
  if (next >= count) {
    bip_free(p_cont);
    OBX_AddBodyEnd(p_pkt, body, len, TRUE);
    return OBX_RSP_OK;
  }
  if (!c) {
    c = static_cast<tBIP_CONT*>(copy(p_rec));
    if (!c) return BIP_RSP_BAD_XML;
    *p_cont = c;
  }
  c->next = UINT8(next);
  c->elems = UINT8(next >> 8);
  OBX_AddBodyEnd(p_pkt, body, len, FALSE);
  return OBX_RSP_CONTINUE;
}

// ---- parsing helpers ----

UINT32 num(const tBIP_XML_ITEM& it) {
  UINT32 v = 0;
  for (UINT16 i = 0; i < it.len && it.p_value[i] >= '0' && it.p_value[i] <= '9'; ++i) {
    UINT32 d = UINT32(it.p_value[i] - '0');
    v = v > (0xFFFFFFFFu - d) / 10 ? 0xFFFFFFFFu : v * 10 + d;
  }
  return v;
}
void text(char* dst, UINT16 size, const tBIP_XML_ITEM& it) { bip_copy_text(dst, size, it.p_value, it.len); }
BOOLEAN is_one(const tBIP_XML_ITEM& it) { return it.len == 1 && it.p_value[0] == '1'; }

UINT16 take_num(const char* p, UINT16 len, UINT16* at) {
  UINT32 v = 0;
  while (*at < len && p[*at] >= '0' && p[*at] <= '9') {
    v = v * 10 + UINT32(p[*at] - '0');
    if (v > 0xFFFF) v = 0xFFFF;
    ++*at;
  }
  return UINT16(v);
}

void parse_pixel(const tBIP_XML_ITEM& it, UINT16* w, UINT16* h, UINT16* w2, UINT16* h2) {
  const char* p = it.p_value;
  UINT16 at = 0;
  *w = take_num(p, it.len, &at);
  *h = *w2 = *h2 = 0;
  if (at < it.len && p[at] == '*') {
    ++at;
    if (at < it.len && p[at] == '*') ++at;  // "**": a fixed aspect ratio
    else *h = take_num(p, it.len, &at);
  }
  if (at < it.len && p[at] == '-') {
    ++at;
    *w2 = take_num(p, it.len, &at);
    if (at < it.len) ++at;
    *h2 = take_num(p, it.len, &at);
  }
}

// One attribute of an image element into the descriptor.
void fill_img_attr(tBIP_IMAGE_DESC* d, const tBIP_XML_ITEM& it) {
  switch (it.token) {
    case T_ENCODING: text(d->encoding, BIP_ENCODING_SIZE, it); break;
    case T_SIZE:
    case T_MAXSIZE: d->size = num(it); break;
    case T_PIXEL: parse_pixel(it, &d->width, &d->height, &d->width2, &d->height2); break;
    case T_TRANSFORM:
      for (UINT8 k = 0; k < 3; ++k)
        if (it.len == std::strlen(bip_trns_array[k]) && std::memcmp(it.p_value, bip_trns_array[k], it.len) == 0)
          d->transform = UINT8(k + 1);
      break;
    default: break;
  }
}

void split_dates(const tBIP_XML_ITEM& it, char* from, char* to) {
  UINT16 cut = 0;
  while (cut < it.len && it.p_value[cut] != '-') ++cut;
  bip_copy_text(from, BIP_DATE_SIZE, it.p_value, cut);
  if (cut < it.len) bip_copy_text(to, BIP_DATE_SIZE, it.p_value + cut + 1, UINT16(it.len - cut - 1));
  else to[0] = 0;
}

// Capacities of the arrays behind a record in its buffer.
template <typename R, typename E>
E* array_behind(void* rec, UINT16 rec_size, size_t skip, UINT16* cap, UINT16 share) {
  size_t off = align8(sizeof(R)) + skip;
  if (rec_size < off + sizeof(E)) {
    *cap = 0;
    return nullptr;
  }
  size_t n = (rec_size - off) / sizeof(E);
  if (share && n > share) n = share;
  *cap = UINT16(n > 255 ? 255 : n);
  return reinterpret_cast<E*>(static_cast<UINT8*>(rec) + off);
}

}  // namespace

// ---- builders ----

UINT8 bip_bld_img_desc_elm(char** pp_buf, const tBIP_IMAGE_DESC* p_desc, UINT8 flags) {
  Attrs a;
  UINT8 r = img_attrs(a, p_desc, flags, FALSE);
  if (r != OBX_RSP_OK) return r;
  a.write(pp_buf, 2);
  return OBX_RSP_OK;
}

UINT8 bip_bld_image_fmt_elm(char** pp_buf, const tBIP_IMAGE_DESC* p_fmt, UINT8 flags) {
  BIP_TRACE_DEBUG("bip_bld_image_fmt_elm: %s, option:x%x", p_fmt ? p_fmt->encoding : "", flags);
  Attrs a;
  UINT8 r = img_attrs(a, p_fmt, flags, TRUE);
  if (r != OBX_RSP_OK) return r;
  a.write(pp_buf, 2);
  return OBX_RSP_OK;
}

UINT16 bip_xml_img_descriptor(char* p_buf, UINT16 size, const tBIP_IMAGE_DESC* p_desc, UINT8 flags, UINT8* p_res) {
  if (size < kScratch) return *p_res = BIP_RSP_BAD_XML, 0;
  char* p = p_buf;
  *p = 0;
  open_obj(&p, "image-descriptor");
  *p_res = OBX_RSP_OK;
  if (p_desc) {
    char* mark = p;
    open_elem(&p, "image");
    *p_res = bip_bld_img_desc_elm(&p, p_desc, flags);
    if (*p_res != OBX_RSP_OK) p = mark, *p = 0;
  }
  end_elem(&p, "image-descriptor");
  return used(p_buf, p);
}

UINT8 bip_bld_img_descriptor(BT_HDR* p_pkt, const tBIP_IMAGE_DESC* p_desc, UINT8 flags) {
  char buf[kScratch];
  UINT8 r;
  UINT16 n = bip_xml_img_descriptor(buf, sizeof buf, p_desc, flags, &r);
  if (r != OBX_RSP_OK) return r;
  return OBX_AddByteStrHdr(p_pkt, BIP_HDR_IMG_DESCR, reinterpret_cast<UINT8*>(buf), n) ? OBX_RSP_OK : BIP_RSP_BAD_XML;
}

UINT16 bip_xml_att_desc(char* p_buf, UINT16 size, const tBIP_ATTACH_DESC* a) {
  if (size < kScratch || !a || !a->mask) return 0;
  char* p = p_buf;
  open_obj(&p, "attachment-descriptor");
  open_elem(&p, "attachment");
  Attrs at;
  char ct[BIP_CONTENT_TYPE_SIZE], cs[BIP_CHARSET_SIZE], nm[BIP_NAME_SIZE], cr[BIP_DATE_SIZE];
  bip_copy_text(ct, sizeof ct, a->content_type, sizeof ct);
  bip_copy_text(cs, sizeof cs, a->charset, sizeof cs);
  bip_copy_text(nm, sizeof nm, a->name, sizeof nm);
  bip_copy_text(cr, sizeof cr, a->created, sizeof cr);
  if (ct[0]) at.add("content-type", ct);
  if (cs[0]) at.add("charset", cs);
  if (nm[0]) at.add("name", nm);
  if (a->size) at.add_num("size", a->size);
  if (cr[0]) at.add("created", cr);
  at.write(&p, 2);
  end_elem(&p, "attachment-descriptor");
  return used(p_buf, p);
}

UINT8 bip_bld_att_desc(BT_HDR* p_pkt, const tBIP_ATTACH_DESC* p_att) {
  char buf[kScratch];
  UINT16 n = bip_xml_att_desc(buf, sizeof buf, p_att);
  return OBX_AddByteStrHdr(p_pkt, BIP_HDR_IMG_DESCR, reinterpret_cast<UINT8*>(buf), n) ? OBX_RSP_OK : BIP_RSP_BAD_XML;
}

UINT16 bip_xml_img_hdl_desc(char* p_buf, UINT16 size, const tBIP_HANDLES_DESC* f) {
  if (size < kScratch || !f || !f->mask) return 0;
  char* p = p_buf;
  open_obj(&p, "image-handles-descriptor");
  open_elem(&p, "filtering-parameters");
  Attrs a;
  char cr[40], md[40], px[40], enc[BIP_FILTER_ENC_SIZE];
  auto dates = [](char* out, const char* from, const char* to) {
    char a1[BIP_DATE_SIZE], a2[BIP_DATE_SIZE];
    bip_copy_text(a1, sizeof a1, from, BIP_DATE_SIZE);
    bip_copy_text(a2, sizeof a2, to, BIP_DATE_SIZE);
    if (a2[0]) std::snprintf(out, 40, "%s-%s", a1, a2);
    else std::snprintf(out, 40, "%s", a1);
  };
  if (f->mask & BIP_FILTER_CREATED) dates(cr, f->created_from, f->created_to), a.add("created", cr);
  if (f->mask & BIP_FILTER_MODIFIED) dates(md, f->modified_from, f->modified_to), a.add("modified", md);
  if (f->mask & BIP_FILTER_ENCODING) bip_copy_text(enc, sizeof enc, f->encoding, sizeof enc), a.add("encoding", enc);
  if (f->mask & BIP_FILTER_PIXEL) {
    BIP_TRACE_DEBUG("pixel: %s, h:%d, %d, w:%d,%d", "", f->height, f->height2, f->width, f->width2);
    if (f->height && f->width2 && f->height2) std::snprintf(px, sizeof px, "%u*%u-%u*%u", f->width, f->height, f->width2, f->height2), a.add("pixel", px);
    else if (f->height) std::snprintf(px, sizeof px, "%u*%u", f->width, f->height), a.add("pixel", px);
    else if (f->width2 && f->height2) std::snprintf(px, sizeof px, "%u**-%u*%u", f->width, f->width2, f->height2), a.add("pixel", px);
    else BIP_TRACE_ERROR("bad pixel");
  }
  a.write(&p, 2);
  end_elem(&p, "image-handles-descriptor");
  return used(p_buf, p);
}

UINT8 bip_bld_img_hdl_desc(BT_HDR* p_pkt, const tBIP_HANDLES_DESC* p_filter) {
  char buf[kScratch];
  UINT16 n = bip_xml_img_hdl_desc(buf, sizeof buf, p_filter);
  return OBX_AddByteStrHdr(p_pkt, BIP_HDR_IMG_DESCR, reinterpret_cast<UINT8*>(buf), n) ? OBX_RSP_OK : BIP_RSP_BAD_XML;
}

void* bip_copy_list(const tBIP_LIST_RSP* p) {
  size_t n = p->p_entries ? p->nb_ret_hdl : 0;
  auto* c = static_cast<tBIP_CONT*>(cont_alloc(sizeof *p, n * sizeof(tBIP_LIST_ENTRY)));
  if (!c) return nullptr;
  auto* r = static_cast<tBIP_LIST_RSP*>(c->p_rec);
  *r = *p;
  r->p_entries = reinterpret_cast<tBIP_LIST_ENTRY*>(cont_arrays(c, sizeof *p));
  if (n) std::memcpy(r->p_entries, p->p_entries, n * sizeof(tBIP_LIST_ENTRY));
  return c;
}

UINT8 bip_bld_img_list(BT_HDR* p_pkt, void** p_cont, const tBIP_LIST_RSP* p_list) {
  auto* c = static_cast<tBIP_CONT*>(*p_cont);
  if (!p_list && c) p_list = static_cast<const tBIP_LIST_RSP*>(c->p_rec);
  if (!p_list) return BIP_RSP_BAD_XML;
  BIP_TRACE_DEBUG("bip_bld_img_list nb_ret_hdl:%d", p_list->nb_ret_hdl);
  UINT16 entries = p_list->p_entries ? p_list->nb_ret_hdl : 0;
  // Elements: the start tag, the entries, the end tag.
  auto text = [&](tBIP_CONT*, UINT16 i, char* s) -> UINT16 {
    char* p = s;
    *p = 0;
    if (i == 0) {
      open_obj(&p, "images-listing");
    } else if (i <= entries) {
      const tBIP_LIST_ENTRY& e = p_list->p_entries[i - 1];
      char h[BIP_HANDLE_SIZE], cr[BIP_DATE_SIZE], md[BIP_DATE_SIZE];
      bip_copy_text(h, sizeof h, e.handle, sizeof h);
      if (!h[0]) return 0xFFFF;
      bip_copy_text(cr, sizeof cr, e.created, sizeof cr);
      bip_copy_text(md, sizeof md, e.modified, sizeof md);
      open_elem(&p, "image");
      Attrs a;
      a.add("handle", h);
      if (cr[0]) a.add("created", cr);
      if (md[0]) a.add("modified", md);
      a.write(&p, 2);
    } else {
      end_elem(&p, "images-listing");
    }
    return used(s, p);
  };
  return body_part(p_pkt, p_cont, [](const void* r) { return bip_copy_list(static_cast<const tBIP_LIST_RSP*>(r)); },
                   p_list, UINT16(entries + 2), text);
}

void* bip_copy_props(const tBIP_IMAGE_PROPS* p) {
  size_t nv = p->p_variants ? p->num_variants : 0, na = p->p_attachments ? p->num_attachments : 0;
  size_t va = align8(nv * sizeof(tBIP_IMAGE_DESC));
  auto* c = static_cast<tBIP_CONT*>(cont_alloc(sizeof *p, va + na * sizeof(tBIP_ATTACH_PROP)));
  if (!c) return nullptr;
  auto* r = static_cast<tBIP_IMAGE_PROPS*>(c->p_rec);
  *r = *p;
  UINT8* x = cont_arrays(c, sizeof *p);
  r->p_variants = reinterpret_cast<tBIP_IMAGE_DESC*>(x);
  r->p_attachments = reinterpret_cast<tBIP_ATTACH_PROP*>(x + va);
  r->num_variants = UINT8(nv);
  r->num_attachments = UINT8(na);
  if (nv) std::memcpy(r->p_variants, p->p_variants, nv * sizeof(tBIP_IMAGE_DESC));
  if (na) std::memcpy(r->p_attachments, p->p_attachments, na * sizeof(tBIP_ATTACH_PROP));
  return c;
}

UINT8 bip_bld_img_props(BT_HDR* p_pkt, void** p_cont, const tBIP_IMAGE_PROPS* p_props) {
  auto* c = static_cast<tBIP_CONT*>(*p_cont);
  if (!p_props && c) p_props = static_cast<const tBIP_IMAGE_PROPS*>(c->p_rec);
  if (!p_props) return BIP_RSP_BAD_XML;
  char handle[BIP_HANDLE_SIZE];
  bip_copy_text(handle, sizeof handle, p_props->handle, sizeof handle);
  if (!handle[0]) {
    OBX_AddBodyHdr(p_pkt, nullptr, 0, TRUE);
    return OBX_RSP_OK;
  }
  UINT16 nv = p_props->p_variants ? p_props->num_variants : 0;
  UINT16 na = p_props->p_attachments ? p_props->num_attachments : 0;
  BIP_TRACE_DEBUG("num_variant:%d, num_attach:%d", nv, na);
  BOOLEAN bad = FALSE;
  // Elements: the start with the native format, the variants, the
  // attachments, the end tag.
  auto text = [&](tBIP_CONT*, UINT16 i, char* s) -> UINT16 {
    char* p = s;
    *p = 0;
    if (i == 0) {
      open_elem(&p, "image-properties");
      Attrs a;
      char fn[BIP_FRIENDLY_NAME_SIZE];
      bip_copy_text(fn, sizeof fn, p_props->friendly_name, sizeof fn);
      a.add("version", "1.0");
      a.add("handle", handle);
      if (fn[0]) a.add("friendly-name", fn);
      a.write(&p, 1);
      open_elem(&p, "native");
      if (bip_bld_image_fmt_elm(&p, &p_props->native, 11) != OBX_RSP_OK) {
        BIP_TRACE_ERROR("Failed to build the native format for image-properties object");
        bad = TRUE;
        return 0;
      }
    } else if (i <= nv) {
      open_elem(&p, "variant");
      if (bip_bld_img_desc_elm(&p, &p_props->p_variants[i - 1], 3) != OBX_RSP_OK) return 0xFFFF;
    } else if (i <= nv + na) {
      const tBIP_ATTACH_PROP& at = p_props->p_attachments[i - 1 - nv];
      char ct[BIP_CONTENT_TYPE_SIZE], cs[BIP_CHARSET_SIZE], nm[BIP_NAME_SIZE], cr[BIP_DATE_SIZE], md[BIP_DATE_SIZE];
      bip_copy_text(ct, sizeof ct, at.content_type, sizeof ct);
      bip_copy_text(cs, sizeof cs, at.charset, sizeof cs);
      bip_copy_text(nm, sizeof nm, at.name, sizeof nm);
      bip_copy_text(cr, sizeof cr, at.created, sizeof cr);
      bip_copy_text(md, sizeof md, at.modified, sizeof md);
      open_elem(&p, "attachment");
      Attrs a;
      a.add("content-type", ct);
      if (cs[0]) a.add("charset", cs);
      a.add("name", nm);
      if (at.size) a.add_num("size", at.size);
      if (cr[0]) a.add("created", cr);
      if (md[0]) a.add("modified", md);
      a.write(&p, 2);
    } else {
      end_elem(&p, "image-properties");
    }
    return used(s, p);
  };
  UINT8 r = body_part(p_pkt, p_cont, [](const void* x) { return bip_copy_props(static_cast<const tBIP_IMAGE_PROPS*>(x)); },
                      p_props, UINT16(nv + na + 2), text);
  if (bad) {
    bip_free(p_cont);
    return BIP_RSP_BAD_XML;
  }
  return r;
}

void* bip_copy_caps(const tBIP_IMAGING_CAPS* p) {
  size_t ni = p->p_img_fmts ? p->num_img_fmts : 0, na = p->p_att_fmts ? p->num_att_fmts : 0;
  size_t ia = align8(ni * sizeof(tBIP_IMAGE_DESC));
  auto* c = static_cast<tBIP_CONT*>(cont_alloc(sizeof *p, ia + na * sizeof(tBIP_ATTACH_FMT)));
  if (!c) return nullptr;
  auto* r = static_cast<tBIP_IMAGING_CAPS*>(c->p_rec);
  *r = *p;
  UINT8* x = cont_arrays(c, sizeof *p);
  r->p_img_fmts = reinterpret_cast<tBIP_IMAGE_DESC*>(x);
  r->p_att_fmts = reinterpret_cast<tBIP_ATTACH_FMT*>(x + ia);
  r->num_img_fmts = UINT8(ni);
  r->num_att_fmts = UINT8(na);
  if (ni) std::memcpy(r->p_img_fmts, p->p_img_fmts, ni * sizeof(tBIP_IMAGE_DESC));
  if (na) std::memcpy(r->p_att_fmts, p->p_att_fmts, na * sizeof(tBIP_ATTACH_FMT));
  return c;
}

UINT8 bip_bld_img_caps(BT_HDR* p_pkt, void** p_cont, const tBIP_IMAGING_CAPS* p_caps) {
  auto* c = static_cast<tBIP_CONT*>(*p_cont);
  if (!p_caps && c) p_caps = static_cast<const tBIP_IMAGING_CAPS*>(c->p_rec);
  if (!p_caps) return BIP_RSP_BAD_XML;
  UINT16 ni = p_caps->p_img_fmts ? p_caps->num_img_fmts : 0;
  UINT16 na = p_caps->p_att_fmts ? p_caps->num_att_fmts : 0;
  BIP_TRACE_DEBUG("bip_bld_img_caps elems:%x, start:%d, bytes:%d", p_caps->mask, c ? c->next : 0, 0);
  BOOLEAN bad = FALSE;
  // Elements: start, preferred format, image formats, attachment formats,
  // filtering parameters, DPOF options, end.
  const UINT16 kPref = 1, kImg = 2, kAtt = UINT16(kImg + ni), kFilt = UINT16(kAtt + na), kDpof = UINT16(kFilt + 1),
               kEnd = UINT16(kDpof + 1);
  auto text = [&](tBIP_CONT*, UINT16 i, char* s) -> UINT16 {
    char* p = s;
    *p = 0;
    if (i == 0) {
      open_obj(&p, "imaging-capabilities");
    } else if (i == kPref) {
      if (!(p_caps->mask & BIP_CAPS_PREFERRED)) return 0xFFFF;
      open_elem(&p, "preferred-format");
      if (bip_bld_img_desc_elm(&p, &p_caps->preferred, 2) != OBX_RSP_OK) return 0xFFFF;
    } else if (i < kAtt) {
      open_elem(&p, "image-formats");
      if (bip_bld_image_fmt_elm(&p, &p_caps->p_img_fmts[i - kImg], 2) != OBX_RSP_OK) {
        bad = TRUE;
        return 0;
      }
    } else if (i < kFilt) {
      const tBIP_ATTACH_FMT& f = p_caps->p_att_fmts[i - kAtt];
      char ct[BIP_CONTENT_TYPE_SIZE], cs[BIP_CHARSET_SIZE];
      bip_copy_text(ct, sizeof ct, f.content_type, sizeof ct);
      bip_copy_text(cs, sizeof cs, f.charset, sizeof cs);
      if (!ct[0]) {
        BIP_TRACE_ERROR("content type is required (img-caps:attfmt)");
        return 0xFFFF;
      }
      open_elem(&p, "attachment-formats");
      Attrs a;
      a.add("content-type", ct);
      if (cs[0]) a.add("charset", cs);
      a.write(&p, 2);
    } else if (i == kFilt) {
      if (!(p_caps->mask & BIP_CAPS_FILTERING)) return 0xFFFF;
      open_elem(&p, "filtering-parameters");
      Attrs a;
      if (p_caps->filter_created) a.add("created", "1");
      if (p_caps->filter_modified) a.add("modified", "1");
      if (p_caps->filter_encoding) a.add("encoding", "1");
      if (p_caps->filter_pixel) a.add("pixel", "1");
      a.write(&p, 2);
    } else if (i == kDpof) {
      if (!(p_caps->mask & BIP_CAPS_DPOF)) return 0xFFFF;
      open_elem(&p, "DPOF-options");
      Attrs a;
      if (p_caps->dpof_standard) a.add("standard-print", "1");
      if (p_caps->dpof_index) a.add("index-print", "1");
      if (p_caps->dpof_multiple) a.add("multiple-image-print", "1");
      if (p_caps->dpof_specific) a.add("specific-size-print", "1");
      if (p_caps->dpof_num_sets) a.add_num("number-sets", p_caps->dpof_num_sets);
      if (p_caps->dpof_char_stamp) a.add("character-stamp", "1");
      if (p_caps->dpof_trimming) a.add("trimming", "1");
      a.write(&p, 2);
    } else {
      end_elem(&p, "imaging-capabilities");
    }
    return used(s, p);
  };
  UINT8 r = body_part(p_pkt, p_cont, [](const void* x) { return bip_copy_caps(static_cast<const tBIP_IMAGING_CAPS*>(x)); },
                      p_caps, UINT16(kEnd + 1), text);
  if (bad) {
    bip_free(p_cont);
    return BIP_RSP_BAD_XML;
  }
  return r;
}

// ---- parsing ----

tBIP_XML_STATE* bip_xp_init(void** pp_slot) {
  bip_free(pp_slot);
  size_t size = sizeof(tBIP_XML_STATE) + BIP_REC_BUF_SIZE;
  auto* st = static_cast<tBIP_XML_STATE*>(GKI_getbuf(UINT16(size)));
  if (!st) return nullptr;
  std::memset(static_cast<void*>(st), 0, sizeof *st);
  st->p_items = reinterpret_cast<tBIP_XML_ITEM*>(st + 1);
  st->max_items = BIP_XML_ITEMS;
  st->p_text = reinterpret_cast<char*>(st->p_items + BIP_XML_ITEMS);
  st->text_size = UINT16(BIP_REC_BUF_SIZE - BIP_XML_ITEMS * sizeof(tBIP_XML_ITEM));
  XML_InitPars(&st->xml, bip_xml_cback, st);
  st->xml.last_bfr = {st->wa, BIP_XML_WA_SIZE};
  *pp_slot = st;
  return st;
}

BOOLEAN bip_xml_cback(UINT8 event, tXML_EVENT_DATA* d, void* p_usr) {
  auto* st = static_cast<tBIP_XML_STATE*>(p_usr);
  UINT8 top = st->stack[st->depth];
  auto add = [&](UINT8 token, UINT8 depth, const tXML_STR* v) -> BOOLEAN {
    if (st->num_items >= st->max_items) return FALSE;
    tBIP_XML_ITEM& it = st->p_items[st->num_items];
    it = tBIP_XML_ITEM{nullptr, 0, token, depth};
    if (v && !v->len) it.p_value = "";  // an attribute item always has a value
    if (v && v->len) {
      if (UINT32(st->text_used) + v->len > st->text_size) return FALSE;
      std::memcpy(st->p_text + st->text_used, v->p, v->len);
      it.p_value = st->p_text + st->text_used;
      it.len = v->len;
      st->text_used = UINT16(st->text_used + v->len);
    }
    ++st->num_items;
    return TRUE;
  };
  switch (event) {
    case XML_ELEMENT_START: {
      UINT8 tok = lookup(top, d->name);
      if (st->depth + 1 >= BIP_XML_STACK) {
        // Deeper than any object nests: the object is refused here.
        st->overflow = 1;
        return FALSE;
      }
      if (!add(tok, UINT8(st->depth + 1), nullptr)) return FALSE;
      st->stack[++st->depth] = tok;
      if (tok >= 1 && tok <= 6 && !(st->obj & 0x7F)) st->obj = UINT8((st->obj & 0x80) | tok);
      return TRUE;
    }
    case XML_START_TAG_END:
      if (!add(d->empty ? BIP_XT_EMPTY_CLOSE : BIP_XT_OPEN_CLOSE, st->depth, nullptr)) return FALSE;
      if (d->empty && st->depth) --st->depth;
      return TRUE;
    case XML_ATTRIBUTE: return add(lookup(top, d->name), UINT8(st->depth + 1), &d->value);
    case XML_END_TAG:
      if (st->depth) --st->depth;
      return TRUE;
    case XML_CHECKPOINT:
      st->cp_items = st->num_items;
      st->cp_text = st->text_used;
      std::memcpy(st->cp_stack, st->stack, sizeof st->stack);
      st->cp_depth = st->depth;
      return TRUE;
    case XML_PARTIAL:
      // What came after the checkpoint is reported again.
      st->num_items = st->cp_items;
      st->text_used = st->cp_text;
      std::memcpy(st->stack, st->cp_stack, sizeof st->stack);
      st->depth = st->cp_depth;
      BIP_TRACE_DEBUG("adjust due to XML_PARTIAL");
      return TRUE;
    case XML_COPY:
      BIP_TRACE_DEBUG("XML_COPY: %d", d->copied);
      return TRUE;
    case XML_PARSE_END: return st->last;
    default: return TRUE;
  }
}

void bip_xp_parse(tBIP_XML_STATE* st, const UINT8* p_data, UINT16 len, void* p_rec, UINT16 rec_size, BOOLEAN last) {
  if (!st || !p_data || !len || !p_rec) return;
  bip_int_trace_xml(p_data, len);
  st->last = last;
  tXML_MUL_INPUT in{0, reinterpret_cast<char*>(const_cast<UINT8*>(p_data)),
                    reinterpret_cast<char*>(const_cast<UINT8*>(p_data)) + len};
  for (int pass = 0; pass < 256; ++pass) {
    st->num_items = st->cp_items = 0;
    st->text_used = st->cp_text = 0;
    BIP_TRACE_DEBUG("bip_xp_parse obj: %x", st->obj);
    tXML_RESULT r = XML_MulParse(&st->xml, &in);
    BIP_TRACE_DEBUG("bip_xp_parse obj: %x, max: %d, num: %d, res: %d", st->obj, st->max_items, st->num_items, r);
    if (r == XML_OBJ_ST_EMPTY) return;
    bip_int_fill_evt_data(st, p_rec, rec_size);
    if (st->obj) st->obj |= 0x80;
    // Another pass only when the item array filled and the pass moved on.
    if (r != XML_NO_PROP || st->overflow || st->num_items == 0) return;
  }
}

void bip_int_fill_evt_data(tBIP_XML_STATE* st, void* p_rec, UINT16 rec_size) {
  UINT8 obj = st->obj & 0x7F;
  BIP_TRACE_DEBUG("bip_int_fill_evt_data op:%d, cont:%d, num_prop:%d", obj, st->obj >> 7, st->num_items);
  if (!st->num_items) return;
  UINT8 elem = 0;  // the element whose attributes are read
  switch (obj) {
    case BIP_XO_IMG_DESC: {
      auto* d = static_cast<tBIP_IMAGE_DESC*>(p_rec);
      if (!(st->obj & 0x80)) d->size = 0, d->transform = 0;
      for (UINT8 i = 0; i < st->num_items; ++i) {
        const tBIP_XML_ITEM& it = st->p_items[i];
        if (it.token <= 15 && it.depth <= 2 && !it.p_value) elem = it.token;
        else if (elem == T_IMAGE && it.depth == 3) fill_img_attr(d, it);
      }
      break;
    }
    case BIP_XO_HDL_DESC: {
      auto* f = static_cast<tBIP_HANDLES_DESC*>(p_rec);
      if (!(st->obj & 0x80)) f->mask = 0;
      for (UINT8 i = 0; i < st->num_items; ++i) {
        const tBIP_XML_ITEM& it = st->p_items[i];
        if (it.token <= 15 && !it.p_value && it.depth <= 2) {
          elem = it.token;
          continue;
        }
        if (elem != T_FILTER || it.depth != 3) continue;
        switch (it.token) {
          case T_CREATED: split_dates(it, f->created_from, f->created_to), f->mask |= BIP_FILTER_CREATED; break;
          case T_MODIFIED: split_dates(it, f->modified_from, f->modified_to), f->mask |= BIP_FILTER_MODIFIED; break;
          case T_ENCODING: text(f->encoding, BIP_ENCODING_SIZE, it), f->mask |= BIP_FILTER_ENCODING; break;
          case T_PIXEL:
            parse_pixel(it, &f->width, &f->height, &f->width2, &f->height2);
            f->mask |= BIP_FILTER_PIXEL;
            break;
          default: break;
        }
      }
      break;
    }
    case BIP_XO_LIST: {
      auto* l = static_cast<tBIP_LIST_EVT*>(p_rec);
      UINT16 cap = 0;
      l->p_entries = array_behind<tBIP_LIST_EVT, tBIP_LIST_ENTRY>(p_rec, rec_size, 0, &cap, 0);
      BOOLEAN in_entry = FALSE;
      for (UINT8 i = 0; i < st->num_items; ++i) {
        const tBIP_XML_ITEM& it = st->p_items[i];
        if (it.token == T_IMAGE && it.depth == 2 && !it.p_value) {
          // More entries than the record holds are not taken.
          in_entry = l->num_entries < cap;
          if (in_entry) l->p_entries[l->num_entries] = tBIP_LIST_ENTRY{};
          continue;
        }
        if (!in_entry) continue;
        tBIP_LIST_ENTRY& e = l->p_entries[l->num_entries];
        if (it.token == BIP_XT_EMPTY_CLOSE || it.token == BIP_XT_OPEN_CLOSE) {
          ++l->num_entries;
          in_entry = FALSE;
        } else if (it.depth == 3) {
          if (it.token == T_HANDLE) text(e.handle, BIP_HANDLE_SIZE, it);
          else if (it.token == T_CREATED) text(e.created, BIP_DATE_SIZE, it);
          else if (it.token == T_MODIFIED) text(e.modified, BIP_DATE_SIZE, it);
        }
      }
      break;
    }
    case BIP_XO_ATT_DESC: {
      auto* a = static_cast<tBIP_ATTACH_DESC*>(p_rec);
      if (!(st->obj & 0x80)) a->size = 0, a->mask = 0;
      for (UINT8 i = 0; i < st->num_items; ++i) {
        const tBIP_XML_ITEM& it = st->p_items[i];
        if (it.token <= 15 && !it.p_value && it.depth <= 2) {
          elem = it.token;
          continue;
        }
        if (elem != T_ATTACHMENT || it.depth != 3) continue;
        switch (it.token) {
          case T_CONTENT_TYPE: text(a->content_type, BIP_CONTENT_TYPE_SIZE, it), a->mask |= BIP_ATT_CONTENT_TYPE; break;
          case T_CHARSET: text(a->charset, BIP_CHARSET_SIZE, it), a->mask |= BIP_ATT_CHARSET; break;
          case T_NAME: text(a->name, BIP_NAME_SIZE, it), a->mask |= BIP_ATT_NAME; break;
          case T_CREATED: text(a->created, BIP_DATE_SIZE, it), a->mask |= BIP_ATT_CREATED; break;
          case T_SIZE: a->size = num(it); break;
          default: break;
        }
      }
      break;
    }
    case BIP_XO_CAPS: {
      auto* c = static_cast<tBIP_IMAGING_CAPS*>(p_rec);
      UINT16 icap = 0, acap = 0;
      const UINT16 kImgShare = 64;
      c->p_img_fmts = array_behind<tBIP_IMAGING_CAPS, tBIP_IMAGE_DESC>(p_rec, rec_size, 0, &icap, kImgShare);
      c->p_att_fmts = array_behind<tBIP_IMAGING_CAPS, tBIP_ATTACH_FMT>(
          p_rec, rec_size, align8(size_t(icap) * sizeof(tBIP_IMAGE_DESC)), &acap, 0);
      tBIP_IMAGE_DESC* cur_img = nullptr;
      tBIP_ATTACH_FMT* cur_att = nullptr;
      for (UINT8 i = 0; i < st->num_items; ++i) {
        const tBIP_XML_ITEM& it = st->p_items[i];
        if (it.token <= 15 && !it.p_value && it.depth == 2) {
          elem = it.token;
          cur_img = nullptr;
          cur_att = nullptr;
          if (elem == T_PREFERRED) c->preferred = tBIP_IMAGE_DESC{}, c->mask |= BIP_CAPS_PREFERRED;
          if (elem == T_IMG_FMTS && c->num_img_fmts < icap)
            cur_img = &c->p_img_fmts[c->num_img_fmts], *cur_img = tBIP_IMAGE_DESC{};
          if (elem == T_ATT_FMTS && c->num_att_fmts < acap)
            cur_att = &c->p_att_fmts[c->num_att_fmts], *cur_att = tBIP_ATTACH_FMT{};
          if (elem == T_FILTER) c->mask |= BIP_CAPS_FILTERING;
          if (elem == T_DPOF) {
            c->mask |= BIP_CAPS_DPOF;
            c->dpof_standard = c->dpof_index = c->dpof_multiple = c->dpof_specific = 0;
            c->dpof_num_sets = c->dpof_char_stamp = c->dpof_trimming = 0;
          }
          continue;
        }
        if (it.depth == 2 && (it.token == BIP_XT_EMPTY_CLOSE || it.token == BIP_XT_OPEN_CLOSE)) {
          if (cur_img) ++c->num_img_fmts;
          if (cur_att) ++c->num_att_fmts;
          cur_img = nullptr;
          cur_att = nullptr;
          elem = 0;
          continue;
        }
        if (it.depth != 3) continue;
        switch (elem) {
          case T_PREFERRED: fill_img_attr(&c->preferred, it); break;
          case T_IMG_FMTS:
            if (cur_img) fill_img_attr(cur_img, it);
            break;
          case T_ATT_FMTS:
            if (cur_att && it.token == T_CONTENT_TYPE) text(cur_att->content_type, BIP_CONTENT_TYPE_SIZE, it);
            if (cur_att && it.token == T_CHARSET) text(cur_att->charset, BIP_CHARSET_SIZE, it);
            break;
          case T_FILTER:
            if (it.token == T_CREATED) c->filter_created = is_one(it);
            if (it.token == T_MODIFIED) c->filter_modified = is_one(it);
            if (it.token == T_ENCODING) c->filter_encoding = is_one(it);
            if (it.token == T_PIXEL) c->filter_pixel = is_one(it);
            break;
          case T_DPOF:
            switch (it.token) {
              case T_STD_PRINT: c->dpof_standard = is_one(it); break;
              case T_INDEX_PRINT: c->dpof_index = is_one(it); break;
              case T_MULTI_PRINT: c->dpof_multiple = is_one(it); break;
              case T_SPECIFIC_PRINT: c->dpof_specific = is_one(it); break;
              case T_NUM_SETS: c->dpof_num_sets = UINT8(num(it) > 255 ? 255 : num(it)); break;
              case T_CHAR_STAMP: c->dpof_char_stamp = is_one(it); break;
              case T_TRIMMING: c->dpof_trimming = is_one(it); break;
              default: break;
            }
            break;
          default: break;
        }
      }
      BIP_TRACE_DEBUG("bip_int_fill_img_caps end_prop:%d, cont:%d", st->num_items, st->obj >> 7);
      break;
    }
    case BIP_XO_PROPS: {
      auto* p = static_cast<tBIP_IMAGE_PROPS*>(p_rec);
      UINT16 vcap = 0, acap = 0;
      const UINT16 kVarShare = 32;
      p->p_variants = array_behind<tBIP_IMAGE_PROPS, tBIP_IMAGE_DESC>(p_rec, rec_size, 0, &vcap, kVarShare);
      p->p_attachments = array_behind<tBIP_IMAGE_PROPS, tBIP_ATTACH_PROP>(
          p_rec, rec_size, align8(size_t(vcap) * sizeof(tBIP_IMAGE_DESC)), &acap, 0);
      tBIP_IMAGE_DESC* cur_var = nullptr;
      tBIP_ATTACH_PROP* cur_att = nullptr;
      for (UINT8 i = 0; i < st->num_items; ++i) {
        const tBIP_XML_ITEM& it = st->p_items[i];
        if (it.token <= 15 && !it.p_value && it.depth <= 2) {
          elem = it.token;
          cur_var = nullptr;
          cur_att = nullptr;
          if (elem == T_NATIVE) p->native = tBIP_IMAGE_DESC{};
          if (elem == T_VARIANT && p->num_variants < vcap)
            cur_var = &p->p_variants[p->num_variants], *cur_var = tBIP_IMAGE_DESC{};
          if (elem == T_ATTACHMENT && p->num_attachments < acap)
            cur_att = &p->p_attachments[p->num_attachments], *cur_att = tBIP_ATTACH_PROP{};
          continue;
        }
        if (it.token == BIP_XT_EMPTY_CLOSE || it.token == BIP_XT_OPEN_CLOSE) {
          if (it.depth == 2) {
            if (cur_var) ++p->num_variants;
            if (cur_att) ++p->num_attachments;
            cur_var = nullptr;
            cur_att = nullptr;
            elem = 0;
          }
          continue;
        }
        if (elem == T_PROPS && it.depth == 2) {
          if (it.token == T_HANDLE) text(p->handle, BIP_HANDLE_SIZE, it);
          if (it.token == T_FRIENDLY) text(p->friendly_name, BIP_FRIENDLY_NAME_SIZE, it);
          continue;
        }
        if (it.depth != 3) continue;
        if (elem == T_NATIVE) fill_img_attr(&p->native, it);
        else if (elem == T_VARIANT && cur_var) fill_img_attr(cur_var, it);
        else if (elem == T_ATTACHMENT && cur_att) {
          switch (it.token) {
            case T_CONTENT_TYPE: text(cur_att->content_type, BIP_CONTENT_TYPE_SIZE, it); break;
            case T_CHARSET: text(cur_att->charset, BIP_CHARSET_SIZE, it); break;
            case T_NAME: text(cur_att->name, BIP_NAME_SIZE, it); break;
            case T_CREATED: text(cur_att->created, BIP_DATE_SIZE, it); break;
            case T_MODIFIED: text(cur_att->modified, BIP_DATE_SIZE, it); break;
            case T_SIZE: cur_att->size = num(it); break;
            default: break;
          }
        }
      }
      break;
    }
    default: break;
  }
}

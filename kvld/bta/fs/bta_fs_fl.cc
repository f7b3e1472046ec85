/*
 * Turns folder entries into the lines of an XML listing and packs them into bodies of limited
 * size. A caller starts a body, formats an entry with bta_fs_fl_entry_line and adds the line; on
 * BTA_FS_FL_FULL it starts the next body and adds the same line again. The closing tag's 17 bytes
 * are held back from free throughout, so bta_fs_fl_body_finish needs no check of its own.
 */
#include "bta/fs/bta_fs_fl.h"

#include <cstdio>
#include <cstring>
#include <string>

static_assert(sizeof(BTA_FS_FL_HEADER) - 1 == BTA_FS_FL_HEADER_LEN);
static_assert(sizeof(BTA_FS_FL_PARENT) - 1 == BTA_FS_FL_PARENT_LEN);
static_assert(sizeof(BTA_FS_FL_END) - 1 == BTA_FS_FL_END_LEN);

std::string bta_fs_xml_escape(const char* name) {
  std::string out;
  for (const char* c = name; *c; ++c) {
    switch (*c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#039;"; break;
      default: out += *c;
    }
  }
  return out;
}

int bta_fs_fl_entry_line(const tBTA_FS_DIRENTRY* p_entry, char* out, size_t out_len) {
  const char* name = p_entry->p_name ? p_entry->p_name : "";
  if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return 0;
  const std::string n = bta_fs_xml_escape(name);
  int len;
  if (p_entry->mode & BTA_FS_ATTR_DIR) {
    len = snprintf(out, out_len, " <folder name=\"%s\"/>\n", n.c_str());
  } else {
    const char* perm = (p_entry->mode & BTA_FS_ATTR_RDONLY) ? "" : "WD";
    unsigned long size = p_entry->filesize;
    if (p_entry->crtime[0])
      len = snprintf(out, out_len, " <file name=\"%s\" size=\"%lu\" user-perm=\"R%s\" created=\"%s\"/>\n", n.c_str(),
                     size, perm, p_entry->crtime);
    else
      len = snprintf(out, out_len, " <file name=\"%s\" size=\"%lu\" user-perm=\"R%s\"/>\n", n.c_str(), size, perm);
  }
  // snprintf returns the length the whole line needs. A length equal to out_len already fails,
  // because the terminator would have pushed out the last character.
  return (len < 0 || size_t(len) >= out_len) ? -1 : len;
}

BOOLEAN bta_fs_fl_body_start(tBTA_FS_FL_BODY* p_body, UINT8* p, UINT16 room, BOOLEAN first, BOOLEAN below_root) {
  // A later packet needs 17 bytes, a first one 112 + 17 = 129, or 147 with the parent line.
  size_t need = BTA_FS_FL_END_LEN + (first ? BTA_FS_FL_HEADER_LEN + (below_root ? BTA_FS_FL_PARENT_LEN : 0) : 0);
  *p_body = tBTA_FS_FL_BODY{p, 0, 0};
  if (p == nullptr || room < need) return FALSE;
  p_body->free = UINT16(room - BTA_FS_FL_END_LEN);
  if (first) {
    bta_fs_fl_body_add(p_body, BTA_FS_FL_HEADER, BTA_FS_FL_HEADER_LEN, room);
    if (below_root) bta_fs_fl_body_add(p_body, BTA_FS_FL_PARENT, BTA_FS_FL_PARENT_LEN, room);
  }
  return TRUE;
}

UINT8 bta_fs_fl_body_add(tBTA_FS_FL_BODY* p_body, const char* line, UINT16 len, UINT16 room) {
  // With a room of 40, a 23-byte line can wait for an empty packet, while 24 + 17 = 41 would not
  // fit there either.
  if (len > p_body->free) return (size_t(len) + BTA_FS_FL_END_LEN > room) ? BTA_FS_FL_TOO_BIG : BTA_FS_FL_FULL;
  std::memcpy(p_body->p_start + p_body->written, line, len);
  p_body->written = UINT16(p_body->written + len);
  p_body->free = UINT16(p_body->free - len);
  return BTA_FS_FL_ADDED;
}

void bta_fs_fl_body_finish(tBTA_FS_FL_BODY* p_body) {
  std::memcpy(p_body->p_start + p_body->written, BTA_FS_FL_END, BTA_FS_FL_END_LEN);
  p_body->written = UINT16(p_body->written + BTA_FS_FL_END_LEN);
}

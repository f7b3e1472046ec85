// The OBEX folder-listing object ("x-obex/folder-listing"): the document's
// fixed parts, one line per folder entry, and the body of one listing
// packet, which always keeps room for the closing tag so that whichever
// packet turns out to be the last can close the document.
#pragma once

#include <cstddef>
#include <string>

#include "bta/fs/bta_fs_api.h"

#define BTA_FS_FL_HEADER                                                   \
  "<?xml version=\"1.0\"?>\n"                                              \
  "<!DOCTYPE folder-listing SYSTEM \"obex-folder-listing.dtd\">\n" \
  "<folder-listing version=\"1.0\">\n"
#define BTA_FS_FL_PARENT " <parent-folder/>\n"
#define BTA_FS_FL_END "</folder-listing>"
#define BTA_FS_FL_HEADER_LEN 112
#define BTA_FS_FL_PARENT_LEN 18
#define BTA_FS_FL_END_LEN 17
// The work buffer an entry's line is formatted into (one large pool
// buffer); a line of the longest name, every character escaped, fits.
#define BTA_FS_FL_LINE_BUF_LEN 4112

// The text with the five XML special characters as entity references
// (the apostrophe as "&#039;").
std::string bta_fs_xml_escape(const char* text);

// The line of one folder entry, without a terminator, into out; 0 for
// "." and "..", -1 when out is too small.
int bta_fs_fl_entry_line(const tBTA_FS_DIRENTRY* p_entry, char* out, size_t out_len);

// The body area of one packet of a listing.
struct tBTA_FS_FL_BODY {
  UINT8* p_start;
  UINT16 written;  // body bytes written
  UINT16 free;     // body bytes still free, the closing tag's room aside
};

// Starts a body in the room from p (room bytes): the first packet holds
// the header and, below the root folder, the parent-folder line. FALSE
// when the room cannot hold them and the closing tag.
BOOLEAN bta_fs_fl_body_start(tBTA_FS_FL_BODY* p_body, UINT8* p, UINT16 room, BOOLEAN first, BOOLEAN below_root);

#define BTA_FS_FL_ADDED 0
#define BTA_FS_FL_FULL 1     // the line waits for the next packet
#define BTA_FS_FL_TOO_BIG 2  // the line cannot fit even an empty packet
UINT8 bta_fs_fl_body_add(tBTA_FS_FL_BODY* p_body, const char* line, UINT16 len, UINT16 room);

// Writes the closing tag into the room kept for it.
void bta_fs_fl_body_finish(tBTA_FS_FL_BODY* p_body);

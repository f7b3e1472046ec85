// The body of an object an object-exchange client moves through the
// file-system call-outs, one packet at a time: a put's packet filled from
// the file, a get answer's body written to it. The client's control block
// keeps the packet under way (p_pkt), where its body starts (p_start) and
// how many bytes it holds (bytes), its file (fd, app_id) and whether a
// call-out is running (cout_active).
#pragma once

#include "bta/fs/bta_fs_co.h"
#include "stack/obex/obx_api.h"

// The next part of a put: a new packet of at most pkt_size whose body takes
// as much of the file as it holds; the call-out answers with evt. FALSE
// when there is no packet.
template <typename CB>
BOOLEAN bta_obx_read_body(CB* p_cb, UINT16 pkt_size, UINT16 evt) {
  p_cb->p_pkt = OBX_HdrInit(p_cb->obx_handle, pkt_size);
  if (p_cb->p_pkt == nullptr) return FALSE;
  UINT16 room = 0;
  p_cb->p_start = OBX_AddBodyStart(p_cb->p_pkt, &room);
  p_cb->bytes = room;
  p_cb->cout_active = TRUE;
  bta_fs_co_read(p_cb->fd, p_cb->p_start, room, evt, 0, p_cb->app_id);
  return TRUE;
}

// The file's answer to the read: the body closes on what was read (End of
// Body at the end of the file) and the packet is handed over to be sent;
// *p_n is the bytes it carries, *p_eof whether the file ended.
template <typename CB>
BT_HDR* bta_obx_end_body(CB* p_cb, const tBTA_FS_CI_READ_EVT& r, UINT16* p_n, BOOLEAN* p_eof) {
  *p_n = r.num_read > p_cb->bytes ? p_cb->bytes : r.num_read;
  *p_eof = r.status == BTA_FS_ST_EOF;
  OBX_AddBodyEnd(p_cb->p_pkt, p_cb->p_start, *p_n, *p_eof);
  BT_HDR* p = p_cb->p_pkt;
  p_cb->p_pkt = nullptr;
  return p;
}

// A get answer's body, when it has bytes: written to the file, the call-out
// answering with evt. FALSE when there is nothing to write.
template <typename CB>
BOOLEAN bta_obx_write_body(CB* p_cb, BT_HDR* p_pkt, UINT16 evt) {
  UINT8* body = nullptr;
  UINT16 len = 0;
  BOOLEAN end = FALSE;
  if (p_pkt == nullptr || !OBX_ReadBodyHdr(p_pkt, &body, &len, &end) || len == 0) return FALSE;
  p_cb->bytes = len;
  p_cb->cout_active = TRUE;
  bta_fs_co_write(p_cb->fd, body, len, evt, 0, p_cb->app_id);
  return TRUE;
}

// The HID host glue. Requests of the input-device service arrive on the
// client-interface server thread, the module's events and call-outs in
// the stack task; one lock keeps the control block whole between them.
#include "adaptation/btapp/btapp_hh.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "platform/util/byte_stream.h"
#include "platform/android/uinput_standin.h"
#include "platform/util/scru.h"
#include "stack/btu/stack_call_record.h"

tBTAPP_HH_CB btapp_hh_cb;
std::recursive_mutex btapp_hh_mutex;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr UINT16 kStatusNoKernelDev = 0x0022;
constexpr UINT16 kStatusNoEntry = 0x0421;
constexpr UINT16 kStatusNotOpen = 0x0020;
constexpr size_t kMaxReport = 200;

// [0..5] address or zeros, [6..9] 0, [10..11] status, [12..13] 0.
void send_status_evt(uint16_t id, const BD_ADDR bda, UINT16 status) {
  uint8_t p[14] = {};
  kvl::ByteWriter w(p, sizeof(p));
  static const BD_ADDR zero = {};
  w.bytes(bda ? bda : zero, BD_ADDR_LEN).u32le(0).u16le(status).u16le(0);
  KVL_IF_CtrlSend(btapp_hh_cb.kvl_if_handle, SUB_HH, id, p, sizeof(p));
}

void send_hid_info(const tBTAPP_HH_DEV* d, UINT16 len, const UINT8* dscp) {
  std::vector<uint8_t> p(12 + len);
  kvl::ByteWriter w(p);
  w.bytes(d->bda, BD_ADDR_LEN).u16le(d->attr_mask).u8(d->sub_class).u8(d->app_id).u16le(len).bytes(dscp, len);
  KVL_IF_CtrlSend(btapp_hh_cb.kvl_if_handle, SUB_HH, KVLIF_HH_HID_INFO_EVT, p.data(), uint16_t(p.size()));
}

void free_dev(tBTAPP_HH_DEV* d) {
  if (d->p_rpt) GKI_freebuf(d->p_rpt);
  if (btapp_hh_cb.p_curr_dev == d) btapp_hh_cb.p_curr_dev = nullptr;
  *d = tBTAPP_HH_DEV{};
  if (btapp_hh_cb.connected_dev_num > 0) --btapp_hh_cb.connected_dev_num;
}

void not_opened(const BD_ADDR a) {
  fprintf(stderr, "BTAPP_HH: Oops: Device [%02X:%02X:%02X:%02X:%02X:%02X] not opened.\n", a[0], a[1], a[2], a[3],
          a[4], a[5]);
  send_status_evt(KVLIF_HH_CLOSE_EVT, a, kStatusNotOpen);
}

// The report of a set-report or send-data request: hexadecimal text,
// NUL-terminated, no further than the frame. Null when none came out.
BT_HDR* report_buffer(tBTAPP_HH_DEV* d, kvl::ByteReader& r) {
  if (d->p_rpt) {
    GKI_freebuf(d->p_rpt);
    d->p_rpt = nullptr;
  }
  std::span<const uint8_t> rest = r.take(r.remaining());
  size_t n = 0;
  while (n < rest.size() && rest[n]) ++n;
  if (n == 0) return nullptr;
  std::string text(reinterpret_cast<const char*>(rest.data()), n);
  size_t bytes = (text.size() + 1) / 2;
  if (bytes > kMaxReport) {
    fprintf(stderr, "BTAPP_HH: report of %zu bytes refused (at most %zu)\n", bytes, kMaxReport);
    return nullptr;
  }
  auto* b = static_cast<BT_HDR*>(GKI_getbuf(UINT16(sizeof(BT_HDR) + bytes + 24)));
  if (!b) return nullptr;
  b->offset = 16;
  b->event = 0;
  b->layer_specific = 0;
  UINT8* out = reinterpret_cast<UINT8*>(b + 1) + b->offset;
  UINT16 got = scru_ascii_2_hex(text.c_str(), int(bytes), out);
  printf("BTAPP_HH: Hex bytes filled, hex value: %d, %d\n", int(got), got ? out[0] : 0);
  if (got == 0) {
    GKI_freebuf(b);
    return nullptr;
  }
  b->len = got;
  d->p_rpt = b;
  return b;
}

// Layout lengths of the client's requests.
uint16_t request_len(uint16_t id) {
  switch (id) {
    case KVLIF_HH_OPEN: return 10;
    case KVLIF_HH_CLOSE:
    case KVLIF_HH_VUP:
    case KVLIF_HH_GET_PROTO: return 6;
    case KVLIF_HH_HID_INFO: return 12;
    case KVLIF_HH_SET_PROTO: return 7;
    case KVLIF_HH_GET_RPT: return 10;
    case KVLIF_HH_SET_RPT:
    case KVLIF_HH_SEND_DATA: return 10;
    default: return 0;
  }
}

}  // namespace

tBTAPP_HH_DEV* btapp_hh_find_unused_dev_entry() {
  for (tBTAPP_HH_DEV& d : btapp_hh_cb.devs)
    if (!d.in_use) return &d;
  return nullptr;
}

tBTAPP_HH_DEV* btapp_hh_find_dev_by_handle(UINT8 handle) {
  for (tBTAPP_HH_DEV& d : btapp_hh_cb.devs)
    if (d.in_use && d.handle == handle) return &d;
  return nullptr;
}

tBTAPP_HH_DEV* btapp_hh_find_dev_by_bda(const BD_ADDR bda) {
  for (tBTAPP_HH_DEV& d : btapp_hh_cb.devs)
    if (d.in_use && memcmp(d.bda, bda, BD_ADDR_LEN) == 0) return &d;
  return nullptr;
}

void btapp_hh_remove_device(const BD_ADDR a) {
  Lock l(btapp_hh_mutex);
  printf("BTAPP_HH: %s: bda = %02x:%02x:%02x:%02x:%02x:%02x\n", "btapp_hh_remove_device", a[0], a[1], a[2], a[3], a[4],
         a[5]);
  for (tBTAPP_HH_ADDED& e : btapp_hh_cb.added) {
    if (!e.in_use) break;
    if (memcmp(e.bda, a, BD_ADDR_LEN) != 0) continue;
    BTA_HhRemoveDev(e.handle);
    e = tBTAPP_HH_ADDED{};
    // Keep the in-use entries together: later ones move up.
    tBTAPP_HH_ADDED* end = btapp_hh_cb.added + BTAPP_HH_MAX_ADDED;
    for (tBTAPP_HH_ADDED* p = &e; p + 1 < end && (p + 1)->in_use; ++p) std::swap(*p, *(p + 1));
    return;
  }
}

void btapp_hh_init() {
  stack_call_record("btapp_hh_init");
  printf("BTAPP_HH: %s\n", "btapp_hh_init");
  {
    Lock l(btapp_hh_mutex);
    for (tBTAPP_HH_DEV& d : btapp_hh_cb.devs)
      if (d.p_rpt) GKI_freebuf(d.p_rpt);
    btapp_hh_cb = tBTAPP_HH_CB{};
  }
  KVL_IF_ServerInit();
  int h = -1;
  int r = KVL_IF_RegisterSubSystem(&h, SUB_HH, nullptr, btapp_hh_on_rx_ctrl);
  {
    Lock l(btapp_hh_mutex);
    btapp_hh_cb.kvl_if_handle = h;
  }
  printf("BTAPP_HH: %s: KVL_IF_RegisterSubSystem result = %d, kvl_if_handle = %d\n", "btapp_hh_init", r, h);
  fflush(stdout);
}

void btapp_hh_disable() { stack_call_record("btapp_hh_disable"); }

void btapp_hh_on_rx_ctrl(int handle, uint16_t id, const uint8_t* p, uint16_t len) {
  if (len < request_len(id)) {
    fprintf(stderr, "BTAPP_HH: %s: %s dropped: %d bytes, %d needed\n", "btapp_hh_on_rx_ctrl", dump_msg_id(id), len,
            request_len(id));
    return;
  }
  Lock l(btapp_hh_mutex);
  if (handle != btapp_hh_cb.kvl_if_handle) {
    fprintf(stderr, "BTAPP_HH: %s: kvl_if_handle changed, old = %d, new = %d\n", "btapp_hh_on_rx_ctrl",
            btapp_hh_cb.kvl_if_handle, handle);
    btapp_hh_cb.kvl_if_handle = handle;
  }
  kvl::ByteReader r(p, len);
  BD_ADDR a = {};
  if (request_len(id) >= 6) r.bytes(a, BD_ADDR_LEN);
  printf("BTAPP_HH: %s: handle %d, bda = %02x:%02x:%02x:%02x:%02x:%02x\n", dump_msg_id(id), handle, a[0], a[1], a[2],
         a[3], a[4], a[5]);
  tBTAPP_HH_DEV* d = request_len(id) >= 6 ? btapp_hh_find_dev_by_bda(a) : nullptr;
  switch (id) {
    case KVLIF_HH_ENABLE: BTA_HhEnable(0, btapp_hh_cback); break;
    case KVLIF_HH_DISABLE: BTA_HhDisable(); break;
    case KVLIF_HH_OPEN: {
      UINT32 cod = r.u32le();
      if (btapp_hh_cb.connected_dev_num >= BTAPP_HH_MAX_DEV) {
        fprintf(stderr, "BTAPP_HH: Oops: Exceeded the maximum supported HID device number...\n");
        send_status_evt(KVLIF_HH_OPEN_EVT, a, kStatusNoEntry);
        break;
      }
      // A pointing device opens without security.
      BTA_HhOpen(a, BTA_HH_PROTO_RPT_MODE, (cod & 0x1FFF) == 0x0580 ? 0 : 0x37);
      break;
    }
    case KVLIF_HH_CLOSE:
      if (d)
        BTA_HhClose(d->handle);
      else
        not_opened(a);
      break;
    case KVLIF_HH_VUP:
      if (d)
        BTA_HhSendCtrl(d->handle, BTA_HH_CTRL_VIRTUAL_CABLE_UNPLUG);
      else
        not_opened(a);
      break;
    case KVLIF_HH_HID_INFO: {
      UINT16 attr = r.u16le();
      UINT8 sub = r.u8(), app = r.u8();
      UINT16 n = r.u16le();
      // The descriptor as far as the frame holds it.
      if (n > r.remaining()) n = UINT16(r.remaining());
      auto* copy = static_cast<UINT8*>(GKI_getbuf(n ? n : 1));
      if (!copy) {
        fprintf(stderr, "BTAPP_HH: KVLIF_HH_HID_INFO: Failed to allocate DSCP for CB\n");
        break;
      }
      r.bytes(copy, n);
      BTA_HhAddDev(a, attr, sub, app, tBTA_HH_DEV_DSCP_INFO{n, copy});
      GKI_freebuf(copy);
      break;
    }
    case KVLIF_HH_GET_PROTO:
      if (d) BTA_HhGetProtoMode(d->handle);
      break;
    case KVLIF_HH_SET_PROTO: {
      UINT8 mode = r.u8();
      if (d && mode <= 1) BTA_HhSetProtoMode(d->handle, mode);
      break;
    }
    case KVLIF_HH_GET_RPT: {
      UINT8 type = r.u8(), rid = r.u8();
      UINT16 size = r.u16le();
      if (d && type >= 1 && type <= 3) BTA_HhGetReport(d->handle, type, rid, size);
      break;
    }
    case KVLIF_HH_SET_RPT: {
      UINT8 type = r.u8();
      r.skip(3);
      if (!d || type < 1 || type > 3) break;
      if (BT_HDR* b = report_buffer(d, r)) BTA_HhSetReport(d->handle, type, b);
      break;
    }
    case KVLIF_HH_SEND_DATA: {
      r.u8();
      r.skip(3);
      if (!d) break;
      if (BT_HDR* b = report_buffer(d, r)) {
        printf("BTAPP_HH: %s: Data = %02x.., Length = %d, Offset = %d\n", "KVLIF_HH_SEND_DATA",
               reinterpret_cast<UINT8*>(b + 1)[b->offset], b->len, b->offset);
        BTA_HhSendData(d->handle, b);
      }
      break;
    }
    default: fprintf(stderr, "BTAPP_HH: %s: Unknown command %d\n", "btapp_hh_on_rx_ctrl", id); break;
  }
  fflush(stdout);
}

void btapp_hh_cback(tBTA_HH_EVT event, tBTA_HH* p) {
  Lock l(btapp_hh_mutex);
  switch (event) {
    case BTA_HH_ENABLE_EVT:
    case BTA_HH_DISABLE_EVT:
      printf("BTAPP_HH: %s: status = %d\n", event == BTA_HH_ENABLE_EVT ? "BTA_HH_ENABLE_EVT" : "BTA_HH_DISABLE_EVT",
             p->status);
      send_status_evt(event == BTA_HH_ENABLE_EVT ? KVLIF_HH_ENABLE_EVT : KVLIF_HH_DISABLE_EVT, nullptr, p->status);
      break;
    case BTA_HH_OPEN_EVT: {
      const tBTA_HH_CONN& c = p->conn;
      printf("BTAPP_HH: BTA_HH_OPEN_EVT: status = %d, handle = %d, bda = %02x:%02x:%02x:%02x:%02x:%02x\n", c.status,
             c.handle, c.bda[0], c.bda[1], c.bda[2], c.bda[3], c.bda[4], c.bda[5]);
      UINT16 status = c.status;
      if (status == BTA_HH_OK) {
        tBTAPP_HH_DEV* d = btapp_hh_find_dev_by_handle(c.handle);
        if (!d) {
          fprintf(stderr, "BTAPP_HH: Oops: Can not find device with handle %d\n", c.handle);
          BTA_HhClose(c.handle);
          status = kStatusNoEntry;
        } else {
          memcpy(d->bda, c.bda, BD_ADDR_LEN);
          if (d->fd >= 0) {
            BTA_HhSetIdle(c.handle, 0);
          } else {
            status = kStatusNoKernelDev;
          }
        }
      }
      send_status_evt(KVLIF_HH_OPEN_EVT, c.bda, status);
      break;
    }
    case BTA_HH_CLOSE_EVT:
    case BTA_HH_VC_UNPLUG_EVT: {
      const tBTA_HH_CBDATA& s = p->dev_status;
      bool close = event == BTA_HH_CLOSE_EVT;
      if (close)
        printf("BTAPP_HH: BTA_HH_CLOSE_EVT: status = %d, handle = %d\n", s.status, s.handle);
      else
        printf("BTAPP_HH: BTA_HH_VC_UNPLUG_EVT:\n");
      tBTAPP_HH_DEV* d = btapp_hh_find_dev_by_handle(s.handle);
      if (!d) {
        fprintf(stderr, "BTAPP_HH: Oops: Can not find device with handle %d\n", s.handle);
        break;
      }
      BD_ADDR a;
      memcpy(a, d->bda, BD_ADDR_LEN);
      if (d->fd >= 0) kvl_uinput_close(d->fd);
      free_dev(d);
      if (btapp_hh_cb.connected_dev_num == 0)
        printf("BTAPP_HH: %s: connected_dev_num = 0\n", close ? "BTA_HH_CLOSE_EVT" : "BTA_HH_VC_UNPLUG_EVT");
      send_status_evt(close ? KVLIF_HH_CLOSE_EVT : KVLIF_HH_VUP_EVT, a, s.status);
      break;
    }
    case BTA_HH_GET_RPT_EVT:
      printf("BTAPP_HH: BTA_HH_GET_RPT_EVT: status = %d, handle = %d\n", p->hs_data.status, p->hs_data.handle);
      break;
    case BTA_HH_SET_RPT_EVT: {
      printf("BTAPP_HH: BTA_HH_SET_RPT_EVT: status = %d, handle = %d\n", p->dev_status.status, p->dev_status.handle);
      tBTAPP_HH_DEV* d = btapp_hh_find_dev_by_handle(p->dev_status.handle);
      if (d && d->p_rpt) {
        GKI_freebuf(d->p_rpt);
        d->p_rpt = nullptr;
      }
      break;
    }
    case BTA_HH_GET_PROTO_EVT: {
      UINT8 m = p->hs_data.rsp_data.proto_mode;
      printf("BTAPP_HH: BTA_HH_GET_PROTO_EVT: status = %d, handle = %d, proto = [%d], %s\n", p->hs_data.status,
             p->hs_data.handle, m, m == 0 ? "Report Mode" : m == 1 ? "Boot Mode" : "Unsupported");
      break;
    }
    case BTA_HH_SET_PROTO_EVT:
      printf("BTAPP_HH: BTA_HH_SET_PROTO_EVT: status = %d, handle = %d\n", p->dev_status.status, p->dev_status.handle);
      break;
    case BTA_HH_GET_IDLE_EVT:
      printf("BTAPP_HH: BTA_HH_GET_IDLE_EVT: handle = %d, status =%d, rate = %d\n", p->hs_data.handle,
             p->hs_data.status, p->hs_data.rsp_data.idle_rate);
      break;
    case BTA_HH_SET_IDLE_EVT:
      printf("BTAPP_HH: BTA_HH_SET_IDLE_EVT: status =%d, handle = %d\n", p->dev_status.status, p->dev_status.handle);
      btapp_hh_cb.p_curr_dev = btapp_hh_find_dev_by_handle(p->dev_status.handle);
      BTA_HhGetDscpInfo(p->dev_status.handle);
      break;
    case BTA_HH_GET_DSCP_EVT: {
      const tBTA_HH_DEV_DSCP_INFO& i = p->dscp_info;
      printf("BTAPP_HH: BTA_HH_GET_DSCP_EVT: len = %d\n", i.dl_len);
      tBTAPP_HH_DEV* d = btapp_hh_cb.p_curr_dev;
      if (!d) {
        fprintf(stderr, "BTAPP_HH: BTA_HH_GET_DSCP_EVT: No HID device is currently connected\n");
        break;
      }
      bta_hh_co_send_dscp(d, i.dl_len, i.dsc_list);
      if (d->fd < 0) {
        send_hid_info(d, 0, nullptr);
      } else {
        BTA_HhAddDev(d->bda, d->attr_mask, d->sub_class, d->app_id, i);
        send_hid_info(d, i.dl_len, i.dsc_list);
      }
      break;
    }
    case BTA_HH_ADD_DEV_EVT:
    case BTA_HH_RMV_DEV_EVT: {
      const tBTA_HH_DEV_INFO& i = p->dev_info;
      printf("BTAPP_HH: %s: status = %d, handle = %d, bda = %02x:%02x:%02x:%02x:%02x:%02x\n",
             event == BTA_HH_ADD_DEV_EVT ? "BTA_HH_ADD_DEV_EVT" : "BTA_HH_RMV_DEV_EVT", i.status, i.handle,
             i.bda[0], i.bda[1], i.bda[2], i.bda[3], i.bda[4], i.bda[5]);
      if (event != BTA_HH_ADD_DEV_EVT || i.status != BTA_HH_OK) break;
      for (tBTAPP_HH_ADDED& e : btapp_hh_cb.added) {
        // The same device added again keeps its one entry.
        if (e.in_use && memcmp(e.bda, i.bda, BD_ADDR_LEN) == 0) {
          e.handle = i.handle;
          break;
        }
        if (!e.in_use) {
          e.in_use = 1;
          e.handle = i.handle;
          memcpy(e.bda, i.bda, BD_ADDR_LEN);
          break;
        }
      }
      break;
    }
    case 14: printf("BTAPP_HH: BTA_HH API_ERR\n"); break;
    default: fprintf(stderr, "BTAPP_HH: %s: Unknown event\n", "btapp_hh_cback"); break;
  }
  fflush(stdout);
}

// Given to the kernel device once the descriptor is known (it belongs
// with the call-outs but is called by the glue alone).
void bta_hh_co_send_dscp(tBTAPP_HH_DEV* d, UINT16 len, const UINT8* p_dscp) {
  Lock l(btapp_hh_mutex);
  if (len > BTAPP_HH_MAX_DSCP) {
    fprintf(stderr, "BTA-CO_HH: %s: Oops, HID report descriptor is too large. len = %d\n", "bta_hh_co_send_dscp",
            len);
    return;
  }
  if (d->fd < 0) {
    fprintf(stderr, "BTA-CO_HH: %s: Oops, fd = %d, len = %d\n", "bta_hh_co_send_dscp", d->fd, len);
    return;
  }
  printf("BTA-CO_HH: %s: fd = %d, len = %d\n", "bta_hh_co_send_dscp", d->fd, len);
  int result = kvl_bthid_set_dscp(d->fd, p_dscp, len);
  printf("BTA-CO_HH: %s: fd = %d, len = %d, result = %d\n", "bta_hh_co_send_dscp", d->fd, len, result);
  if (result != 0) {
    fprintf(stderr, "BTA-CO_HH: %s: Oops, failed to send DSCP, result = %d\n", "bta_hh_co_send_dscp", result);
    kvl_uinput_close(d->fd);
    d->fd = -1;
  }
  fflush(stdout);
}

// The HID host module's call-outs: one /dev/bthid descriptor per
// connected device, its report descriptor handed over once, every input
// report written as it came.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "adaptation/btapp/btapp_hh.h"
#include "bta/hh/bta_hh_co.h"
#include "platform/android/uinput_standin.h"

extern std::recursive_mutex btapp_hh_mutex;

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
const char* const kBthid[] = {"/dev/bthid"};
}  // namespace

void bta_hh_co_open(UINT8 dev_handle, UINT8 sub_class, UINT16 attr_mask, UINT8 app_id) {
  Lock l(btapp_hh_mutex);
  printf("BTA-CO_HH: %s: dev_handle = %d, subclass = 0x%02X, attr_mask = 0x%04X, app_id=%d\n", "bta_hh_co_open",
         dev_handle, sub_class, attr_mask, app_id);
  tBTAPP_HH_DEV* d = btapp_hh_find_unused_dev_entry();
  if (!d) {
    fprintf(stderr, "BTA-CO_HH: %s: Oops, too many HID devices are connected\n", "bta_hh_co_open");
    return;
  }
  d->in_use = 1;
  d->handle = dev_handle;
  d->sub_class = sub_class;
  d->app_id = app_id;
  d->attr_mask = attr_mask;
  ++btapp_hh_cb.connected_dev_num;
  d->fd = kvl_uinput_open(kBthid, 1);
  printf("BTA-CO_HH: %s: bthid fd = %d\n", "bta_hh_co_open", d->fd);
  fflush(stdout);
}

void bta_hh_co_close(UINT8 dev_handle, UINT8 app_id) {
  Lock l(btapp_hh_mutex);
  printf("BTA-CO_HH: %s: dev_handle = %d, app_id = %d\n", "bta_hh_co_close", dev_handle, app_id);
  tBTAPP_HH_DEV* d = btapp_hh_find_dev_by_handle(dev_handle);
  if (!d) {
    fprintf(stderr, "BTA-CO_HH: %s: Oops, unknown HID device handle %d\n", "bta_hh_co_close", dev_handle);
    return;
  }
  printf("BTA-CO_HH: %s: bthid fd = %d\n", "bta_hh_co_close", d->fd);
  if (d->fd >= 0) {
    kvl_uinput_close(d->fd);
    d->fd = -1;
  }
  fflush(stdout);
}

void bta_hh_co_data(UINT8 dev_handle, const UINT8* p_rpt, UINT16 len, UINT8, UINT8, UINT8, UINT8) {
  Lock l(btapp_hh_mutex);
  tBTAPP_HH_DEV* d = btapp_hh_find_dev_by_handle(dev_handle);
  if (!d) {
    fprintf(stderr, "BTA-CO_HH: %s: Oops, unknown HID device handle %d\n", "bta_hh_co_data", dev_handle);
    return;
  }
  if (d->fd < 0) {
    fprintf(stderr, "BTA-CO_HH: %s: Oops, fd = %d, len = %d\n", "bta_hh_co_data", d->fd, len);
    return;
  }
  if (write(d->fd, p_rpt, len) != ssize_t(len))
    fprintf(stderr, "BTA-CO_HH: %s: Oops, short write, len = %d\n", "bta_hh_co_data", len);
}

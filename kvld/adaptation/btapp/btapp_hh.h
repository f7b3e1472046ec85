// The HID host glue: the framework's input-device service on sub-system
// HH (enable, open, close, descriptors, reports) and the kernel's HID
// report device /dev/bthid, one descriptor per connected device.
#pragma once

#include "platform/gki/gki.h"
#include "bta/hh/bta_hh_api.h"

#define BTAPP_HH_MAX_DEV 4
#define BTAPP_HH_MAX_ADDED 16
#define BTAPP_HH_MAX_DSCP 1020

struct tBTAPP_HH_DEV {
  UINT8 in_use = 0;
  UINT8 handle = 0;
  BD_ADDR bda = {};
  UINT16 attr_mask = 0;
  UINT8 sub_class = 0;
  UINT8 app_id = 0;
  int fd = -1;
  BT_HDR* p_rpt = nullptr;
};

struct tBTAPP_HH_ADDED {
  UINT8 in_use = 0;
  UINT8 handle = 0;
  BD_ADDR bda = {};
};

struct tBTAPP_HH_CB {
  int kvl_if_handle = -1;
  tBTAPP_HH_DEV devs[BTAPP_HH_MAX_DEV];
  int connected_dev_num = 0;
  tBTAPP_HH_ADDED added[BTAPP_HH_MAX_ADDED];
  tBTAPP_HH_DEV* p_curr_dev = nullptr;
};
extern tBTAPP_HH_CB btapp_hh_cb;

void btapp_hh_init();
void btapp_hh_disable();
void btapp_hh_on_rx_ctrl(int handle, uint16_t msg_id, const uint8_t* p, uint16_t len);
void btapp_hh_cback(tBTA_HH_EVT event, tBTA_HH* p_data);
tBTAPP_HH_DEV* btapp_hh_find_unused_dev_entry();
tBTAPP_HH_DEV* btapp_hh_find_dev_by_handle(UINT8 handle);
tBTAPP_HH_DEV* btapp_hh_find_dev_by_bda(const BD_ADDR bda);
void btapp_hh_remove_device(const BD_ADDR bda);
void bta_hh_co_send_dscp(tBTAPP_HH_DEV* p_dev, UINT16 len, const UINT8* p_dscp);

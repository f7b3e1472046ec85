// The dial-up and serial-port glue: three dial-up servers with a modem
// emulator that starts the dial-up launcher (pppd on a client-interface
// data channel) when the dialler starts PPP, and serial-port connections
// for the framework's SPP client. Also the data gateway's call-outs and
// the serial-port redirection to the kernel's BtPort devices.
#pragma once

#include <atomic>
#include <mutex>

#include "bta/dg/bta_dg_api.h"
#include "platform/gki/gki.h"

#define BTAPP_DG_NUM_APPS 8
#define BTAPP_DG_SPP_REDIR_ID 4
#define BTAPP_DUN_FIRST_ID 5
#define BTAPP_DUN_NUM_PORTS 3
#define BTAPP_DG_QUEUE_LIMIT 9
#define BTAPP_DG_RX_OFFSET 20
#define BTAPP_DG_RX_ROOM 4084

// Fields that the stack task and the client-interface server thread
// both touch are atomics (each still has one writer).
struct tBTUI_DG_APP_CB {
  tGKI_BUF_QUEUE queue;  // toward RFCOMM
  std::atomic<UINT16> port_handle{0};
  UINT16 server_handle = 0;
  std::atomic<UINT16> mtu{0};
  std::atomic<int> data_handle{-1};  // SPP data channel, -1 none
  std::atomic<UINT8> service{0};     // 1 SPP, 2 DUN
  BT_HDR* p_rx_buf = nullptr;        // the receive buffer registered for the data channel (server thread)
  std::atomic<UINT16> conn_handle{0};  // the gateway's handle of the open connection, 0 none
  bool held = false;  // the peer's flow is off while the data channel drains (under the glue's hold lock)
};
extern tBTUI_DG_APP_CB btui_dg_cb[BTAPP_DG_NUM_APPS];

struct tDUN_PORT_CB {
  UINT16 server_handle = 0;
  std::atomic<int> port{-1};
  std::atomic<int> data_handle{-1};
  int buf_cnt = 0;  // under gkibuf_mutex
  std::atomic<int> pid{-1};
  std::atomic<int> data_port{-1};
  std::atomic<int> mtu{0};
  BT_HDR* p_rx_buf = nullptr;  // server thread
};
extern tDUN_PORT_CB dport_cb[BTAPP_DUN_NUM_PORTS];
extern int dun_buf_total_cnt;
extern int dun_nbr_open_ports;
extern std::mutex gkibuf_mutex;
extern int btapp_dun_ctrl;
extern int btapp_spp_ctrl;

void btapp_dg_init();
void btapp_dg_disable();
void bta_dg_cback(tBTA_DG_EVT event, tBTA_DG* p_data);
void kvlif_dg_spp_on_rx_ctrl(int handle, uint16_t msg_id, const uint8_t* p, uint16_t len);
void kvlif_dg_spp_on_rx_data(int data_handle, const uint8_t* p, int len);
void kvlif_dun_ctrl_cb(int handle, uint16_t msg_id, const uint8_t* p, uint16_t len);
void kvlif_dun_ppp_data_cb(int data_handle, const uint8_t* p, int len);

// Whether the glue takes the peer's next bytes for app_id now (stack
// task): not while its data channel drains, nor, on a serial port, while
// it has no data channel; the bytes wait in RFCOMM then, the peer held
// back by its flow control.
bool btapp_dg_takes_peer_data(UINT8 app_id);
void btapp_dg_spp_tx_data(UINT8 app_id, BT_HDR* p_buf);
void btapp_dg_dun_rx_data(UINT8 app_id, BT_HDR* p_buf);
void btapp_dg_spp_tx_dequeued(UINT8 app_id, BT_HDR* p_buf, int queued);
void btapp_dg_dun_tx_dequeued(UINT8 app_id, BT_HDR* p_buf);

// The modem emulator: 1 when the dialler starts PPP.
int fake_modem(int port, const UINT8* p, int n);
void start_pppd(int port);
void stop_pppd(int port);
void dun_init_port(int port);
// The launcher's path: property "service.zntv.bt.dun_helper" (default
// "/system/bin/zntv_bt_helper") under the device root.
const char* btapp_dun_helper_path();
// Waits until no stopped launcher is still being reaped (tests).
bool btapp_dun_wait_reaped(int timeout_ms);

const char* bd2str(const BD_ADDR bd_addr);

// ---- serial-port redirection ----
#define BTPORT_TYPE_SPP 1
#define BTPORT_TYPE_DUN 2
int BTPORT_Init();
int BTPORT_IsEnabled();
int BTPORT_StartRedirection(int control_handle, int type, int app_id, UINT16 dg_handle);
int BTPORT_StopRedirection(int type, int data_handle);
UINT16 get_dg_handle(int fd);
int get_dg_app_id(int fd);
int get_btport_fd_by_app_id(int app_id);
// The device's control requests (request, record) go through this; the
// kernel's ioctl unless a test puts a stand-in driver here (nullptr: the
// kernel's again).
typedef int(tBTPORT_DEVICE_CONTROL)(int fd, unsigned long request, void* record);
void BTPORT_SetDeviceControl(tBTPORT_DEVICE_CONTROL* p_control);
// Installs the glue's data-gateway call-outs.
void bta_dg_co_install();

// The client interface server: one thread owns every client socket,
// accepts clients on the control listener, runs the registration
// handshake, reads control frames and data, and calls the callbacks the
// glue registered for its sub-system. Any thread may send; a send never
// waits for a client, on its control connection or a data channel (what
// a socket cannot take is queued for the server thread to write).
#pragma once

#include <sys/select.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "adaptation/kvl-if/server/kvl_if_msg.h"

// Control callback: (handle, message id, payload, payload length). The
// length is what the frame carried behind its 6-byte header.
typedef void (*tKVL_IF_CTRL_CBACK)(int handle, uint16_t msg_id, const uint8_t* p, uint16_t len);
// Data callback: (data handle, bytes, length).
typedef void (*tKVL_IF_DATA_CBACK)(int data_handle, const uint8_t* p, int len);

#define KVL_IF_MAX_CLIENTS 10
#define KVL_IF_FLAG_MULTI 0x01
// Bytes a control connection or data channel may hold unsent behind its
// socket; a peer that lets more pile up is dropped.
#define KVL_IF_TX_QUEUE_MAX (1024 * 1024)

struct tKVL_IF_SUB_CB {
  int ctrl_fd = -1;
  int clients[KVL_IF_MAX_CLIENTS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  uint8_t flags = 0;
  uint8_t reg_id = 0;
  tKVL_IF_DATA_CBACK data_cb = nullptr;
  tKVL_IF_CTRL_CBACK ctrl_cb = nullptr;
};
extern tKVL_IF_SUB_CB sub_cb[SUB_MAX];

int KVL_IF_ServerInit();
int KVL_IF_ServerShutdown();
int KVL_IF_RegisterSubSystem(int* p_handle, int sub, tKVL_IF_DATA_CBACK data_cb, tKVL_IF_CTRL_CBACK ctrl_cb);
int KVL_IF_RegisterSubSystemMultiClnt(int sub, tKVL_IF_DATA_CBACK data_cb, tKVL_IF_CTRL_CBACK ctrl_cb);
int KVL_IF_UnregisterSubSystem(int sub);

int KVL_IF_CtrlSend(int handle, int sub, uint16_t msg_id, const uint8_t* p, uint16_t len);
int KVL_IF_SendMsgNoParams(int handle, int sub, uint16_t msg_id);

int KVL_IF_SetupListener(int handle, int sub, int sub_port);
int KVL_IF_ConnectDatapath(int handle, int* p_data_handle, int sub, int sub_port);
int KVL_IF_DisconnectDatapath(int data_handle);
int KVL_IF_CancelListener(int handle, int sub, int sub_port);
int KVL_IF_SetupRxFlow(int data_handle, int on);
int KVL_IF_SetupRxBuf(int data_handle, uint8_t* buf, uint32_t size);
uint8_t* KVL_IF_GetRxBuf(int data_handle);
int KVL_IF_SendData(int data_handle, const uint8_t* p, int len);
int KVL_IF_WaitForDataChan(int* p_data_handle, int handle, int sub, int sub_port);
int KVL_IF_AttachExtFd(int handle, int fd, int sub, int sub_port);

// Convenience senders of the audio gateway and others.
int KVLIF_AG_ConnectReq(int handle, const uint8_t bd_addr[6], uint16_t value);
int KVLIF_AG_ConnectInd(int handle, const uint8_t bd_addr[6], uint16_t value);
int KVLIF_AG_ConnectRsp(int handle, uint16_t v1, uint16_t v2);
int KVLIF_SCO_ConnectRsp(int handle, uint16_t v1, uint16_t v2);
int KVLIF_ConnectRsp(int handle, int sub, uint16_t v1, uint16_t v2);
int KVLIF_AG_DisconnectRsp(int handle, uint16_t value);
int KVLIF_AG_DisconnectInd(int handle, uint16_t value);

// ---- used by the socket wrapper ----
// Delivers a server-made event to the sub-system's control callback.
void kvl_if_notify_local_event(int ctrl_fd, int sub, uint16_t event, const uint8_t* p, uint16_t len);
void kvl_if_notify_rx_buf_pending(int data_handle);
void kvl_if_data_callback(int sub, int data_handle, const uint8_t* p, int len);
void kvl_ifs_select_wakeup();
// Send queues of connections (control and data alike): opened when a
// connection is up and closed with it. A send is taken whole or refused
// (no connection, a failed peer, or a peer past its bound, which the
// server thread then drops); it never waits for the peer. ext: a device
// node, written with write().
void kvl_ifs_open_tx(int fd, bool ext);
void kvl_ifs_close_tx(int fd);
// Closes a data channel's descriptor with its queue: what the queue still
// holds goes out first (the server thread closes the descriptor then, or
// after a bound of time), as a blocking send would have left it in the
// socket for the peer to read before the end of stream. Off the server
// thread, the descriptor (a data channel's or a listener's) is handed to
// that thread to close, since it may be reading it or accepting on it.
void kvl_ifs_close_data_fd(int fd);
bool kvl_ifs_queue_tx(int fd, const uint8_t* p, size_t n);
// Holding a data channel's source while its client reads slowly: true
// when fd's queue holds more than high bytes; room is then called once,
// on the server thread, when the queue holds at most low bytes again
// (not when the channel closes first: its end is reported as usual).
// false, nothing armed, when the queue is at most high or fd has none.
typedef void (*tKVL_IF_TX_ROOM_CBACK)(int fd);
bool kvl_ifs_tx_hold(int fd, size_t high, size_t low, tKVL_IF_TX_ROOM_CBACK room);
// The marks at which the glue holds a peer's data back (its RFCOMM flow
// off) and lets it flow again: a slow reader holds the peer back far
// below the bound at which its channel is dropped.
#define KVL_IF_TX_HOLD_HIGH (64 * 1024)
#define KVL_IF_TX_HOLD_LOW (16 * 1024)
// The connections past their bound, for the server thread to drop.
void kvl_ifs_tx_overflows(fd_set* set);
// Whether the process on the far end of fd may use sub-system sub: its
// user is on the sub-system's allow-list (property
// "service.zntv.bt.uids.<NAME>", else "service.zntv.bt.kvlif_uids", else
// root and the Bluetooth user).
bool kvl_ifs_peer_allowed(int fd, int sub);
// Whether the process on the far end of a data connection is the client
// that owns the listener (handle: the sub-system id of a single-client
// sub-system or a client's control socket).
bool kvl_ifs_peer_is_owner(int data_fd, int sub, int handle);
// Processes the daemon started itself to connect to data listeners of
// sub (the dial-up launcher): while added they count as the owner.
void kvl_ifs_add_launched_peer(int sub, pid_t pid);
void kvl_ifs_remove_launched_peer(int sub, pid_t pid);

// The attached client's control socket of a single-client sub-system, -1 when none.
int kvl_ifs_ctrl_fd(int sub);

// Server state: 0 stopped, 1 starting, 2 running, 3 shutting down.
uint8_t kvl_ifs_state();

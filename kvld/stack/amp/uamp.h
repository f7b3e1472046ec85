// The driver side of the 802.11 AMP transport: HCI commands and ACL data
// handed to the Wi-Fi driver as set-variable payloads, and its event and
// data frames turned into buffers for the stack task by two receive
// threads.
#pragma once

#include <sys/types.h>

#include "platform/gki/gki.h"

#define UAMP_PORT 1
#define UAMP_CH_HCI_CMD 0
#define UAMP_CH_HCI_ACL 2
#define UAMP_SEND_AREA 2096
#define UAMP_EVT_AREA 256
#define UAMP_EVT_HDR 72
#define UAMP_EVT_TYPE_AMP 53
#define UAMP_SNAP_LEN 8
#define UAMP_EVT_PORT_EVENT 0x1000  // + port: an AMP HCI event
#define UAMP_ACL_PORT_EVENT 0x1100  // + port: AMP ACL data

typedef void(tUAMP_CBACK)(UINT8 port, UINT16 event);

UINT8 UAMP_Init(tUAMP_CBACK* cback);
BOOLEAN UAMP_Open(UINT8 port);
void UAMP_Close(UINT8 port);
// The bytes written (len), or 0 when the channel is unknown, the payload
// does not fit the send area or the driver refused it.
UINT16 UAMP_Write(UINT8 port, const UINT8* p_data, UINT16 len, UINT8 channel);

int zq_ioctl(UINT16 len);
void zq_get_interface_name(char* p_name);
int zq_get_dev_type(const char* ifname, char* p_type);
BOOLEAN zq_is_drv_init_done();

// One frame read from each receive socket, as the threads do; they return
// false when the socket is gone (error or end of file).
bool uamp_handle_event(int fd);
bool uamp_handle_rx_pkt(int fd);

// Contact with the driver lost, and restored (the HCI side's); a probe
// that cannot go on stops the daemon through its normal shutdown.
extern void (*uamp_lost_contact)();
extern void (*uamp_contact_restored)();
extern void (*uamp_fatal)(const char* what, int err);

// Low-power sleep protocol and UART speed change: the record and the
// entry points beyond those the HCI task calls (hcilp_entry.h).
#pragma once

#include <atomic>

#include "stack/hci/hcilp_entry.h"
#include "platform/gki/gki.h"

#define HCILP_PARAM_LEN 14
#define HCI_ZTV_SLEEP_MODE 0xFC27
#define HCI_ZTV_UPDATE_BAUD_RATE 0xFC18
#define HCILP_SLEEP_MODE_PARAM_LEN 10
#define HCIUTIL_BAUD_PARAM_LEN 6

// Parameter block bytes.
#define HCILP_IDX_PORT 0
#define HCILP_IDX_SLEEP_MODE 1
#define HCILP_IDX_IDLE_THRESHOLD 2
#define HCILP_IDX_BT_WAKE_POLARITY 4
#define HCILP_IDX_HOST_WAKE_POLARITY 5

// Sleep states.
#define HCILP_ST_AWAKE 0
#define HCILP_ST_SLEEP_WANTED 1
#define HCILP_ST_IDLE_TIMER 2
#define HCILP_ST_ASLEEP 3

struct tHCILP_CB {
  // Set by the stack task when the controller has taken Sleep Mode, read
  // by the HCI task around every transmission.
  std::atomic<UINT8> enabled;
  UINT8 requested;
  UINT8 tx_done;
  UINT8 sleep_state;
  tGKI_TIMER_ENTRY idle_timer;
  tHCILP_CBACK* p_cback;
  tHCILP_CBACK* p_cback2;  // cleared at init, not used
  UINT8 params[HCILP_PARAM_LEN];
  UINT16 unused_50;
};

struct tHCIUTIL_BAUD_CB {
  UINT8 baud;
  tHCILP_CBACK* p_cback;
};

extern tHCILP_CB hcilp_cb;
extern tHCIUTIL_BAUD_CB hciutil_baud_cb;

void HCILP_Init(UINT8 port);
BOOLEAN HCILP_IsEnabled();
BOOLEAN HCILP_IsSleepState();
// The idle timer's length in ticks of the HCI task's quick list.
UINT32 hcilp_idle_ticks();
// Completions of Sleep Mode and Update UART Baud Rate (stack task).
void hcilp_vs_cback(void* p_vsc_cmpl);
void hciutil_vs_baudrate_cback(void* p_vsc_cmpl);
// True when the UART driver can run the line at this baud code (the
// speed table lists a few speeds a tty cannot take).
BOOLEAN hciutil_uart_takes_baud(UINT8 baud);
// Switches the host UART alone (the controller is told nothing).
#define HCIUTIL_BAUD_115200 7
BOOLEAN hciutil_set_host_baud(UINT8 baud);

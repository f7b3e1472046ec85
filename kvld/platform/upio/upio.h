// Bluetooth power (rfkill) and the wake lines behind a small pin
// interface: group 4 is the only group; line 1 BT_WAKE, 2 host wake,
// 4 power.
#pragma once

#include "platform/gki/bt_types.h"

#define UPIO_GENERAL 4
#define HCILP_BT_WAKE_GPIO 1
#define HCILP_HOST_WAKE_GPIO 2
#define HCILP_BT_POWER_GPIO 4

#define UPIO_ON 1
#define UPIO_OFF 0

void UPIO_Init(void* p_cfg);
void UPIO_Set(UINT8 type, UINT8 pio, UINT8 state);
UINT8 UPIO_Read(UINT8 type, UINT8 pio);
void UPIO_Config(UINT8 type, UINT8 pio);

// Whether BT_WAKE goes through the second rfkill state file (1) or the
// UART driver (0); chosen by UPIO_Init.
extern int lpm_through_rfkill;
// Forgets the found rfkill switch and the emulator state (tests).
void upio_reset();

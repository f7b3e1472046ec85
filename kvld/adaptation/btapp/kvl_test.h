// Test mode for a factory or certification tool on sub-system SUB_TEST:
// test-mode idle, device under test, the TX carrier, TX and RX tests, the
// test state, two stack commands, btsnoop capture control and the FM
// noise floor. Requests come in on the server thread and travel to the
// application task as mail 0x800; controller answers come back as mail
// 0x801 (kvl_test_hcicmds.cc).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/gki/gki.h"

// Test-mode states and the mode codes the test client uses for them.
#define KVL_TST_STATE_OFF 0
#define KVL_TST_STATE_IDLE 1
#define KVL_TST_STATE_DUT 2
#define KVL_TST_STATE_CARRIER 3
#define KVL_TST_STATE_TX 4
#define KVL_TST_STATE_RX 5
#define KVL_TST_NUM_STATES 6

// Results of the state operations.
#define KVL_TST_DONE 0
#define KVL_TST_STARTED 1
#define KVL_TST_ALREADY 3
#define KVL_TST_REFUSED 4
#define KVL_TST_FAILED 5

// Channels: the top byte of a command word.
#define KVL_STACK_HCI_CMD 0x01
#define KVL_RAW_HCI_EVT 0x02
#define KVL_SNOOP_CMD 0x03
#define KVL_NFL_CMD 0x04

// Mail events and the layer-specific words of mail 0x801.
#define KVL_TST_MAIL_REQ 0x0800
#define KVL_TST_MAIL_HCI 0x0801
#define QSE_TST_VSC_CMPL 0
#define QSE_TST_DEV_STATUS 1
#define QSE_TST_RX_TEST_EVT 2
// The reset that ends a test state gave no sign of life in time.
#define QSE_TST_RESET_TOUT 3

// A TX/RX test request: 23 bytes, the mode code (u32) then the fields by
// request offset.
#define KVL_TST_TXRX_REQ_LEN 23
#define KVL_TST_TXRX_MAIL_LEN 24
#define KVL_TST_CMD_DATA_MAX 1138
#define KVL_TST_RAW_EVT_MAX 1145

// The completion stored for the end of a reset: (new state, status) and the
// control block.
struct tKVL_TEST_MODE_CB;
typedef void (*tKVL_TST_CBACK)(const uint8_t status_rec[2], tKVL_TEST_MODE_CB* p_cb);

struct tKVL_TEST_MODE_CB {
  int32_t handle = -1;
  uint8_t state = KVL_TST_STATE_OFF;
  tKVL_TST_CBACK pending_cb = nullptr;
  uint8_t appl_disabled = 0;
};
extern tKVL_TEST_MODE_CB kvl_test_mode_cb;
extern uint8_t kvl_isCmdFromTst;
// 1 while the client has test mode enabled.
extern uint8_t btapp_dm_testmode_cb;

extern const uint8_t kvl_state_to_mode_map[KVL_TST_NUM_STATES];
extern const uint8_t kvl_mode_to_state_map[KVL_TST_NUM_STATES];

// A TX/RX test request as the request carried it (offsets 0 to 22).
using tKVL_TST_TXRX_REQ = std::array<uint8_t, KVL_TST_TXRX_REQ_LEN>;

int KVL_TestmodeInit(int mode);
void kvl_testmode_rx_ctrl(int handle, uint16_t msg_id, const uint8_t* p, uint16_t len);
UINT8 KVL_TstHandleTestModeEvent(BT_HDR* p_msg, void* p_test_mode);
uint8_t KVL_GetTestmodeState();
uint8_t KVL_SetTestmodeState(uint8_t new_state, tKVL_TST_CBACK p_cb);
uint8_t KVL_EnableDisableTestMode(uint8_t mode_state);
int KVL_TstFmCmdRsp(uint32_t fm_handle, uint32_t value);
int KVL_SendKvldCmd(uint16_t msg_id, int ret_channel, const uint8_t* p, uint16_t len);

// ---- the controller side (kvl_test_hcicmds.cc) ----
// Parameter bytes of the three test commands built from a request.
size_t qse_tx_test_params(const tKVL_TST_TXRX_REQ& req, std::span<uint8_t> out);
size_t qse_rx_test_params(const tKVL_TST_TXRX_REQ& req, std::span<uint8_t> out);
size_t qse_carrier_params(const tKVL_TST_TXRX_REQ& req, std::span<uint8_t> out);
uint8_t QSE_TxTest(const tKVL_TST_TXRX_REQ& req, tKVL_TEST_MODE_CB* p_cb, bool no_cmpl);
uint8_t QSE_RxTest(const tKVL_TST_TXRX_REQ& req, tKVL_TEST_MODE_CB* p_cb, bool no_cmpl);
uint8_t QSE_SetTxCarrierFrequency(const tKVL_TST_TXRX_REQ& req, tKVL_TEST_MODE_CB* p_cb, bool no_cmpl);
void QSE_ResetAfterPOR(uint8_t no_evt);
// The next reset also removes the RX-test vendor-event callback.
void qse_rx_test_cback_remove();
int KVL_SnoopCmd(const uint8_t* data, uint16_t len);
int KVL_StackHciCmd(uint32_t cmd, const uint8_t* data, uint16_t len);
int KVL_SendApiRawHCIEvent(uint8_t event, uint16_t len, const uint8_t* p);
UINT8 QSE_TstHandleHciCbackEvent(BT_HDR* p_msg);
// Answers every reply held for the end of a reset: as done when the
// controller came up, as failed when the reset timed out (kvl_test.cc).
void kvl_tst_reset_finished(bool up);
// Sends one control frame to the test client; 0 sent.
int kvl_tst_send(uint16_t msg_id, std::span<const uint8_t> payload);

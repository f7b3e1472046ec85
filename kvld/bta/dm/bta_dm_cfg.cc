// The device manager's compiled-in configuration and service tables.
#include "bta/dm/bta_dm_int.h"

const UINT16 bta_service_id_to_uuid_lkup_tbl[BTA_MAX_SERVICE_ID] = {
    0x1200, 0x1101, 0x1103, 0x1111, 0x1102, 0x1108, 0x111E, 0x1105, 0x1106, 0x1109,
    0x1110, 0x1104, 0x1118, 0x111B, 0x1115, 0x1116, 0x1117, 0x112D, 0x110B, 0x110E,
    0x1124, 0x1304, 0x112F, 0x1112, 0x111F, 0x1132, 0x1400, 0x112E};

const UINT8 bta_service_id_to_btm_srv_id_lkup_tbl[BTA_MAX_SERVICE_ID - 1] = {
    0, 1, 3, 11, 2, 12, 29, 6, 7, 9, 10, 4, 22, 35, 25, 27, 26, 40, 37, 39, 32, 37, 41, 8, 28, 44, 48};

namespace {
const tBTA_DM_CFG bta_dm_cfg = {{0x40, 0x02, 0x0C}, 0x000F, 0x2000, 0x1F40, TRUE};

const tBTA_DM_RM bta_dm_rm_cfg[] = {
    {0, 3, 1},           // header: rows, policy (master only when a peer asks)
    {14, 1, BTA_DM_ROLE_MASTER_ONLY},
    {14, 2, BTA_DM_ROLE_MASTER_ONLY},
    {BTA_ID_AV, 0xFF, BTA_DM_ROLE_MASTER_PREF},
};

// Need-AMP size, threshold on BR/EDR, threshold on AMP; by switch index.
const UINT32 bta_dm_amp_switch_cfg[3 * BTA_DM_AS_IDX_NUM] = {
    100000, 225000, 400000, 950000,   //
    112000, 252000, 448000, 1064000,  //
    40000,  90000,  160000, 380000};

const tBTA_DM_EIR_CONF bta_dm_eir_cfg = {50, {0xFFFFFFFF, 0xFFFFFFFF}, 0, nullptr, 0, nullptr};
}  // namespace

const tBTA_DM_CFG* p_bta_dm_cfg = &bta_dm_cfg;
const tBTA_DM_RM* p_bta_dm_rm_cfg = bta_dm_rm_cfg;
const UINT32* p_bta_dm_amp_switch_cfg = bta_dm_amp_switch_cfg;
const tBTA_DM_EIR_CONF* p_bta_dm_eir_cfg = &bta_dm_eir_cfg;
// 0xFFFF: the identifier kept for tests and internal use, until the maker's own is set.
UINT16 bta_dm_eir_company_id = 0xFFFF;

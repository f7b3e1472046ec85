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

// ---- power management ----
namespace {
const tBTA_DM_PM_CFG bta_dm_pm_cfg[] = {
    {0, 14, 0},  // header: 14 rows
    {5, 0xFF, 0},  {9, 1, 1},     {21, 0xFF, 1}, {4, 0xFF, 2},  {BTA_ID_AV, 0xFF, 4},
    {10, 0xFF, 6}, {8, 0xFF, 7},  {20, 0xFF, 3}, {23, 0xFF, 5}, {25, 0xFF, 2},
    {24, 0xFF, 2}, {6, 0xFF, 6},  {7, 0xFF, 7},  {28, 0xFF, 7},
};

constexpr tBTA_DM_PM_ACTN kNone = {BTA_DM_PM_NO_ACTION, 0};
constexpr tBTA_DM_PM_ACTN kNoPref = {BTA_DM_PM_NO_PREF, 0};
constexpr tBTA_DM_PM_ACTN kActive = {BTA_DM_PM_ACTIVE, 0};
constexpr tBTA_DM_PM_ACTN sniff(UINT8 set, UINT16 ms) { return {UINT8(BTA_DM_PM_SNIFF + set), ms}; }
constexpr tBTA_DM_PM_ACTN park(UINT16 ms) { return {BTA_DM_PM_PARK, ms}; }

// Per status: open, close, app open, app close, SCO open, SCO close, idle,
// busy, AMP, retry; the second actions are all empty.
#define ROW(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9) \
  {{a0, kNone}, {a1, kNone}, {a2, kNone}, {a3, kNone}, {a4, kNone}, {a5, kNone}, {a6, kNone}, {a7, kNone}, {a8, kNone}, {a9, kNone}}
const tBTA_DM_PM_SPEC bta_dm_pm_spec[] = {
    {0x30, 2, ROW(sniff(0, 5000), kNoPref, kNone, kNone, kActive, sniff(0, 5000), kNone, kActive, kNone,
                  (tBTA_DM_PM_ACTN{BTA_DM_PM_RETRY, 5000}))},
    {0x30, 2, ROW(park(5000), kNoPref, kNone, kNone, sniff(0, 5000), park(5000), kNone, kNone, kNone,
                  (tBTA_DM_PM_ACTN{BTA_DM_PM_RETRY, 5000}))},
    {0x40, 2, ROW(kActive, kNoPref, kActive, kNone, kNone, kNone, kNone, kNone, kNone, kNone)},
    {0x30, 3, ROW(sniff(4, 5000), kNoPref, kNone, kNone, kNone, kNone, sniff(2, 5000), sniff(4, 0), kNone, kNone)},
    {0x20, 2, ROW(sniff(0, 5000), kNoPref, kNone, kNone, kNone, kNone, sniff(0, 5000), kActive, kNone, kNone)},
    {0x30, 1, ROW(sniff(2, 7000), kNoPref, kNone, kNone, kNone, kNone, sniff(2, 7000), sniff(2, 7000), kNone, kNone)},
    {0x20, 2, ROW(kActive, kNoPref, kActive, kNone, kNone, kNone, sniff(0, 5000), kActive, sniff(0, 1000), kNone)},
    {0x20, 2, ROW(kActive, kNoPref, kActive, kNone, kNone, kNone, sniff(0, 7000), kActive, sniff(0, 2000), kNone)},
};
#undef ROW

const tBTM_PM_PWR_MD bta_dm_pm_md[] = {
    {800, 400, 4, 1, BTM_PM_MD_SNIFF}, {400, 200, 4, 1, BTM_PM_MD_SNIFF}, {180, 150, 4, 1, BTM_PM_MD_SNIFF},
    {150, 50, 4, 1, BTM_PM_MD_SNIFF},  {54, 30, 4, 1, BTM_PM_MD_SNIFF},   {800, 400, 0, 0, BTM_PM_MD_PARK},
};

const tBTA_DM_SSR_SPEC bta_dm_ssr_spec[] = {{0, 0, 0}, {1600, 2, 2}, {1200, 2, 2}, {360, 160, 2}};
}  // namespace

const tBTA_DM_PM_CFG* p_bta_dm_pm_cfg = bta_dm_pm_cfg;
const tBTA_DM_PM_SPEC* p_bta_dm_pm_spec = bta_dm_pm_spec;
const tBTM_PM_PWR_MD* p_bta_dm_pm_md = bta_dm_pm_md;
const tBTA_DM_SSR_SPEC* p_bta_dm_ssr_spec = bta_dm_ssr_spec;

// The daemon's entry: identity, the single-instance check, options,
// properties, priority and configuration file, then BootEntry, which
// builds the kernel, starts the tasks and becomes the tick thread. The
// signal thread takes SIGTERM (stop) and SIGUSR2 (soft on/off).
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "platform/android/android_log.h"
#include "platform/android/identity.h"
#include "platform/android/properties.h"
#include "platform/cfg/kvl_cfg.h"
#include "platform/gki/gki.h"
#include "platform/kvl_boot_deps.h"
#include "platform/log/kvl_trace.h"
#include "platform/qse_main.h"
#include "platform/util/scru.h"

#define TAG "KVL-SERVER"
#define KVL_QSE_VERSION "4.0.0"
#define KVLD_VERSION "1.0.0"

// Application task events.
#define QSE_APPL_EVT_ENABLE 0x0100
#define QSE_APPL_EVT_DISABLE 0x0200
#define QSE_APPL_EVT_DM_ENABLED 0x1000

tQSE_APPL_CFG qse_appl_cfg;
tQSE_APPL_CB qse_appl_cb;
std::atomic<UINT8> bBtaDisabled{0};
std::atomic<UINT8> bKvldTerminateInProgress{0};
char userial_dev[USERIAL_DEV_MAX] = "/dev/ttyHS0";
// The development host as an Android emulator reaches it.
// Empty until -hwtun names the peer; the tunnel then takes its setting
// (bthw_default_peer_addr, same value as the address once built in).
char bthwtun_addr[64] = "";
int bthwtun_port = 10000;

const tKVLD_CMDLINE_OPTION kvld_cmdline_option_tbl[KVLD_CMDLINE_OPT_MAX] = {
    {"pf", KVLD_CMDLINE_OPT_PF},       {"pa", KVLD_CMDLINE_OPT_PA},
    {"hp", KVLD_CMDLINE_OPT_HP},       {"hb", KVLD_CMDLINE_OPT_HB},
    {"hclk", KVLD_CMDLINE_OPT_HCLK},   {"snk", KVLD_CMDLINE_OPT_SNK},
    {"hwtun", KVLD_CMDLINE_OPT_HWTUN}, {"hwtport", KVLD_CMDLINE_OPT_HWTPORT},
    {"lpm", KVLD_CMDLINE_OPT_LPM},     {"nice", KVLD_CMDLINE_OPT_NICE},
};

namespace {

// SIGINT stops the daemon as SIGTERM does.
const int signal_handle_list[] = {SIGUSR2, SIGTERM, SIGINT, 0};

// Blocks the daemon's signals in the calling thread (the main thread,
// before any other exists) so that a stop asked for during start-up waits
// for the signal thread instead of killing the process. A client or
// tunnel peer that goes away must not kill it either.
void kvld_block_signals_early() {
  sigset_t set;
  sigemptyset(&set);
  for (const int* s = signal_handle_list; *s; ++s) sigaddset(&set, *s);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

// The stop takes the kernel down only once start-up has created every
// task (a stop asked for earlier waits here).
std::mutex g_boot_mutex;
std::condition_variable g_boot_cond;
bool g_boot_done = false;

void boot_tasks_created() {
  std::lock_guard<std::mutex> l(g_boot_mutex);
  g_boot_done = true;
  g_boot_cond.notify_all();
}

void wait_boot_tasks_created() {
  std::unique_lock<std::mutex> l(g_boot_mutex);
  g_boot_cond.wait(l, [] { return g_boot_done; });
}

// Role-exception and PIN-write tables: first three address bytes.
const UINT8 qse_main_slave_exception_tbl[][3] = {
    {0x00, 0x02, 0xC7}, {0x00, 0x1C, 0xA4}, {0x00, 0x18, 0x13}, {0x00, 0x1D, 0x82}, {0x00, 0x0E, 0x9F}};
const UINT8 qse_main_auth_write_exception_tbl[][3] = {{0x00, 0x0E, 0x9F}};

// The stack load table has no rows.
struct tBT_LOAD_ROW {
  void** pp_block;
  UINT32 size;
};
const tBT_LOAD_ROW bt_load_tbl[] = {{nullptr, 0}};

// The main thread ends the process once the signal thread has finished
// the stop, so no thread is still inside the kernel at exit.
std::mutex g_exit_mutex;
std::condition_variable g_exit_cond;
bool g_exit_requested = false;
bool g_signal_thread_done = false;
int g_exit_status = 0;

void request_exit(int status) {
  std::lock_guard<std::mutex> l(g_exit_mutex);
  g_exit_status = status;
  g_exit_requested = true;
  g_exit_cond.notify_all();
}

void signal_thread_finished() {
  std::lock_guard<std::mutex> l(g_exit_mutex);
  g_signal_thread_done = true;
  g_exit_cond.notify_all();
}

[[noreturn]] void wait_for_exit() {
  std::unique_lock<std::mutex> l(g_exit_mutex);
  g_exit_cond.wait(l, [] { return g_exit_requested && g_signal_thread_done; });
  int status = g_exit_status;
  l.unlock();
  std::fflush(nullptr);
  std::exit(status);
}

bool parse_int(const char* text, long* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno || *end) return false;
  *out = v;
  return true;
}

bool prefix3_in(const BD_ADDR a, const UINT8 (*tbl)[3], size_t rows) {
  for (size_t i = 0; i < rows; ++i)
    if (std::memcmp(a, tbl[i], 3) == 0) return true;
  return false;
}

// Waits up to seconds for the application layer to report Bluetooth
// disabled; returns early once it has.
void wait_bta_disabled(unsigned seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!bBtaDisabled.load() && std::chrono::steady_clock::now() < deadline) GKI_delay(10);
}

// Links the disable has not closed by now go down before the controller
// is released, with a reason the peers understand, so that none of them
// learns of the stop only by a link time-out. The stop waits for their
// Disconnection Complete at most a second more.
constexpr UINT8 kStopDisconnectReason = 0x15;  // remote device terminated: power off
constexpr int kStopLinksDownMs = 1000;

void disconnect_acl_links() {
  UINT16 n = BTM_GetNumAclLinks();
  if (n == 0) return;
  APPL_TRACE_EVENT("qse_main_terminate_handler(): disconnecting %d ACL link(s)", int(n));
  btu_hcif_post_from_this_thread();
  btm_remove_all_acl(kStopDisconnectReason);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopLinksDownMs);
  while (BTM_GetNumAclLinks() != 0 && std::chrono::steady_clock::now() < deadline) GKI_delay(10);
}

void kvld_set_nice_prio(int incr) {
  errno = 0;
  int prio = getpriority(PRIO_PROCESS, 0);
  __android_log_print(ANDROID_LOG_DEBUG, TAG, "kvld_set_nice_prio(): PRIO_PROCESS: %d, nice increment:%d",
                      prio, incr);
  if (setpriority(PRIO_PROCESS, 0, prio + incr) != 0)
    __android_log_print(ANDROID_LOG_WARN, TAG,
                        "kvld_set_nice_prio(): setpriority(PRIO_PROCESS: to %d) FAILED with errno: %d",
                        prio + incr, errno);
}

unsigned long sigset_word(const sigset_t& set) {
  unsigned long w = 0;
  for (int s = 1; s < 64; ++s)
    if (sigismember(&set, s) == 1) w |= 1ul << (s - 1);
  return w;
}

void* signal_handler_thread(void* arg) {
  sigset_t set = *static_cast<sigset_t*>(arg);
  __android_log_print(ANDROID_LOG_DEBUG, TAG, "signal_handler_thread( sigset x%lx )", sigset_word(set));
  int sig = 0;
  for (;;) {
    if (sigwait(&set, &sig) != 0) {
      __android_log_write(ANDROID_LOG_ERROR, TAG, "bad result from sigwait");
      continue;
    }
    __android_log_print(ANDROID_LOG_DEBUG, TAG, "signal_handler_thread(): rcvd_sig: %d", sig);
    if (sig == SIGUSR2) {
      qse_main_soft_onoff_handler(sig);
    } else if (sig == SIGTERM || sig == SIGINT) {
      qse_main_terminate_handler(sig);
      break;
    } else {
      __android_log_print(ANDROID_LOG_WARN, TAG, "signal_handler_thread(): unhandled signal: %d", sig);
    }
  }
  __android_log_print(ANDROID_LOG_WARN, TAG, "signal_handler_thread(): EXITING due to signal: %d", sig);
  signal_thread_finished();
  return nullptr;
}

}  // namespace

void qse_appl_cfg_reset() {
  std::memset(&qse_appl_cfg, 0, sizeof qse_appl_cfg);
  qse_appl_cfg.reconfig_baud = 921600;
  qse_appl_cfg.uart_clock_rate = 24000000;
  qse_appl_cfg.three_way_calling = 1;
  qse_appl_cfg.voice_settings = 0x0060;
  const UINT8 pcm[5] = {0, 0, 3, 3, 0};
  std::memcpy(qse_appl_cfg.pcm_config, pcm, sizeof pcm);
  std::snprintf(qse_appl_cfg.contacts_db, sizeof qse_appl_cfg.contacts_db, "%s", QSE_DEFAULT_CONTACTS_DB);
  qse_appl_cfg.appl_module_mask[0] = 0x158611F2;
  qse_appl_cfg.appl_module_mask[1] = 0x00000040;
  qse_appl_cfg.afh_first = 0xFF;
  qse_appl_cfg.afh_last = 0xFF;
  qse_appl_cfg.soft_onoff = -1;
}

int qse_main_get_cmdline_option(const char* word) {
  if (!word || !*word) return KVLD_CMDLINE_OPT_MAX;
  for (const auto& row : kvld_cmdline_option_tbl)
    if (std::strcmp(word + 1, row.name) == 0) return row.code;
  return KVLD_CMDLINE_OPT_MAX;
}

int kvld_nice_increment(long requested, bool given) {
  if (!given || requested < KVLD_NICE_MIN || requested > KVLD_NICE_MAX) return KVLD_DEFAULT_NICE_INCREMENT;
  return int(requested);
}

int qse_main_parse_cmdline(int argc, char** argv, int* p_nice) {
  int bad = 0;  // first word at fault
  bool nice_given = false;
  long nice = 0;
  int i = 1;
  while (i < argc) {
    const char* word = argv[i];
    if (std::strcmp(word, "onrestart") == 0) break;
    int code = word[0] == '-' ? qse_main_get_cmdline_option(word) : KVLD_CMDLINE_OPT_MAX;
    if (word[0] != '-') {
      if (!bad) bad = i;
      break;
    }
    // Not in the table (and "-pa", which has no action): an error, but
    // the scan goes on with the next word.
    if (code == KVLD_CMDLINE_OPT_MAX || code == KVLD_CMDLINE_OPT_PA) {
      if (!bad) bad = i;
      ++i;
      continue;
    }
    if (i + 1 >= argc) {
      if (!bad) bad = i;
      break;
    }
    const char* value = argv[i + 1];
    long n = 0;
    switch (code) {
      case KVLD_CMDLINE_OPT_PF:
        std::snprintf(qse_appl_cfg.patchfile, sizeof qse_appl_cfg.patchfile, "%s", value);
        __android_log_print(ANDROID_LOG_DEBUG, TAG, "Patchram file specified: %s", qse_appl_cfg.patchfile);
        break;
      case KVLD_CMDLINE_OPT_HP:
        std::snprintf(userial_dev, sizeof userial_dev, "%s", value);
        break;
      case KVLD_CMDLINE_OPT_HB:
        qse_appl_cfg.reconfig_baud = UINT32(std::atoi(value));
        __android_log_print(ANDROID_LOG_DEBUG, TAG, "Baud reconfig specified: %i",
                            int(qse_appl_cfg.reconfig_baud));
        break;
      case KVLD_CMDLINE_OPT_HCLK:
        qse_appl_cfg.uart_clock_rate = UINT32(std::atoi(value));
        __android_log_print(ANDROID_LOG_DEBUG, TAG, "Clock rate specified: %i",
                            int(qse_appl_cfg.uart_clock_rate));
        break;
      case KVLD_CMDLINE_OPT_SNK: {
        // Exactly 12 hex digits; a short or non-hex text is refused.
        BD_ADDR a;
        if (!scru_parse_bdaddr(value, a)) {
          if (!bad) bad = i;
          break;
        }
        std::memcpy(qse_appl_cfg.sink_bd_addr, a, BD_ADDR_LEN);
        __android_log_print(ANDROID_LOG_DEBUG, TAG,
                            "Remote SNK bd addr is : %02x:%02x:%02x:%02x:%02x:%02x", a[0], a[1], a[2],
                            a[3], a[4], a[5]);
        break;
      }
      case KVLD_CMDLINE_OPT_HWTUN:
        std::snprintf(userial_dev, sizeof userial_dev, "%s", "hwtun");
        std::snprintf(bthwtun_addr, sizeof bthwtun_addr, "%s", value);
        break;
      case KVLD_CMDLINE_OPT_HWTPORT:
        bthwtun_port = std::atoi(value);
        std::printf("bthwtun_port : %d\n", bthwtun_port);
        break;
      case KVLD_CMDLINE_OPT_LPM:
        qse_appl_cfg.lpm_enable = UINT8(std::atoi(value) & 0xFF);
        break;
      case KVLD_CMDLINE_OPT_NICE:
        if (!parse_int(value, &n)) n = KVLD_NICE_MAX + 1;  // not a number: the default
        nice = n;
        nice_given = true;
        __android_log_print(ANDROID_LOG_DEBUG, TAG, "nice increment specified: %i", int(n));
        break;
      default:
        break;
    }
    i += 2;
  }
  if (p_nice) *p_nice = kvld_nice_increment(nice, nice_given);
  return bad;
}

bool kvld_active_elsewhere() {
  if (!kvl_cfg_get_kvld_status()) return false;
  char v[PROPERTY_VALUE_MAX];
  property_get(KVL_CFG_PROP_KVLD_PID, v, "0");
  long pid = 0;
  if (!parse_int(v, &pid) || pid <= 0 || pid == long(getpid())) return false;
  if (kill(pid_t(pid), 0) != 0 && errno == ESRCH) return false;
  // A live process with that pid counts only when it is a kvld (the pid
  // of a crashed daemon may have been reused). Processes are looked up
  // in the live /proc, not under the device root.
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t start = 0;
  while (start < cmdline.size()) {
    size_t end = cmdline.find('\0', start);
    if (end == std::string::npos) end = cmdline.size();
    std::string arg = cmdline.substr(start, end - start);
    size_t slash = arg.rfind('/');
    if ((slash == std::string::npos ? arg : arg.substr(slash + 1)) == "kvld") return true;
    start = end + 1;
  }
  return false;
}

int kvl_main(int argc, char** argv) {
  kvld_block_signals_early();
  qse_appl_cfg_reset();
  __android_log_print(ANDROID_LOG_DEBUG, TAG, "%s:pid:%d, main(): calling set_aid_and_cap", argv[0],
                      int(getpid()));
  set_aid_and_cap(qse_appl_cfg.contacts_db);

  if (kvld_active_elsewhere()) {
    __android_log_write(ANDROID_LOG_ERROR, TAG, "KVLD active already, exit\n");
    std::fprintf(stderr, "##### ERROR : %s:  %s :: KVLD active already, exit \n #####\n", "main", "main");
    std::exit(1);
  }
  __android_log_write(ANDROID_LOG_ERROR, TAG, "KVLD starting...\n");
  std::fprintf(stderr, "##### ERROR : %s:  %s :: KVLD starting \n #####\n", "main", "main");
  kvl_cfg_set_kvld_status(TRUE);
  kvl_cfg_set_kvld_pid(int(getpid()));
  __android_log_print(ANDROID_LOG_INFO, TAG, "QSE version %s", KVL_QSE_VERSION);
  __android_log_print(ANDROID_LOG_INFO, TAG, "kvld version %s starting...", KVLD_VERSION);
  __android_log_print(ANDROID_LOG_INFO, TAG, "Build time: %s %s", __DATE__, __TIME__);

  int nice = KVLD_DEFAULT_NICE_INCREMENT;
  int bad = qse_main_parse_cmdline(argc, argv, &nice);
  if (bad) {
    char text[64];
    std::snprintf(text, sizeof text, "kvld: error parsing command line option %s %d\n", argv[bad], bad);
    LogMsg(TRACE_TYPE_ERROR, "%s", text);
    std::fputs(text, stdout);
    std::fflush(stdout);
    kvl_cfg_set_kvld_pid(0);
    kvl_cfg_set_kvld_status(FALSE);
    __android_log_write(ANDROID_LOG_DEBUG, TAG, "kvld terminating.");
    return 0;
  }
  kvl_cfg_getproperties();
  kvld_set_nice_prio(nice);
  kvl_cfg_set_boot_conf(&qse_appl_cfg, FALSE);
  BootEntry();
}

void QSE_InitHW() {
  UPIO_Init(nullptr);
  GKI_delay(200);
  UTIMER_Init(nullptr);
  USERIAL_Init(nullptr);
  UIPC_Init(nullptr);
}

void QSE_InitStack() {
  RFCOMM_Init();
  DUN_Init();
  OBX_Init();
  BIP_Init();
  BTA_BicInit();
  GOEP_Init();
  BPP_Init();
  BNEP_Init();
  PAN_Init();
  A2D_Init();
  AVRC_Init();
  GAP_Init();
  SAP_Init();
  HID_HostInit();
}

void QSE_LoadStack() {
  for (const tBT_LOAD_ROW* row = bt_load_tbl; row->pp_block; ++row)
    *row->pp_block = GKI_os_malloc(row->size);
}

void QSE_UnloadStack() {
  for (const tBT_LOAD_ROW* row = bt_load_tbl; row->pp_block; ++row) {
    GKI_os_free(*row->pp_block);
    *row->pp_block = nullptr;
  }
}

void BootEntry() {
  GKI_init();
  QSE_InitHW();
  QSE_LoadStack();
  QSE_Init();
  qse_create_signal_handler();
  GKI_create_task(QSE_appl_task, APPL_TASK, "APPL", nullptr, 0);
  GKI_create_task(btu_task, BTU_TASK, "BTU", nullptr, 0);
  qse_hcisu_use_h4();
  GKI_create_task(qse_hcisu_task, HCI_TASK, "HCI", nullptr, 0);
  GKI_create_task(sbc_encode_task, SBC_TASK, "SBC", nullptr, 0);
  GKI_create_task(av_src_read_task, AVR_TASK, "AVR", nullptr, 0);
  GKI_create_task(pbs_sql_task, PBS_TASK, "PBS", nullptr, 0);
  boot_tasks_created();
  GKI_run(nullptr);
  // The tick loop returns only once the stop has taken the kernel down.
  wait_for_exit();
}

void qse_create_signal_handler() {
  sigemptyset(&qse_appl_cb.signal_set);
  for (const int* s = signal_handle_list; *s; ++s) {
    sigaddset(&qse_appl_cb.signal_set, *s);
    __android_log_print(ANDROID_LOG_DEBUG, TAG, "qse_create_signal_handler() added signal: %d to signal set", *s);
  }
  __android_log_print(ANDROID_LOG_INFO, TAG, "qse_create_signal_handler() sigset: x%lx",
                      sigset_word(qse_appl_cb.signal_set));
  // Every thread created from now on inherits the block; only the
  // signal thread takes these signals.
  int ret = pthread_sigmask(SIG_BLOCK, &qse_appl_cb.signal_set, nullptr);
  if (ret != 0)
    __android_log_print(ANDROID_LOG_ERROR, TAG,
                        "qse_create_signal_handler()::pthread_sigmask() failed with error status: %d", ret);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t tid;
  ret = pthread_create(&tid, &attr, signal_handler_thread, &qse_appl_cb.signal_set);
  pthread_attr_destroy(&attr);
  if (ret == 0) {
    struct sched_param param;
    int policy;
    ret = pthread_getschedparam(tid, &policy, &param);
    if (ret == 0) {
      param.sched_priority = 19;
      int r = pthread_setschedparam(tid, SCHED_RR, &param);
      if (r != 0)
        __android_log_print(ANDROID_LOG_WARN, TAG,
                            "qse_create_signal_handler(): SCHED_RR priority 19 not permitted: %d", r);
    }
  }
  if (ret != 0)
    __android_log_print(ANDROID_LOG_WARN, TAG, "pthread_create/get_schedparam failed for terminate_thread: ret=%d",
                        ret);
}

void qse_main_terminate_handler(int sig) {
  APPL_TRACE_EVENT("## Got signal %d ##\n", sig);
  if (bKvldTerminateInProgress.exchange(1)) return;
  if (sig != SIGTERM && sig != SIGINT) return;
  wait_boot_tasks_created();
  APPL_TRACE_EVENT("qse_appl_shutdown(disable_lpm: %d)", 0);
  UINT16 n = BTM_GetNumAclLinks();
  qse_hcisu_lp_disable(nullptr);
  GKI_send_event(APPL_TASK, QSE_APPL_EVT_DISABLE);
  if (!bBtaDisabled.load()) wait_bta_disabled(unsigned(n) + 1);
  disconnect_acl_links();
  UIPC_Close(0);
  KVL_IF_ServerShutdown();
  if (qse_appl_cb.amp_transport_open) {
    HCISU_AmpShutdown(0);
    qse_appl_cb.amp_transport_open = 0;
  }
  kvl_shutdown();
}

void kvl_shutdown() {
  GKI_shutdown();
  bKvldTerminateInProgress = 0;
  bBtaDisabled = 0;
  kvl_cfg_set_kvld_pid(0);
  kvl_cfg_set_kvld_status(FALSE);
  kvl_cfg_set_srv_active(FALSE);
  __android_log_write(ANDROID_LOG_INFO, TAG, "### shutdown done ###\n");
  request_exit(0);
}

void qse_main_soft_onoff_handler(int sig) {
  APPL_TRACE_EVENT("qse_bta_mod_onoff_handler( sig: %d )", sig);
  if (sig == SIGUSR2) {
    if (kvl_cfg_is_soft_onoff_enabled())
      qse_appl_soft_shutdown_startup();
    else
      GKI_send_event(APPL_TASK, QSE_APPL_EVT_DM_ENABLED);
  } else if (sig == SIGUSR1) {
    __android_log_write(ANDROID_LOG_WARN, TAG, "qse_bta_mod_onoff_handler(SIGUSR1): TODO add support");
  } else {
    __android_log_print(ANDROID_LOG_WARN, TAG, "qse_bta_mod_onoff_handler(sig: %d) not handled!", sig);
  }
}

void qse_appl_soft_shutdown_startup() {
  __android_log_print(ANDROID_LOG_ERROR, TAG, "kvl_cfg_get_android_bt_status:%d", kvl_cfg_get_android_bt_status());
  GKI_delay(5);
  __android_log_print(ANDROID_LOG_ERROR, TAG, "kvl_cfg_get_android_bt_status:%d", kvl_cfg_get_android_bt_status());
  GKI_delay(5);
  if (kvl_cfg_get_android_bt_status() == 1) {
    __android_log_write(ANDROID_LOG_DEBUG, TAG, "qse_main_soft_onoff_handler:Sending the bt_enable signal...\n");
    GKI_send_event(APPL_TASK, QSE_APPL_EVT_ENABLE);
    return;
  }
  __android_log_write(ANDROID_LOG_DEBUG, TAG, "qse_main_soft_onoff_handler:Sending the bt_disable signal...\n");
  APPL_TRACE_EVENT("qse_appl_shutdown(disable_lpm: %d)", 0);
  UINT16 n = BTM_GetNumAclLinks();
  GKI_send_event(APPL_TASK, QSE_APPL_EVT_DISABLE);
  if (!bBtaDisabled.load() && n != 0) wait_bta_disabled(n);
  __android_log_write(ANDROID_LOG_DEBUG, TAG, "qse_main_soft_onoff_handler:BTA Disabled now");
  __android_log_write(ANDROID_LOG_DEBUG, TAG, "Automatically shall enter low power mode");
}

BOOLEAN qse_main_slave_exception(const BD_ADDR bd_addr) {
  return prefix3_in(bd_addr, qse_main_slave_exception_tbl, std::size(qse_main_slave_exception_tbl)) ? TRUE
                                                                                                    : FALSE;
}

BOOLEAN qse_main_auth_write_exception(const BD_ADDR bd_addr) {
  return prefix3_in(bd_addr, qse_main_auth_write_exception_tbl, std::size(qse_main_auth_write_exception_tbl))
             ? TRUE
             : FALSE;
}

void qse_main_reset_cmpt_notify(UINT8 status) {
  static std::atomic<int> reset_count{0};
  int count = ++reset_count;
  if (count == 1 && status == 0) {
    if (kvl_cfg_is_soft_onoff_enabled())
      __android_log_write(ANDROID_LOG_DEBUG, TAG,
                          "qse_main_reset_cmpt_notify: soft_onoff_enabled. Automatically shall enter low power mode.\n");
    else
      GKI_send_event(APPL_TASK, QSE_APPL_EVT_ENABLE);
    tQSE_RESET_CMPT_CBACK cb = qse_appl_cfg.p_reset_cmpt_cback;
    qse_appl_cfg.p_reset_cmpt_cback = nullptr;
    if (cb) cb(0);
    return;
  }
  const char* fn = "qse_main_reset_cmpt_notify";
  __android_log_print(ANDROID_LOG_ERROR, TAG, "%s: ############################################", fn);
  __android_log_print(ANDROID_LOG_ERROR, TAG, "%s: status = %d, reset_count = %d\n", fn, status, count);
  __android_log_print(ANDROID_LOG_ERROR, TAG, "%s: ############################################", fn);
}

void qse_create_semaphore(tQSE_SEMAPHORE* sem) {
  pthread_mutex_init(&sem->mutex, nullptr);
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&sem->cond, &attr);
  pthread_condattr_destroy(&attr);
}

void qse_wait_semaphore(tQSE_SEMAPHORE* sem, UINT32 timeout_ms) {
  pthread_mutex_lock(&sem->mutex);
  if (timeout_ms == 0) {
    pthread_cond_wait(&sem->cond, &sem->mutex);
  } else {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += time_t(timeout_ms / 1000);
    ts.tv_nsec += long(timeout_ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
      ts.tv_sec += 1;
      ts.tv_nsec -= 1000000000L;
    }
    pthread_cond_timedwait(&sem->cond, &sem->mutex, &ts);
  }
  pthread_mutex_unlock(&sem->mutex);
}

void qse_signal_semaphore(tQSE_SEMAPHORE* sem) {
  pthread_mutex_lock(&sem->mutex);
  pthread_cond_signal(&sem->cond);
  pthread_mutex_unlock(&sem->mutex);
}

void qse_destroy_semaphore(tQSE_SEMAPHORE* sem) {
  pthread_cond_destroy(&sem->cond);
  pthread_mutex_destroy(&sem->mutex);
}

// The daemon's start-up, signal handling and stop.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>

#include "platform/gki/bt_types.h"
#include "platform/qse_appl_cfg.h"

// Command-line option codes; 10 = not an option of the table.
enum {
  KVLD_CMDLINE_OPT_HP = 0,
  KVLD_CMDLINE_OPT_HB = 1,
  KVLD_CMDLINE_OPT_HCLK = 2,
  KVLD_CMDLINE_OPT_PF = 3,
  KVLD_CMDLINE_OPT_PA = 4,
  KVLD_CMDLINE_OPT_SNK = 5,
  KVLD_CMDLINE_OPT_HWTUN = 6,
  KVLD_CMDLINE_OPT_HWTPORT = 7,
  KVLD_CMDLINE_OPT_LPM = 8,
  KVLD_CMDLINE_OPT_NICE = 9,
  KVLD_CMDLINE_OPT_MAX = 10,
};
struct tKVLD_CMDLINE_OPTION {
  const char* name;
  int code;
};
extern const tKVLD_CMDLINE_OPTION kvld_cmdline_option_tbl[KVLD_CMDLINE_OPT_MAX];
// Looks the word up without its first character ("-pf" finds "pf").
int qse_main_get_cmdline_option(const char* word);

#define KVLD_DEFAULT_NICE_INCREMENT (-5)
#define KVLD_NICE_MIN (-19)
#define KVLD_NICE_MAX 19

// Parses the options into the configuration; 0 on success, else the argv
// index of the word at fault. *p_nice gets the nice increment to apply.
int qse_main_parse_cmdline(int argc, char** argv, int* p_nice);
// The nice increment to apply for a requested one (out of range: -5).
int kvld_nice_increment(long requested, bool given);

// The daemon's run-time record.
struct tQSE_APPL_CB {
  sigset_t signal_set;
  UINT8 amp_transport_open;
  UINT8 appl_module_state;
  UINT8 cpu_boost_count;
};
extern tQSE_APPL_CB qse_appl_cb;

#define USERIAL_DEV_MAX 257
extern char userial_dev[USERIAL_DEV_MAX];
extern char bthwtun_addr[64];
extern int bthwtun_port;
extern std::atomic<UINT8> bKvldTerminateInProgress;

// Entry of the daemon (called by main).
int kvl_main(int argc, char** argv);
// Builds the kernel, powers the controller, starts the tasks and turns
// the calling thread into the tick thread; never returns.
[[noreturn]] void BootEntry();
void QSE_InitHW();
void QSE_InitStack();
void QSE_LoadStack();
void QSE_UnloadStack();

BOOLEAN qse_main_slave_exception(const BD_ADDR bd_addr);
BOOLEAN qse_main_auth_write_exception(const BD_ADDR bd_addr);
void qse_main_reset_cmpt_notify(UINT8 status);

// True when the status property names a live kvld other than this one.
bool kvld_active_elsewhere();

void qse_create_signal_handler();
void qse_main_terminate_handler(int sig);
void qse_main_soft_onoff_handler(int sig);
void qse_appl_soft_shutdown_startup();
void kvl_shutdown();

// A {mutex, condition} pair; nothing in the daemon uses it.
struct tQSE_SEMAPHORE {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
};
void qse_create_semaphore(tQSE_SEMAPHORE* sem);
void qse_wait_semaphore(tQSE_SEMAPHORE* sem, UINT32 timeout_ms);
void qse_signal_semaphore(tQSE_SEMAPHORE* sem);
void qse_destroy_semaphore(tQSE_SEMAPHORE* sem);

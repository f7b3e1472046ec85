/*
 * One recursive mutex lets a thread nest GKI_disable, matching each with GKI_enable.
 */
#include <mutex>

#include "platform/gki/gki.h"

namespace {
std::recursive_mutex& kernel_lock() {
  static std::recursive_mutex m;
  return m;
}
}  // namespace

void GKI_disable() { kernel_lock().lock(); }
void GKI_enable() { kernel_lock().unlock(); }

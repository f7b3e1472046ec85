// Every absolute device path the daemon opens goes through the device
// root (environment KVL_DEVICE_ROOT, default "/"), so the daemon and its
// tests can run unprivileged in a temporary tree.
#pragma once

#include <string>

// The device root without a trailing slash ("" for "/").
const std::string& kvl_dev_root();
// The real path of an absolute device path, e.g. "/dev/ttyHS0".
std::string kvl_dev_path(const std::string& abs_path);
// Tests change the root inside one process; the daemon never does.
void kvl_dev_root_reload();

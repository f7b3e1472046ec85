// Stand-in for Android wake locks: the lock name is written to
// sys/power/wake_lock or sys/power/wake_unlock under the device root.
#pragma once

enum { PARTIAL_WAKE_LOCK = 1, FULL_WAKE_LOCK = 2 };

// 0 on success, a negative errno value on failure.
int acquire_wake_lock(int lock, const char* id);
int release_wake_lock(const char* id);

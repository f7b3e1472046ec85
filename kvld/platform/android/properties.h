// Stand-in for Android system properties: one file per property in
// <device root>/data/property, so another process (or the kvlprop tools)
// can read and set them. Android's limits apply: a name is shorter than
// PROPERTY_KEY_MAX, a value shorter than PROPERTY_VALUE_MAX.
#pragma once

#define PROPERTY_KEY_MAX 32
#define PROPERTY_VALUE_MAX 92

// Copies the value (or the default when unset) into value, which holds
// PROPERTY_VALUE_MAX bytes; returns its length.
int property_get(const char* key, char* value, const char* default_value);
// 0 on success, -1 for a bad name, an over-long value or a failed write.
int property_set(const char* key, const char* value);

// The directory holding the properties (under the device root).
const char* kvl_property_dir();

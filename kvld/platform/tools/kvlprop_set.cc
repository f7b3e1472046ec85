// kvlprop_set NAME VALUE: sets a property of the device root
// (KVL_DEVICE_ROOT); exit status 1 when the name or value is refused.
#include <cstdio>

#include "platform/android/properties.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s NAME VALUE\n", argv[0]);
    return 2;
  }
  if (property_set(argv[1], argv[2]) != 0) {
    std::fprintf(stderr, "%s: cannot set %s (names below %d characters, values below %d)\n", argv[0],
                 argv[1], PROPERTY_KEY_MAX, PROPERTY_VALUE_MAX);
    return 1;
  }
  return 0;
}

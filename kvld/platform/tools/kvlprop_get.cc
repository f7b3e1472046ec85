// kvlprop_get NAME [DEFAULT]: prints a property of the device root
// (KVL_DEVICE_ROOT) and a newline; exit status 1 for a bad name.
#include <cstdio>
#include <cstring>

#include "platform/android/properties.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s NAME [DEFAULT]\n", argv[0]);
    return 2;
  }
  if (std::strlen(argv[1]) >= PROPERTY_KEY_MAX) {
    std::fprintf(stderr, "%s: name longer than %d characters\n", argv[0], PROPERTY_KEY_MAX - 1);
    return 1;
  }
  char value[PROPERTY_VALUE_MAX];
  property_get(argv[1], value, argc == 3 ? argv[2] : "");
  std::printf("%s\n", value);
  return 0;
}

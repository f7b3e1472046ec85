#include <cstring>

#include "bta/fs/bta_fs_api.h"

BOOLEAN bta_fs_name_ok(const char* p_name, BOOLEAN allow_sep) {
  if (p_name == nullptr || p_name[0] == '\0') return FALSE;
  if (strchr(p_name, '\\') != nullptr) return FALSE;
  if (!allow_sep && strchr(p_name, '/') != nullptr) return FALSE;
  // Every component: not empty (a leading '/' aside), and neither "." nor
  // "..". Any other name is a file of the folder, a leading dot or not.
  const char* p = p_name;
  if (*p == '/') ++p;
  for (;;) {
    const char* end = strchr(p, '/');
    const size_t len = end ? size_t(end - p) : strlen(p);
    if (len == 0) return FALSE;
    if (p[0] == '.' && (len == 1 || (len == 2 && p[1] == '.'))) return FALSE;
    if (end == nullptr) return TRUE;
    p = end + 1;
  }
}

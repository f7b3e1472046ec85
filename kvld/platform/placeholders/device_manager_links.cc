// Placeholder: the device manager's count of open ACL links, until the
// device manager exists (delete this file and its CMake line).
#include "platform/kvl_boot_deps.h"

UINT16 BTM_GetNumAclLinks() { return 0; }

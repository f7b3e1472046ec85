// Until the AMP manager lands: a recording stand-in (stack_call_record.h)
// of what the security manager calls in it.
#include <string>

#include "stack/btm/btm_sec_int.h"
#include "stack/btu/stack_call_record.h"

// The key itself is never recorded.
void amp_sec_get_new_gamp(const BD_ADDR bda, const UINT8*, UINT8*) {
  stack_call_record("amp_sec_get_new_gamp " + rec_addr(bda));
}

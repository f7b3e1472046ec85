// The phonebook call-outs. They read the contacts database
// (bta_pbs_co_sql.h) unless another phonebook store was installed, which
// only the server's tests and the test console do (an in-memory book).
#include <atomic>
#include <string>
#include <vector>

#include "adaptation/bta_co/bta_pbs_co_sql.h"
#include "adaptation/bta_co/bta_pbs_co_store.h"
#include "bta/pb/bta_pbs_co.h"

namespace {

const tBTA_PBS_CO_STORE kDatabase = {bta_pbs_sql_open, bta_pbs_sql_close, bta_pbs_sql_read, bta_pbs_sql_getvlist,
                                     bta_pbs_sql_getpbinfo};
std::atomic<const tBTA_PBS_CO_STORE*> g_store{&kDatabase};

}  // namespace

void bta_pbs_co_set_store(const tBTA_PBS_CO_STORE* p_store) { g_store = p_store ? p_store : &kDatabase; }

std::vector<std::string> bta_pbs_co_path_components(const char* p_path) {
  std::vector<std::string> v;
  std::string cur;
  for (const char* c = p_path; *c; ++c) {
    if (*c == '/' || *c == '\\') {
      if (!cur.empty()) v.push_back(cur);
      cur.clear();
    } else {
      cur += *c;
    }
  }
  if (!cur.empty()) v.push_back(cur);
  return v;
}

void bta_pbs_co_open(const char* p_path, tBTA_PBS_OPER oper, const tBTA_PBS_PULLPB_APP_PARAMS* p_params) {
  g_store.load()->open(p_path, oper, p_params);
}

tBTA_PBS_CO_STATUS bta_pbs_co_close(int fd) { return g_store.load()->close(fd); }

void bta_pbs_co_read(int fd, tBTA_PBS_OPER oper, UINT8* p_buf, UINT16 count) {
  g_store.load()->read(fd, oper, p_buf, count);
}

void bta_pbs_co_getvlist(const char* p_path, const tBTA_PBS_VCARDLIST_APP_PARAMS* p_params, BOOLEAN first,
                         tBTA_PBS_VCARDLIST* p_entry) {
  g_store.load()->getvlist(p_path, p_params, first, p_entry);
}

tBTA_PBS_CO_STATUS bta_pbs_co_getpbinfo(tBTA_PBS_OPER oper, tBTA_PBS_OBJ_TYPE obj_type, UINT16* p_pb_size,
                                        UINT16* p_new_missed) {
  return g_store.load()->getpbinfo(oper, obj_type, p_pb_size, p_new_missed);
}

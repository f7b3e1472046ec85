// The phonebook worker and its pull and listing state. One pull or one
// listing is served at a time: the server has at most one request out and
// asks for the next listing entry only once it has the last, so the
// worker and the stack task never use the state together.
#include "adaptation/bta_co/bta_pbs_co_sql.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "adaptation/pbsql/pbs_vcard.h"
#include "platform/android/android_log.h"
#include "platform/android/device_root.h"
#include "platform/gki/gki.h"
#include "platform/log/kvl_trace.h"

#define TAG "PBS_CO"

namespace {

const char* const op_str[] = {"BTA_PBS_OPER_NONE", "BTA_PBS_OPER_PULL_PB", "BTA_PBS_OPER_SET_PB",
                              "BTA_PBS_OPER_PULL_VCARD_LIST", "BTA_PBS_OPER_PULL_VCARD_ENTRY"};
const char* op_name(tBTA_PBS_OPER o) { return o < 5 ? op_str[o] : "?"; }

enum : UINT8 { PBS_SQL_OP_OPEN = 1, PBS_SQL_OP_READ = 2, PBS_SQL_OP_CLOSE = 3, PBS_SQL_OP_GETVLIST = 4 };

// A worker request; the path follows the record in the same buffer.
struct tPBS_SQL_MSG {
  UINT8 op;
  tBTA_PBS_OPER oper;
  int fd;
  tBTA_PBS_PULLPB_APP_PARAMS pull;
  tBTA_PBS_VCARDLIST_APP_PARAMS list;
  UINT8* p_buf;
  UINT16 count;
  tBTA_PBS_VCARDLIST* p_entry;
  char path[1];
};

struct Pull {
  pbsql::Db db;
  UINT8 fmt = BTA_OP_VCARD21_FMT;
  tBTA_PBS_OBJ_TYPE kind = BTA_PBS_NONE_OBJ;
  std::vector<pbsql::Entry> entries;
  size_t next = 0;     // the entry the next card is built from
  size_t remaining = 0;  // cards still to build
  bool single = false;
  std::string card_mem;  // cards not yet handed out
  size_t read_at = 0;
};
Pull g_pull;

struct Listing {
  std::vector<std::pair<int, std::string>> items;  // handle number and name, in listing order
  size_t at = 0;
};
Listing g_list;
std::atomic<bool> g_is_sim{false};
std::atomic<const tBTA_PBS_SQL_ANSWERS*> g_answers{nullptr};
std::atomic<bool> g_inline{false};

void answer_open(int fd, tBTA_PBS_CO_STATUS st, UINT32 size) {
  const tBTA_PBS_SQL_ANSWERS* a = g_answers.load();
  a ? a->open(fd, st, size) : bta_pbs_ci_open(fd, st, size);
}
void answer_read(int fd, UINT16 n, tBTA_PBS_CO_STATUS st, BOOLEAN final) {
  const tBTA_PBS_SQL_ANSWERS* a = g_answers.load();
  a ? a->read(fd, n, st, final) : bta_pbs_ci_read(fd, n, st, final);
}
void answer_getvlist(tBTA_PBS_CO_STATUS st, BOOLEAN final) {
  const tBTA_PBS_SQL_ANSWERS* a = g_answers.load();
  a ? a->getvlist(st, final) : bta_pbs_ci_getvlist(st, final);
}

// What a path names: the object kind and, for a card, its index; SIM
// paths are told apart. The server builds every path from its folder and
// a name it has checked; this reads only the last two components.
struct PathInfo {
  tBTA_PBS_OBJ_TYPE kind = BTA_PBS_NONE_OBJ;
  long index = -1;
  bool sim = false;
};
tBTA_PBS_OBJ_TYPE kind_of(const std::string& s) {
  static const char* const k[] = {"pb", "ich", "och", "mch", "cch"};
  for (int i = 0; i < 5; ++i)
    if (s == k[i]) return tBTA_PBS_OBJ_TYPE(i + 1);
  return BTA_PBS_NONE_OBJ;
}
bool parse_path(const char* p_path, tBTA_PBS_OPER oper, PathInfo* out) {
  const std::vector<std::string> c = bta_pbs_co_path_components(p_path);
  out->sim = std::find(c.begin(), c.end(), "SIM1") != c.end();
  if (c.empty()) return false;
  auto strip = [](const std::string& s, std::string* base) {
    if (s.size() <= 4 || s.compare(s.size() - 4, 4, ".vcf") != 0) return false;
    *base = s.substr(0, s.size() - 4);
    return true;
  };
  std::string base;
  if (oper == BTA_PBS_OPER_PULL_VCARD_LIST) {
    out->kind = kind_of(c.back());
  } else if (oper == BTA_PBS_OPER_PULL_PB) {
    if (strip(c.back(), &base)) out->kind = kind_of(base);
  } else if (oper == BTA_PBS_OPER_PULL_VCARD_ENTRY) {
    if (c.size() >= 2 && strip(c.back(), &base) && !base.empty() && base.size() <= 5 &&
        base.find_first_not_of("0123456789") == std::string::npos) {
      out->kind = kind_of(c[c.size() - 2]);
      out->index = std::stol(base);
    }
  }
  return out->kind != BTA_PBS_NONE_OBJ;
}

void bta_pbs_app_clean_up() {
  g_pull.entries.clear();
  g_pull.card_mem.clear();
  g_pull.next = g_pull.remaining = g_pull.read_at = 0;
  g_pull.single = false;
  g_pull.kind = BTA_PBS_NONE_OBJ;
  g_pull.db.close();
  g_is_sim = false;
}

void reset_listing() { g_list = Listing{}; }

bool build_entry(size_t i, std::string* out) {
  pbsql::Card card;
  const pbsql::Entry& e = g_pull.entries[i];
  const bool ok = g_pull.kind == BTA_PBS_PB_OBJ ? pbsql::contact_card(g_pull.db, e.id, g_pull.fmt, &card)
                                                : pbsql::call_card(g_pull.db, e.id, g_pull.fmt, &card);
  if (!ok) {
    APPL_TRACE_ERROR("%s: %s failed", "pbs_sql_co_open",
                     g_pull.kind == BTA_PBS_PB_OBJ ? "bta_pbs_app_parse_contact_entry" : "bta_pbs_app_parse_call_entry");
    return false;
  }
  return pbsql::write_card(card, g_pull.fmt, out);
}

// The owner card's file, or nothing when there is none.
std::string owner_card(UINT8 fmt) {
  const std::string path = kvl_dev_path(fmt == BTA_OP_VCARD30_FMT ? BTA_PBS_OWNER_CARD_30 : BTA_PBS_OWNER_CARD_21);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    APPL_TRACE_ERROR("%s: %s not found", "bta_pbs_co_send_zero_vcard", path.c_str());
    return std::string();
  }
  std::string s;
  s.resize(BTA_PBS_CARD_MEM_LEN);
  in.read(s.data(), BTA_PBS_CARD_MEM_LEN);
  s.resize(size_t(in.gcount()));
  __android_log_print(ANDROID_LOG_DEBUG, TAG, "%s: read %s (%d bytes)", "bta_pbs_co_send_zero_vcard", path.c_str(),
                      int(s.size()));
  return s;
}

// Opens a pull; the status of a failure, else 0 with the answer given.
tBTA_PBS_CO_STATUS open_pull(const char* p_path, tBTA_PBS_OPER oper, const tBTA_PBS_PULLPB_APP_PARAMS& pp) {
  PathInfo pi;
  if (!parse_path(p_path, oper, &pi)) {
    APPL_TRACE_ERROR("%s: the path [%s] is invalid", "pbs_sql_co_open", p_path);
    bta_pbs_app_clean_up();
    g_is_sim = true;
    answer_open(-1, BTA_PBS_CO_BAD_PATH, 0);
    return BTA_PBS_CO_OK;
  }
  bta_pbs_app_clean_up();
  if (pi.sim) {
    APPL_TRACE_ERROR("%s: p_path = [%s], not support SIM", "pbs_sql_co_open", p_path);
    g_is_sim = true;
    answer_open(-1, BTA_PBS_CO_OK, 0);
    return BTA_PBS_CO_OK;
  }
  g_pull.fmt = pp.format == 1 ? BTA_OP_VCARD30_FMT : BTA_OP_VCARD21_FMT;
  if (oper != BTA_PBS_OPER_PULL_PB && oper != BTA_PBS_OPER_PULL_VCARD_ENTRY) {
    APPL_TRACE_ERROR("%s: Unsupported operation [%s]", "pbs_sql_co_open", op_name(oper));
    return BTA_PBS_CO_FAIL;
  }
  __android_log_print(ANDROID_LOG_INFO, TAG, "%s: Open Android database [%s]", "pbs_sql_co_open",
                      pbsql::contacts_db_path().c_str());
  if (!g_pull.db.open(false)) {
    APPL_TRACE_ERROR("%s: Failed to open Android database [%s]", "pbs_sql_co_open", pbsql::contacts_db_path().c_str());
    return BTA_PBS_CO_DENIED;
  }
  g_pull.kind = pi.kind;
  UINT32 filter = pp.filter;
  if (filter != 0) filter |= pp.format == 0 ? 0x84 : pp.format == 1 ? 0x86 : 0;
  if (!pbsql::entry_table(g_pull.db, pi.kind, &g_pull.entries)) {
    APPL_TRACE_ERROR("%s: Failed to retrieve PB entry IDs", "pbs_sql_co_open");
    return BTA_PBS_CO_FAIL;
  }
  const size_t n = g_pull.entries.size();
  __android_log_print(ANDROID_LOG_INFO, TAG, "%s: PBS main table parsed size = %d", "pbs_sql_co_open", int(n));
  // Positions of the object: the phonebook's owner card is handle 0 and
  // contact k handle k; a call history's entry k (from 1) is position k-1.
  const bool pb = pi.kind == BTA_PBS_PB_OBJ;
  const size_t total = pb ? n + 1 : n;
  BTA_OpSetCardPropFilterMask(filter);
  bool with_owner = false;
  if (oper == BTA_PBS_OPER_PULL_VCARD_ENTRY) {
    g_pull.single = true;
    // Handles past the table, and card 0 of a call history, name nothing.
    if (pi.index < 0 || size_t(pi.index) >= total + (pb ? 0 : 1) || (!pb && pi.index == 0)) {
      APPL_TRACE_ERROR("bta_pbs_co_open: card %ld is outside the table of %d", pi.index, int(n));
      return BTA_PBS_CO_FAIL;
    }
    if (pb && pi.index == 0) {
      with_owner = true;
    } else {
      g_pull.next = size_t(pi.index) - 1;
      g_pull.remaining = 1;
    }
  } else {
    const size_t o = pp.start_offset;
    if (pp.max_count == 0) {  // the size alone, which the server asks for itself
      answer_open(pi.kind, BTA_PBS_CO_OK, 0);
      return BTA_PBS_CO_OK;
    }
    if (total == 0) {
      bta_pbs_app_clean_up();
      answer_open(-1, BTA_PBS_CO_OK, 0);
      return BTA_PBS_CO_OK;
    }
    if (o >= total) {
      APPL_TRACE_ERROR("bta_pbs_co_open: the offset %d is invalid since table size is %d", int(o), int(total));
      return BTA_PBS_CO_FAIL;
    }
    size_t cards = std::min<size_t>(pp.max_count, total - o);
    with_owner = pb && o == 0;
    g_pull.next = pb ? (o == 0 ? 0 : o - 1) : o;
    g_pull.remaining = with_owner ? cards - 1 : cards;
  }
  if (with_owner) {
    g_pull.card_mem = owner_card(g_pull.fmt);
    // Without the owner card's file the object starts with the first entry.
    if (g_pull.card_mem.empty() && !g_pull.single) g_pull.remaining = std::min(g_pull.remaining + 1, n);
  }
  if (g_pull.remaining > 0) {
    if (!build_entry(g_pull.next, &g_pull.card_mem)) return BTA_PBS_CO_FAIL;
    ++g_pull.next;
    --g_pull.remaining;
  }
  if (g_pull.card_mem.empty()) {
    bta_pbs_app_clean_up();
    answer_open(-1, BTA_PBS_CO_OK, 0);
    return BTA_PBS_CO_OK;
  }
  answer_open(pi.kind, BTA_PBS_CO_OK, UINT32(g_pull.card_mem.size()));
  return BTA_PBS_CO_OK;
}

void pbs_sql_co_open(const char* p_path, tBTA_PBS_OPER oper, const tBTA_PBS_PULLPB_APP_PARAMS& pp) {
  __android_log_print(ANDROID_LOG_INFO, TAG, "%s: p_path = [%s], operation = [%s]", "pbs_sql_co_open", p_path,
                      op_name(oper));
  const tBTA_PBS_CO_STATUS st = open_pull(p_path, oper, pp);
  if (st == BTA_PBS_CO_OK) return;
  APPL_TRACE_ERROR(" bps open done called. Status = %d ", st);
  bta_pbs_app_clean_up();
  answer_open(-1, st, 0);
}

void pbs_sql_co_read(int fd, tBTA_PBS_OPER oper, UINT8* p_buf, UINT16 count) {
  if (oper != BTA_PBS_OPER_PULL_PB && oper != BTA_PBS_OPER_PULL_VCARD_ENTRY) {
    answer_read(fd, 0, BTA_PBS_CO_OK, FALSE);
    return;
  }
  size_t copied = 0;
  auto take = [&] {
    const size_t n = std::min<size_t>(count - copied, g_pull.card_mem.size() - g_pull.read_at);
    if (n) std::memcpy(p_buf + copied, g_pull.card_mem.data() + g_pull.read_at, n);
    copied += n;
    g_pull.read_at += n;
  };
  take();
  if (g_pull.read_at < g_pull.card_mem.size()) {
    answer_read(fd, UINT16(copied), BTA_PBS_CO_OK, FALSE);
    return;
  }
  for (int built = 0; built < BTA_PBS_CARDS_PER_READ; ++built) {
    if (g_pull.single || g_pull.remaining == 0 || g_pull.next >= g_pull.entries.size()) {
      g_pull.card_mem.clear();
      g_pull.read_at = 0;
      answer_read(fd, UINT16(copied), BTA_PBS_CO_OK, TRUE);
      return;
    }
    if (copied == count) break;
    g_pull.card_mem.clear();
    g_pull.read_at = 0;
    if (!build_entry(g_pull.next, &g_pull.card_mem)) {
      answer_read(fd, UINT16(copied), BTA_PBS_CO_FAIL, TRUE);
      return;
    }
    ++g_pull.next;
    --g_pull.remaining;
    take();
    if (g_pull.read_at < g_pull.card_mem.size()) break;  // the rest goes with the next read
  }
  answer_read(fd, UINT16(copied), BTA_PBS_CO_OK, FALSE);
}

bool number_to_name(const std::string& number, std::string* name) {
  pbsql::Db db;
  if (!db.open(false)) {
    APPL_TRACE_ERROR("%s: Failed to open Android database [%s]", "pbs_sql_co_getvlist",
                     pbsql::contacts_db_path().c_str());
    return false;
  }
  pbsql::Stmt s(db,
                "SELECT p.name FROM view_v1_people p JOIN view_v1_phones ph ON ph.person = p._id "
                "WHERE ph.number = ? ORDER BY p._id LIMIT 1");
  s.bind(1, number);
  const int rc = s.step();
  if (rc == SQLITE_ROW) {
    const std::string n = s.text(0);
    *name = n.find(';') != std::string::npos ? n : pbsql::n_form(n);
    APPL_TRACE_DEBUG("%s: Search successfully returned name:%s", "bta_pbs_app_vcard_from_number", name->c_str());
    return true;
  }
  if (rc != SQLITE_DONE) {
    APPL_TRACE_ERROR("%s: Search using phone number failed", "bta_pbs_app_vcard_from_number");
    return false;
  }
  APPL_TRACE_DEBUG("bta_pbs_co_getvlist: Search Returned no entries");
  return true;
}

// Hands out the next listing entry.
void gen_vlist(tBTA_PBS_VCARDLIST* p_entry) {
  *p_entry = tBTA_PBS_VCARDLIST{};
  if (g_list.at < g_list.items.size()) {
    const auto& [handle, name] = g_list.items[g_list.at++];
    snprintf(reinterpret_cast<char*>(p_entry->handle), sizeof p_entry->handle, "%d.vcf", handle);
    snprintf(reinterpret_cast<char*>(p_entry->name), sizeof p_entry->name, "%s", name.c_str());
  }
  const bool final = g_list.at >= g_list.items.size();
  if (final) reset_listing();
  answer_getvlist(BTA_PBS_CO_OK, final);
}

tBTA_PBS_CO_STATUS first_vlist(const char* p_path, const tBTA_PBS_VCARDLIST_APP_PARAMS& lp,
                               tBTA_PBS_VCARDLIST* p_entry) {
  PathInfo pi;
  if (!parse_path(p_path, BTA_PBS_OPER_PULL_VCARD_LIST, &pi)) {
    APPL_TRACE_ERROR("pbs_sql_co_getvlist: the path %s is invalid", p_path);
    return BTA_PBS_CO_BAD_PATH;
  }
  UINT8 attr = lp.search_attr;
  if (attr == 2) {
    APPL_TRACE_WARNING("Changed SOUND search attribute to NAME attribute");
    attr = 0;
  }
  std::string value(reinterpret_cast<const char*>(lp.search_value),
                    strnlen(reinterpret_cast<const char*>(lp.search_value),
                            std::min<size_t>(lp.search_len, sizeof lp.search_value)));
  if (attr == 1 && !value.empty() && pi.kind == BTA_PBS_PB_OBJ) {
    std::string name;
    if (!number_to_name(value, &name)) return BTA_PBS_CO_FAIL;
    if (!name.empty()) {
      value = name;
      attr = 0;
    }
  }
  *p_entry = tBTA_PBS_VCARDLIST{};
  if (pi.sim) {
    answer_getvlist(BTA_PBS_CO_FAIL, TRUE);
    return BTA_PBS_CO_OK;
  }
  pbsql::Db db;
  if (!db.open(false)) {
    APPL_TRACE_ERROR("pbs_sql_co_getvlist: cannot open Android database");
    return BTA_PBS_CO_FAIL;
  }
  std::vector<pbsql::Entry> entries;
  if (!pbsql::entry_table(db, pi.kind, &entries)) return BTA_PBS_CO_FAIL;
  db.close();
  std::vector<std::pair<int, std::string>> all;
  if (pi.kind == BTA_PBS_PB_OBJ) all.emplace_back(0, pbsql::kOwnerName);
  for (size_t k = 0; k < entries.size(); ++k) all.emplace_back(int(k + 1), entries[k].name);
  if (lp.order == 1)
    std::stable_sort(all.begin(), all.end(), [](const auto& x, const auto& y) { return x.second < y.second; });
  else
    APPL_TRACE_DEBUG("bta_pbs_sort_vcard_list not sort Alpha");
  // The search picks the entries; the offset and the count apply to what it picked.
  std::vector<std::pair<int, std::string>> hits;
  for (auto& e : all) {
    const bool match = value.empty() || (attr != 0 && attr != 1) ||
                       (!e.second.empty() && e.second.find(value) != std::string::npos);
    if (match) hits.push_back(std::move(e));
  }
  for (size_t k = lp.start_offset; k < hits.size() && g_list.items.size() < lp.max_count; ++k)
    g_list.items.push_back(std::move(hits[k]));
  gen_vlist(p_entry);
  return BTA_PBS_CO_OK;
}

void pbs_sql_co_getvlist(const char* p_path, const tBTA_PBS_VCARDLIST_APP_PARAMS& lp, tBTA_PBS_VCARDLIST* p_entry) {
  reset_listing();
  const tBTA_PBS_CO_STATUS st = first_vlist(p_path, lp, p_entry);
  if (st == BTA_PBS_CO_OK) return;
  reset_listing();
  answer_getvlist(st, FALSE);
}

void handle(tPBS_SQL_MSG* m) {
  switch (m->op) {
    case PBS_SQL_OP_OPEN: pbs_sql_co_open(m->path, m->oper, m->pull); break;
    case PBS_SQL_OP_READ: pbs_sql_co_read(m->fd, m->oper, m->p_buf, m->count); break;
    case PBS_SQL_OP_CLOSE: bta_pbs_app_clean_up(); break;
    case PBS_SQL_OP_GETVLIST: pbs_sql_co_getvlist(m->path, m->list, m->p_entry); break;
    default: break;
  }
}

// A request for the worker; the path copied behind it.
tPBS_SQL_MSG* new_msg(UINT8 op, const char* p_path, const char* who) {
  const size_t len = p_path ? strlen(p_path) : 0;
  const size_t size = sizeof(tPBS_SQL_MSG) + len;
  auto* m = size <= 0xFFFF ? static_cast<tPBS_SQL_MSG*>(GKI_getbuf(UINT16(size))) : nullptr;
  if (m == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, TAG, "%s: Failed to allocate message memory", who);
    return nullptr;
  }
  std::memset(m, 0, size);
  m->op = op;
  if (len) std::memcpy(m->path, p_path, len);
  return m;
}

void post(tPBS_SQL_MSG* m) {
  if (g_inline) {
    handle(m);
    GKI_freebuf(m);
    return;
  }
  GKI_send_msg(PBS_TASK, TASK_MBOX_0, m);
}

}  // namespace

void bta_pbs_sql_set_answers(const tBTA_PBS_SQL_ANSWERS* p_answers) { g_answers = p_answers; }
void bta_pbs_sql_run_inline(BOOLEAN inline_run) { g_inline = inline_run != FALSE; }

void pbs_sql_task(UINT32) {
  __android_log_print(ANDROID_LOG_INFO, TAG, "%s started.", "pbs_sql_task");
  for (;;) {
    const UINT16 evt = GKI_wait(0xFFFF, 3000);
    if (evt & TASK_MBOX_0_EVT_MASK) {
      while (auto* m = static_cast<tPBS_SQL_MSG*>(GKI_read_mbox(TASK_MBOX_0))) {
        handle(m);
        GKI_freebuf(m);
      }
    }
    if (evt & GKI_SHUTDOWN_EVT) break;
  }
  bta_pbs_app_clean_up();
  __android_log_print(ANDROID_LOG_INFO, TAG, "%s is exiting.", "pbs_sql_task");
}

void bta_pbs_sql_open(const char* p_path, tBTA_PBS_OPER oper, const tBTA_PBS_PULLPB_APP_PARAMS* p_params) {
  tPBS_SQL_MSG* m = new_msg(PBS_SQL_OP_OPEN, p_path, "bta_pbs_co_open");
  if (m == nullptr) return;
  m->oper = oper;
  if (p_params) m->pull = *p_params;
  post(m);
}

void bta_pbs_sql_read(int fd, tBTA_PBS_OPER oper, UINT8* p_buf, UINT16 count) {
  tPBS_SQL_MSG* m = new_msg(PBS_SQL_OP_READ, nullptr, "bta_pbs_co_read");
  if (m == nullptr) {
    APPL_TRACE_ERROR(" bta_pbs_co_read: memory allocation failure");
    return;
  }
  m->fd = fd;
  m->oper = oper;
  m->p_buf = p_buf;
  m->count = count;
  post(m);
}

tBTA_PBS_CO_STATUS bta_pbs_sql_close(int fd) {
  tPBS_SQL_MSG* m = new_msg(PBS_SQL_OP_CLOSE, nullptr, "bta_pbs_co_close");
  if (m == nullptr) return BTA_PBS_CO_FAIL;
  m->fd = fd;
  post(m);
  return BTA_PBS_CO_OK;
}

void bta_pbs_sql_getvlist(const char* p_path, const tBTA_PBS_VCARDLIST_APP_PARAMS* p_params, BOOLEAN first,
                          tBTA_PBS_VCARDLIST* p_entry) {
  if (!first) {
    gen_vlist(p_entry);
    return;
  }
  tPBS_SQL_MSG* m = new_msg(PBS_SQL_OP_GETVLIST, p_path, "bta_pbs_co_getvlist");
  if (m == nullptr) return;
  if (p_params) m->list = *p_params;
  m->p_entry = p_entry;
  post(m);
}

tBTA_PBS_CO_STATUS bta_pbs_sql_getpbinfo(tBTA_PBS_OPER, tBTA_PBS_OBJ_TYPE obj_type, UINT16* p_pb_size,
                                         UINT16* p_new_missed) {
  *p_pb_size = 0;
  *p_new_missed = 0;
  if (g_is_sim) {
    APPL_TRACE_DEBUG("bta_pbs_co_getpbinfo: SIM card read is not supported ");
    return BTA_PBS_CO_FAIL;
  }
  pbsql::Db db;
  if (!db.open(false, pbsql::kBusyWaitShortMs)) {
    APPL_TRACE_ERROR("bta_pbs_co_getpbinfo: cannot open Android database");
    return BTA_PBS_CO_FAIL;
  }
  // A database that cannot be counted gives no size, as its pull fails.
  int n = pbsql::count_entries(db, obj_type);
  if (n < 0) return BTA_PBS_CO_FAIL;
  if (obj_type == BTA_PBS_PB_OBJ) ++n;
  *p_pb_size = UINT16(std::min(n, 0xFFFF));
  *p_new_missed = UINT16(std::min(pbsql::count_new_missed(db), 0xFFFF));
  return BTA_PBS_CO_OK;
}

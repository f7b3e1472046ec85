#include "adaptation/pbsql/pbs_db.h"

#include <thread>

#include "platform/android/device_root.h"
#include "platform/android/properties.h"
#include "platform/log/kvl_trace.h"
#include "platform/qse_appl_cfg.h"

namespace pbsql {

namespace {

// Runs f once (SQLite's busy handler waits for a lock inside it) and logs
// what failed.
template <typename F>
int logged(const char* what, F f) {
  const int rc = f();
  if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
    APPL_TRACE_DEBUG("sqlite3_exec %s with db lock error %s after the wait", what, sqlite3_errstr(rc));
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
    APPL_TRACE_ERROR("sqlite3_exec %s with err %d: %s", what, rc, sqlite3_errstr(rc));
  return rc;
}

}  // namespace

std::string contacts_db_path() {
  const char* base = qse_appl_cfg.contacts_db[0] ? qse_appl_cfg.contacts_db : QSE_DEFAULT_CONTACTS_DB;
  char v[PROPERTY_VALUE_MAX];
  property_get("service.zntv.bt.contacts_db", v, base);
  return kvl_dev_path(v[0] ? v : base);
}

bool Db::open(bool read_write, int busy_wait_ms) {
  close();
  const std::string path = contacts_db_path();
  const int flags = read_write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
  sqlite3* h = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &h, flags, nullptr);
  if (rc != SQLITE_OK) {
    APPL_TRACE_ERROR("%s: Error opening database - %s [%s]", "pbsql::Db::open", path.c_str(),
                     h ? sqlite3_errmsg(h) : sqlite3_errstr(rc));
    sqlite3_close(h);
    return false;
  }
  sqlite3_extended_result_codes(h, 0);
  wait_.ms = busy_wait_ms;
  sqlite3_busy_handler(h, busy_wait, &wait_);
  db_ = h;
  return true;
}

// Tries again every 1 to 3 ms, a period no writer's rhythm keeps in step
// with (SQLite's own handler backs off to 100 ms and can miss every gap a
// writer leaves), until the wait is over.
int Db::busy_wait(void* p_wait, int count) {
  auto* w = static_cast<Wait*>(p_wait);
  const auto now = std::chrono::steady_clock::now();
  if (count == 0) w->since = now;
  if (now - w->since >= std::chrono::milliseconds(w->ms)) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(1 + count % 3));
  return 1;
}

void Db::close() {
  if (db_ == nullptr) return;
  if (sqlite3_close(db_) != SQLITE_OK) APPL_TRACE_ERROR("%s: Error closing database - %s", "pbsql::Db", errmsg());
  db_ = nullptr;
}

int Db::exec(const char* sql) {
  if (db_ == nullptr) return SQLITE_MISUSE;
  return logged(sql, [&] { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); });
}

Stmt::Stmt(const Db& db, const char* sql) : db_(db.get()), sql_(sql) {
  if (db_ == nullptr) {
    rc_ = SQLITE_MISUSE;
    return;
  }
  rc_ = logged(sql, [&] { return sqlite3_prepare_v2(db_, sql, -1, &s_, nullptr); });
  if (rc_ != SQLITE_OK) {
    APPL_TRACE_ERROR("%s: Failed to execute SQL statement [%s], errmsg = [%s]", "pbsql::Stmt", sql,
                     sqlite3_errmsg(db_));
    sqlite3_finalize(s_);
    s_ = nullptr;
  }
}

Stmt& Stmt::bind(int i, int64_t v) {
  if (s_) sqlite3_bind_int64(s_, i, v);
  return *this;
}
Stmt& Stmt::bind(int i, const std::string& v) {
  if (s_) sqlite3_bind_text(s_, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
  return *this;
}
Stmt& Stmt::bind_null(int i) {
  if (s_) sqlite3_bind_null(s_, i);
  return *this;
}
Stmt& Stmt::bind_blob(int i, const void* p, int n) {
  if (s_) sqlite3_bind_blob(s_, i, p, n, SQLITE_TRANSIENT);
  return *this;
}

int Stmt::step() {
  if (s_ == nullptr) return rc_;
  rc_ = logged(sql_, [&] {
    const int rc = sqlite3_step(s_);
    if (rc == SQLITE_BUSY) sqlite3_reset(s_);
    return rc;
  });
  return rc_;
}

bool Stmt::run() {
  int rc;
  while ((rc = step()) == SQLITE_ROW) {
  }
  return rc == SQLITE_DONE;
}

std::string Stmt::text(int col) const {
  const unsigned char* t = sqlite3_column_text(s_, col);
  return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(s_, col))) : std::string();
}

}  // namespace pbsql

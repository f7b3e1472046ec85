// The contacts database as the phonebook worker and the vCard store see
// it: its path in the device root, handles opened read-only or
// read-write, and statements whose every outside value is a bound
// parameter. A database another process holds is waited for (a busy
// handler), never taken over: the file stays in its own journal mode.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace pbsql {

// The path the contacts-database setting names (the property
// "service.zntv.bt.contacts_db" when set), inside the device root.
std::string contacts_db_path();

// How long one statement waits for a database that a writer holds: the
// phonebook worker waits this long, well inside the 60 s a peer's OBEX
// client gives a response, so a short lock never fails a pull.
constexpr int kBusyWaitMs = 5000;
// What a caller that must not stall waits: the stack task (the phonebook
// size) and the client interface's thread (the object push card store).
constexpr int kBusyWaitShortMs = 500;

// An open database, closed once when it goes.
class Db {
 public:
  Db() = default;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db() { close(); }
  bool open(bool read_write, int busy_wait_ms = kBusyWaitMs);
  void close();
  sqlite3* get() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }
  const char* errmsg() const { return db_ ? sqlite3_errmsg(db_) : "not open"; }
  // Runs SQL without rows or parameters (BEGIN, COMMIT).
  int exec(const char* sql);

 private:
  struct Wait {
    int ms = 0;
    std::chrono::steady_clock::time_point since;
  };
  static int busy_wait(void* p_wait, int count);
  sqlite3* db_ = nullptr;
  Wait wait_;
};

// One prepared statement; bind numbers from 1. step() returns SQLITE_ROW,
// SQLITE_DONE or the error (SQLITE_BUSY once the wait is over).
class Stmt {
 public:
  Stmt(const Db& db, const char* sql);
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt() { sqlite3_finalize(s_); }
  bool ok() const { return s_ != nullptr; }
  Stmt& bind(int i, int64_t v);
  Stmt& bind(int i, const std::string& v);
  Stmt& bind_null(int i);
  Stmt& bind_blob(int i, const void* p, int n);
  int step();
  // Steps to the end; true when it ended with SQLITE_DONE.
  bool run();
  std::string text(int col) const;  // "" for NULL
  int64_t integer(int col) const { return sqlite3_column_int64(s_, col); }
  bool is_null(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }
  const void* blob(int col) const { return sqlite3_column_blob(s_, col); }
  int bytes(int col) const { return sqlite3_column_bytes(s_, col); }
  const char* sql() const { return sql_; }
  int rc() const { return rc_; }

 private:
  sqlite3_stmt* s_ = nullptr;
  sqlite3* db_ = nullptr;
  const char* sql_;
  int rc_ = SQLITE_OK;
};

}  // namespace pbsql

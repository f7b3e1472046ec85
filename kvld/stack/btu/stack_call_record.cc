#include "stack/btu/stack_call_record.h"

#include <cstdio>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>

namespace {
std::mutex rec_lock;
// Nothing takes the lines in a running daemon: only the newest are kept.
std::deque<std::string> rec_lines;
std::map<std::string, int> rec_results;
}  // namespace

void stack_call_record(const std::string& line) {
  std::lock_guard<std::mutex> g(rec_lock);
  if (rec_lines.size() >= kStackCallRecordMax) rec_lines.pop_front();
  rec_lines.push_back(line);
}

std::vector<std::string> stack_call_take() {
  std::lock_guard<std::mutex> g(rec_lock);
  std::vector<std::string> out(std::make_move_iterator(rec_lines.begin()), std::make_move_iterator(rec_lines.end()));
  rec_lines.clear();
  return out;
}

void stack_call_set_result(const std::string& name, int value) {
  std::lock_guard<std::mutex> g(rec_lock);
  rec_results[name] = value;
}

int stack_call_result(const std::string& name, int dflt) {
  std::lock_guard<std::mutex> g(rec_lock);
  auto it = rec_results.find(name);
  return it == rec_results.end() ? dflt : it->second;
}

void stack_call_reset() {
  std::lock_guard<std::mutex> g(rec_lock);
  rec_lines.clear();
  rec_results.clear();
}

std::string rec_u(unsigned v) {
  char b[16];
  snprintf(b, sizeof(b), "%x", v);
  return b;
}

std::string rec_addr(const unsigned char* p) {
  if (p == nullptr) return "none";
  char b[16];
  snprintf(b, sizeof(b), "%02x%02x%02x%02x%02x%02x", p[0], p[1], p[2], p[3], p[4], p[5]);
  return b;
}

std::string rec_p(const unsigned char* p) {
  if (p == nullptr) return "none";
  char b[8];
  snprintf(b, sizeof(b), "p=%02x", p[0]);
  return b;
}

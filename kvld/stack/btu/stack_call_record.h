// Record of the calls that reach the stand-ins of layers not built yet
// (device manager, L2CAP and the layers above), so tests can see where
// each message, event and timer went. Each line is the function's name
// and its arguments: numbers in hex, addresses as 12 hex digits in
// memory order, "p=XX" for the first byte of a parameter block, "none"
// for an absent pointer.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The record keeps at most this many lines; past that the oldest go.
inline constexpr size_t kStackCallRecordMax = 4096;
void stack_call_record(const std::string& line);
// Every line recorded since the last call (the newest kStackCallRecordMax),
// oldest first.
std::vector<std::string> stack_call_take();
// The value a stand-in with a result returns (0 until set).
void stack_call_set_result(const std::string& name, int value);
int stack_call_result(const std::string& name, int dflt);
void stack_call_reset();

// Helpers of the stand-ins.
std::string rec_u(unsigned v);
std::string rec_addr(const unsigned char* p);
std::string rec_p(const unsigned char* p);

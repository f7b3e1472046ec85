// What the frame of kvl_stack_peer shares between its files.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "peer_commands.h"

namespace kvl_peer {

struct Table {
  std::map<std::string, Command> commands;  // by name, so "help" lists them sorted
  std::vector<std::function<void()>> on_start;
};
Table& table();

// Protocol lines go to fd (the peer's original standard output).
void set_output(int fd);
void write_line(const std::string& line);

}  // namespace kvl_peer

// Shared fixture of the simulator's end-to-end tests: a temporary device
// root, a running kvlsim and the host end of its UART.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kvlsim_client.h"

namespace kvlsim {

// Runs a shell command; its standard output.
inline std::string Shell(const std::string& cmd) {
  std::string out;
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "popen failed";
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvlsim_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    port_ = HostPort();
    if (sim_) {
      // A test that provokes a host fault checks its count and clears it.
      EXPECT_EQ("", sim_->Violations());
      EXPECT_TRUE(sim_->Stop());
    }
    sim_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void WriteFile(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name)) << text;
  }

  // Starts kvlsim, powers the controller on and opens the host end.
  void Start(SimOptions o = {}, bool power = true) {
    o.work_dir = dir_;
    sim_ = std::make_unique<SimProcess>(o);
    std::string err;
    ASSERT_TRUE(sim_->Start(&err)) << err;
    if (power) {
      ASSERT_TRUE(sim_->SetPower(true));
    }
    ASSERT_TRUE(port_.Open(sim_->pty()));
  }
  void StartWith(std::vector<std::string> settings) {
    SimOptions o;
    o.controllers[0].settings = std::move(settings);
    Start(o);
  }

  // Sends a command and returns the return parameters of its Command Complete.
  Bytes Cc(uint16_t op, const Bytes& params = {}) {
    Bytes ret;
    EXPECT_TRUE(port_.Complete(op, params, &ret)) << std::hex << op;
    return ret;
  }
  uint8_t Cs(uint16_t op, const Bytes& params) {
    uint8_t st = 0xEE;
    EXPECT_TRUE(port_.Status(op, params, &st)) << std::hex << op;
    return st;
  }
  std::string Stat(const std::string& key) { return sim_->Status()[key]; }

  std::string dir_;
  std::unique_ptr<SimProcess> sim_;
  HostPort port_;
};

}  // namespace kvlsim

// Fixture of the two-host tests: kvlsim with two controllers on one air
// and a kvl_stack_peer daemon on each (A 02:4B:56:00:00:0A on controller
// 0, B ...:0B on controller 1), stopped and checked at the end.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kvlsim_client.h"
#include "platform/testing/kvl_test_util.h"
#include "stack_peer.h"
#include "two_stacks.h"

namespace kvl_peer {

class TwoStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each daemon's address is its property, as on a handset.
    sim_ = std::make_unique<kvlsim::SimProcess>(two_stack_air(root_));
    std::string err;
    ASSERT_TRUE(sim_->Start(&err)) << err;
    a_ = std::make_unique<StackPeer>(root_.path() + "/a", "a");
    b_ = std::make_unique<StackPeer>(root_.path() + "/b", "b");
    ASSERT_TRUE(a_->Start(&err)) << err;
    ASSERT_TRUE(b_->Start(&err)) << err;
  }
  void TearDown() override {
    bool a_ok = !a_ || a_->Stop();
    bool b_ok = !b_ || b_->Stop();
    EXPECT_TRUE(a_ok) << a_->Diagnostics();
    EXPECT_TRUE(b_ok) << b_->Diagnostics();
    if (sim_) sim_->Stop();
  }
  std::string diag() { return a_->Diagnostics() + b_->Diagnostics(); }

  kvl_test::TempDeviceRoot root_;
  std::unique_ptr<kvlsim::SimProcess> sim_;
  std::unique_ptr<StackPeer> a_, b_;
};

}  // namespace kvl_peer

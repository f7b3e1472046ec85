// The message access glue's start-up closes only files its sessions
// opened: whatever the process holds at descriptor 0 (stdin, or any
// socket another thread was just given that number) stays open.
#include "adaptation/btapp/btapp_mse.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(BtappMse, InitLeavesDescriptorsItNeverOpened) {
  int saved = dup(0);
  ASSERT_GE(saved, 0);
  int p[2];
  ASSERT_EQ(0, pipe(p));
  ASSERT_EQ(0, dup2(p[0], 0));
  close(p[0]);
  btapp_mse_init();  // the first start-up, on the zero-initialised control block
  btapp_mse_init();  // and a second one
  bool open0 = fcntl(0, F_GETFD) != -1;
  char c = 0;
  bool reads = open0 && write(p[1], "x", 1) == 1 && read(0, &c, 1) == 1 && c == 'x';
  dup2(saved, 0);
  close(saved);
  close(p[1]);
  EXPECT_TRUE(open0) << "descriptor 0 was closed";
  EXPECT_TRUE(reads);
  for (const tBTAPP_MSE_SESSION& s : btapp_mse_cb.sessions) {
    EXPECT_EQ(-1, s.get_fd);
    EXPECT_EQ(-1, s.push_fd);
  }
}

}  // namespace

// The daemon launcher of the end-to-end tests: a child's standard output
// and standard error in one file keep every line of both, in order.
#include "kvld_child.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/testing/kvl_test_util.h"

namespace {

TEST(KvldChild, OutputAndErrorInOneFileKeepEveryLine) {
  kvl_test::TempDeviceRoot root;
  kvl_e2e::KvldChild c;
  c.bin = "/bin/sh";
  c.args = {"-c", "echo out-1; echo err-1 >&2; echo out-2; echo err-2 >&2"};
  c.log_path = root.path() + "/log";
  c.out_path = root.path() + "/out";
  unsetenv("KVL_EMULATOR");  // the shell is a host program
  const pid_t pid = kvl_e2e::start_kvld(c);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(0, kvl_e2e::wait_kvld(pid));
  std::ifstream in(c.out_path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ("out-1\nerr-1\nout-2\nerr-2\n", text.str());
}

}  // namespace

// A check's judge that is missing fails the test under the test command
// and only skips the check when run by hand.
#include "platform/testing/oracle_test_util.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets or clears an environment variable while alive.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_.c_str(), old_->c_str(), 1);
    else unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

TEST(OracleTestUtil, RequiredWhenTheTestCommandOrCiSaysSo) {
  struct Case {
    const char* require;
    const char* ci;
    bool want;
  };
  for (const Case& c : {Case{nullptr, nullptr, false}, Case{"1", nullptr, true}, Case{nullptr, "true", true},
                        Case{"0", "false", false}, Case{"", "", false}, Case{nullptr, "1", true}}) {
    ScopedEnv r("KVL_REQUIRE_ORACLES", c.require), ci("CI", c.ci);
    EXPECT_EQ(c.want, kvl::test::oracles_required())
        << "KVL_REQUIRE_ORACLES=" << (c.require ? c.require : "(unset)") << " CI=" << (c.ci ? c.ci : "(unset)");
  }
}

TEST(OracleTestUtil, AMissingToolFailsTheTestOnlyWhenRequired) {
  // No tool can be found on an empty search path; /bin/sh is run by its
  // full path and `command -v` is its own built-in.
  ScopedEnv path("PATH", "/nonexistent-kvl-path");
  {
    ScopedEnv r("KVL_REQUIRE_ORACLES", "1"), ci("CI", nullptr);
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(kvl::test::have_tool("tshark")), "tshark is missing");
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(kvl::test::have_oracle("false", "a judge")), "a judge is missing");
  }
  {
    ScopedEnv r("KVL_REQUIRE_ORACLES", nullptr), ci("CI", nullptr);
    EXPECT_FALSE(kvl::test::have_tool("tshark"));  // no failure added: the check is skipped by hand
  }
}

// What the machine cannot give (a namespace, a tun device) fails the test
// under the test command (by hand the same line only skips it).
void ends_for_lack_of_a_namespace() { KVL_SKIP_UNLESS_REQUIRED("no network namespace can be made here"); }

TEST(OracleTestUtil, WhatTheMachineLacksFailsTheTestWhenRequired) {
  for (const char* ci : {"true", "1"}) {
    ScopedEnv r("KVL_REQUIRE_ORACLES", nullptr), c("CI", ci);
    EXPECT_FATAL_FAILURE(ends_for_lack_of_a_namespace(), "no network namespace can be made here");
  }
  ScopedEnv r("KVL_REQUIRE_ORACLES", "1"), c("CI", nullptr);
  EXPECT_FATAL_FAILURE(ends_for_lack_of_a_namespace(), "the test command needs it");
  EXPECT_FALSE(IsSkipped());
}

TEST(OracleTestUtil, APresentToolAddsNoFailure) {
  ScopedEnv r("KVL_REQUIRE_ORACLES", "1");
  EXPECT_TRUE(kvl::test::have_oracle("true", "a judge"));
  EXPECT_TRUE(kvl::test::have_tool("sh"));
}

}  // namespace

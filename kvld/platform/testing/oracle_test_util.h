// The independent tools the tests are judged by (tshark, xmllint, python3
// with expat or vobject, obexftp, obex_test, sbcdec, FFmpeg). Run by hand on
// a machine without one, a check that needs it is skipped; under the test
// command (KVL_REQUIRE_ORACLES set, or CI) a missing tool fails the test
// that asked for it, so no check passes without its judge.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kvl::test {

inline bool env_set(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return false;
  const std::string s(v);
  return s != "0" && s != "false";
}

inline bool oracles_required() { return env_set("KVL_REQUIRE_ORACLES") || env_set("CI"); }

// Whether the probe command succeeds; when it does not and the tools are
// required, the running test is failed (the caller still skips its check).
inline bool have_oracle(const std::string& probe, const std::string& what) {
  if (std::system((probe + " >/dev/null 2>&1").c_str()) == 0) return true;
  if (oracles_required()) ADD_FAILURE() << what << " is missing, and this check is judged by it (scripts/setup installs it)";
  return false;
}

inline bool have_tool(const std::string& name) { return have_oracle("command -v " + name, name); }

inline bool have_python_module(const std::string& module) {
  return have_oracle("/usr/bin/python3 -c 'import " + module + "'", "python3 module " + module);
}

}  // namespace kvl::test

// Ends the running test when something of the machine it needs (a network
// namespace, a tun device, root for device nodes, sparse files) cannot be
// had: skipped by hand, failed under the test command, where every check
// must run.
#define KVL_SKIP_UNLESS_REQUIRED(why)                                                              \
  do {                                                                                             \
    if (::kvl::test::oracles_required())                                                           \
      FAIL() << (why) << "; the test command needs it";                                            \
    GTEST_SKIP() << (why);                                                                         \
  } while (0)

// The application layer's device-manager search in a whole stack on the
// simulated air (kvl_stack_peer), against three simulated peers: one whose
// extended inquiry response lists the headset service completely, one
// whose incomplete list holds it, and one with no response data that
// refuses every page. The events come in the search's order, the peers
// the responses decide are never paged, and the one left to SDP, whose
// page fails, is not reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "two_peers.h"

namespace {

using kvl_peer::TwoPeers;

const char* const kRemotes =
    "[remote]\naddress = 02:0C:0C:00:00:01\nname = hs one\nclass = 04 04 20\neir = 03 03 08 11\n"
    "[remote]\naddress = 02:0C:0C:00:00:02\nname = hs two\nclass = 04 04 20\neir = 05 02 0b 11 08 11\n"
    "[remote]\naddress = 02:0C:0C:00:00:03\nname = plain\nclass = 04 04 20\nbehaviour = reject\n";

class BtaDmSearchE2e : public TwoPeers {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartPeers({}, {}, kRemotes)); }
};

TEST_F(BtaDmSearchE2e, AHeadsetSearchReportsTheTwoPeersTheirResponsesListAndPagesOnlyTheThird) {
  ASSERT_TRUE(a_->Ok("dm_search 20 2")) << diag();
  ASSERT_FALSE(a_->WaitEvent("dm_search cmpl", std::chrono::seconds(60)).empty()) << diag();
  std::vector<std::string> ev;
  for (const std::string& e : a_->Events())
    if (e.rfind("dm_search ", 0) == 0) ev.push_back(e.substr(10));
  std::string all;
  for (auto& e : ev) all += e + " | ";
  ASSERT_EQ(7u, ev.size()) << all;
  std::vector<std::string> found(ev.begin(), ev.begin() + 3);
  std::sort(found.begin(), found.end());
  EXPECT_EQ((std::vector<std::string>{"inq_res 02:0C:0C:00:00:01", "inq_res 02:0C:0C:00:00:02",
                                      "inq_res 02:0C:0C:00:00:03"}),
            found)
      << all;
  EXPECT_EQ("inq_cmpl 3", ev[3]) << all;
  std::vector<std::string> results(ev.begin() + 4, ev.begin() + 6);
  std::sort(results.begin(), results.end());
  EXPECT_EQ((std::vector<std::string>{"disc_res 02:0C:0C:00:00:01 00000020 0 hs one",
                                      "disc_res 02:0C:0C:00:00:02 00000020 0 hs two"}),
            results)
      << all;
  EXPECT_EQ("cmpl", ev[6]) << all;
  // Only the peer without response data was paged (for its SDP records).
  for (const std::string& c : Commands(0, "0504")) EXPECT_NE(std::string::npos, c.find("0300000c0c02")) << c;
  EXPECT_FALSE(Commands(0, "0504").empty()) << "the third peer's services were looked up";
}

}  // namespace

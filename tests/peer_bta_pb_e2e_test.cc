// The application layer's phonebook client (the file transfer and
// phonebook client) in one whole daemon (A) against the phonebook access
// server of another (B), each a kvl_stack_peer on its own simulated
// controller of one air, the server's phonebook in memory behind its
// call-outs. The two pair (the server asks for authentication and
// encryption), A finds B's record, pulls the phonebook whole, by size only
// and the missed calls, enters telecom and lists folders with and without
// cards; the pulled cards go through python3-vobject and the listings
// through xmllint. Both controllers count no fault and every OBEX packet
// of both captures decodes in tshark, none malformed, and agrees with our
// decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "trace/testing/obex_agreement_util.h"
#include "trace/testing/tshark_test_util.h"
#include "two_peers.h"
#include "platform/testing/oracle_test_util.h"

namespace {

class PeerBtaPbE2e : public kvl_peer::CapturedPeers {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartConnectable()); }
  std::string ev(kvl_peer::StackPeer* p, const std::string& prefix, int secs = 60) {
    return p->WaitEvent(prefix, std::chrono::seconds(secs));
  }
  std::string a_path(const std::string& rel) { return root_.path() + "/a/sdcard/" + rel; }
  // The cards of a pulled file as python3-vobject reads them, one line per
  // card: version, family name, number.
  std::string vobject_cards(const std::string& rel) {
    const std::string script = root_.path() + "/read.py", out = root_.path() + "/cards.txt";
    std::ofstream(script) << "import sys, vobject\n"
                             "for c in vobject.readComponents(open(sys.argv[1]).read()):\n"
                             "  print(c.version.value, c.n.value.family, c.tel.value)\n";
    if (std::system(("/usr/bin/python3 '" + script + "' '" + a_path(rel) + "' > '" + out + "' 2>&1").c_str()) != 0)
      return "error: " + root_.read("cards.txt");
    return root_.read("cards.txt");
  }
  // The listing A joined last: it passes xmllint.
  std::string listing() {
    const std::string f = a_path("listing.xml");
    if (kvl::test::have_tool("xmllint")) {
      EXPECT_EQ(0, std::system(("xmllint --noout '" + f + "' 2>/dev/null").c_str())) << root_.read("a/sdcard/listing.xml");
    }
    return root_.read("a/sdcard/listing.xml");
  }
};

TEST_F(PeerBtaPbE2e, OurClientPullsAndListsThePhonebook) {
  std::filesystem::create_directories(a_path(""));
  for (auto* p : {a_.get(), b_.get()}) ASSERT_TRUE(p->Ok("sec_confirm accept")) << diag();
  ASSERT_TRUE(b_->Ok("pbs_book 1 30")) << diag();
  ASSERT_TRUE(b_->Ok("pbs_book 4 2 3")) << diag();
  ASSERT_TRUE(b_->Ok("pbs_enable /data/pbs")) << diag();
  ASSERT_EQ("pbs enable", ev(b_.get(), "pbs enable")) << diag();
  std::string scn;
  ASSERT_TRUE(b_->Ok("pbs_scn", &scn));
  ASSERT_NE("0", scn);
  ASSERT_TRUE(a_->Ok("ftc_enable /sdcard/listing.xml")) << diag();
  ASSERT_EQ("ftc enable", ev(a_.get(), "ftc enable")) << diag();
  ASSERT_TRUE(a_->Ok("ftc_open " + kAddrB + " 0x400000")) << diag();
  ASSERT_EQ("ftc open 22", ev(a_.get(), "ftc open")) << diag();
  EXPECT_EQ("pbs open " + kAddrA, ev(b_.get(), "pbs open")) << diag();

  // The whole phonebook, with no maximum: every card.
  ASSERT_TRUE(a_->Ok("ftc_pb_get telecom/pb.vcf /sdcard/pb.vcf 0 0 65535 0")) << diag();
  EXPECT_EQ("ftc get 0", ev(a_.get(), "ftc get")) << diag();
  EXPECT_EQ("pbs access 1 /data/pbs/telecom/pb.vcf", ev(b_.get(), "pbs access"));
  EXPECT_EQ("pbs cmpl 1 0 /data/pbs/telecom/pb.vcf", ev(b_.get(), "pbs cmpl"));
  // A window of the missed calls in vCard 3.0.
  ASSERT_TRUE(a_->Ok("ftc_pb_get telecom/mch.vcf /sdcard/mch.vcf 0 1 1 1")) << diag();
  EXPECT_EQ("ftc get 0", ev(a_.get(), "ftc get")) << diag();
  // A name outside the phonebook objects is refused by the server itself,
  // before it asks the application for access: a refusal, not a time-out
  // or a lost link, and no access asked for it (the next request's
  // completion shows every access event that came before it).
  ASSERT_TRUE(a_->Ok("ftc_pb_get telecom/../pb.vcf /sdcard/bad.vcf 0 0 65535 0")) << diag();
  EXPECT_EQ("ftc get 1", ev(a_.get(), "ftc get")) << diag();  // its code on the air: below

  ASSERT_TRUE(a_->Ok("ftc_cd telecom")) << diag();
  EXPECT_EQ("ftc chdir 0", ev(a_.get(), "ftc chdir")) << diag();
  EXPECT_EQ("pbs cmpl 2 0 /data/pbs/telecom", ev(b_.get(), "pbs cmpl 2")) << diag();
  std::vector<std::string> access;
  for (const std::string& e : b_->Events())
    if (e.rfind("pbs access ", 0) == 0) access.push_back(e);
  EXPECT_EQ((std::vector<std::string>{"pbs access 1 /data/pbs/telecom/pb.vcf", "pbs access 1 /data/pbs/telecom/mch.vcf",
                                      "pbs access 2 /data/pbs/telecom"}),
            access);
  ASSERT_TRUE(a_->Ok("ftc_pb_list pb 0 - 0 65535 0")) << diag();
  std::string e = ev(a_.get(), "ftc list 0 ");
  EXPECT_EQ(0u, e.rfind("ftc list 0 ", 0)) << e << diag();
  std::string l = listing();
  size_t cards = 0;
  for (size_t at = 0; (at = l.find("<card ", at)) != std::string::npos; ++at) ++cards;
  EXPECT_EQ(30u, cards) << l;
  EXPECT_NE(std::string::npos, l.find("name = \"O&#039;Neil &amp; &lt;Sons&gt; &quot;Q&quot;;Given\"")) << l;
  // Sizes only: the count and the new missed calls come back.
  ASSERT_TRUE(a_->Ok("ftc_pb_list pb 0 - 0 0 0")) << diag();
  e = ev(a_.get(), "ftc list 0 ");
  EXPECT_NE(std::string::npos, e.find(" pb 30 ")) << e;
  // Both counts in one answer (the client once read the second of them
  // forever).
  ASSERT_TRUE(a_->Ok("ftc_pb_list mch 0 - 0 0 0")) << diag();
  e = ev(a_.get(), "ftc list");
  EXPECT_NE(std::string::npos, e.find(" pb 2 3")) << e;
  // A search by name.
  ASSERT_TRUE(a_->Ok("ftc_pb_list pb 1 Name2 0 65535 0")) << diag();
  e = ev(a_.get(), "ftc list 0 ");
  l = listing();
  EXPECT_NE(std::string::npos, l.find("handle = \"2.vcf\"")) << l;
  EXPECT_EQ(std::string::npos, l.find("handle = \"3.vcf\"")) << l;

  ASSERT_TRUE(a_->Ok("ftc_close")) << diag();
  EXPECT_EQ("ftc close 0", ev(a_.get(), "ftc close")) << diag();
  EXPECT_EQ("pbs close", ev(b_.get(), "pbs close")) << diag();

  if (kvl::test::have_python_module("vobject")) {
    const std::string pb = vobject_cards("pb.vcf");
    EXPECT_EQ(30, std::count(pb.begin(), pb.end(), '\n')) << pb;
    EXPECT_NE(std::string::npos, pb.find("2.1 Name29 +330029\n")) << pb;
    EXPECT_EQ("3.0 Name1 +33001\n", vobject_cards("mch.vcf"));
  }

  StopCounted();
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  const std::string dlci = std::to_string(2 * std::stoul(scn));
  const std::vector<std::string> rules = {"btrfcomm.dlci==" + dlci + ",obex"};
  const std::string decode = kvl::test::decode_as_options(rules);
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    EXPECT_EQ("", kvl::test::capture_faults(cap(i), rules));
    const kvl::test::ObexAgreementCounts c = kvl::test::expect_obex_agrees(cap(i), decode, unsigned(std::stoul(dlci)));
    EXPECT_GE(c.packets, 20u);
    // The name outside the phonebook objects was answered Bad Request:
    // each OBEX packet as its request's name or its response's code.
    const std::string packets = kvl::test::run("tshark -r '" + cap(i) + "'" + decode +
                                               " -Y obex -T fields -E separator='|' -e obex.name -e obex.resp_code 2>/dev/null");
    const std::vector<std::string> obex = kvl::test::split(packets, '\n');
    auto asked = std::find(obex.begin(), obex.end(), "telecom/../pb.vcf|");
    ASSERT_TRUE(asked != obex.end() && asked + 1 != obex.end()) << packets;
    EXPECT_EQ("|0x40", asked[1]);  // Bad Request
  }
}

}  // namespace

// BNEP and PAN between whole stacks, each a kvl_stack_peer process on its
// own simulated controller of one air: set-up with 16-, 32- and 128-bit
// service UUIDs and role changes, the four Ethernet header types, 802.1Q
// frames, both kinds of filter on a live connection, control messages a
// peer must answer, the PAN roles with their rules and records, a refused
// role change, and a NAP relaying between two users (a third daemon).
// Every BNEP packet in the captures decodes in tshark with its inner
// Ethernet, ARP and IP, none malformed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "trace/testing/tshark_test_util.h"
#include "two_peers.h"

namespace {

using kvl_peer::StackPeer;

const std::string kA = "02:4B:56:00:00:0A", kB = "02:4B:56:00:00:0B", kC = "02:4B:56:00:00:0C";
const std::string kBridged = "02:00:00:00:00:01", kOther = "02:00:00:00:00:02";
const std::string kBroadcast = "FF:FF:FF:FF:FF:FF";

std::string hex2(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02x", v & 0xFF);
  return b;
}
std::string hex4(unsigned v) { return hex2(v >> 8) + hex2(v); }
std::string mac_hex(const std::string& m) {
  std::string s;
  for (char c : m)
    if (c != ':') s += char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// An ARP request from a's address for 169.254.33.2.
std::string arp_request() {
  return "0001" "0800" "06" "04" "0001" + mac_hex(kA) + "a9fe2101" + "000000000000" + "a9fe2102";
}

// An IPv4 ICMP echo request 169.254.33.1 -> .2 with sequence seq and
// correct checksums.
std::string icmp_echo(unsigned seq) {
  std::vector<unsigned> ip = {0x4500, 20 + 16, 0x1234, 0x4000, 0x4001, 0, 0xa9fe, 0x2101, 0xa9fe, 0x2102};
  std::vector<unsigned> icmp = {0x0800, 0, 0x0033, seq, 0x6b76, 0x6c64, 0x626e, 0x6570};
  auto sum = [](std::vector<unsigned>& w, size_t at) {
    unsigned s = 0;
    for (unsigned v : w) s += v;
    while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
    w[at] = ~s & 0xFFFF;
  };
  sum(ip, 5);
  sum(icmp, 1);
  std::string out;
  for (unsigned v : ip) out += hex4(v);
  for (unsigned v : icmp) out += hex4(v);
  return out;
}

// An IPv6 header with no payload (next header 59), fe80::1 -> fe80::2.
std::string ipv6_empty() {
  return "6000000000003b40" "fe800000000000000000000000000001" "fe800000000000000000000000000002";
}

class PeerBnepE2e : public kvl_peer::CapturedPeers {
 protected:
  void TearDown() override {
    if (c_) {
      EXPECT_TRUE(c_->Stop()) << c_->Diagnostics();
    }
    c_.reset();
    CapturedPeers::TearDown();
  }
  std::string ev(StackPeer* p, const std::string& prefix) { return p->WaitEvent(prefix, std::chrono::seconds(60)); }
  // Waits until BNEP knows its own address (read every 2 s after start).
  void WaitAddress(StackPeer* p, const std::string& addr) {
    ASSERT_TRUE(kvl_test::wait_for([&] {
      std::string me;
      return p->Ok("bnep_me", &me) && me == addr;
    }, std::chrono::seconds(20))) << diag();
  }
  // A opens a raw BNEP connection to B with the UUIDs given (hex of 2, 4
  // or 16 bytes); both report it up; the handles.
  void Connect(const std::string& local, const std::string& remote, std::string* ha, std::string* hb) {
    ASSERT_TRUE(a_->Ok("bnep_connect " + kB + " " + local + " " + remote, ha)) << diag();
    std::string ind = ev(b_.get(), "bnep_conn_ind ");
    ASSERT_FALSE(ind.empty()) << diag();
    *hb = kvl_peer::word(ind, 1);
    EXPECT_EQ("bnep_state " + *ha + " " + kB + " 0 0", ev(a_.get(), "bnep_state ")) << diag();
    EXPECT_EQ("bnep_state " + *hb + " " + kA + " 0 0", ev(b_.get(), "bnep_state ")) << diag();
  }
  // Stops every daemon and reads both captures: at least min BNEP packets
  // each, none malformed; returns capture a's BNEP fields, a line each.
  std::string StopAndDecode(size_t min_packets, const std::string& fields) {
    if (c_) {
      EXPECT_TRUE(c_->Stop()) << c_->Diagnostics();
    }
    c_.reset();
    StopCounted();
    if (!kvl::test::have_tshark()) return "";
    std::string out;
    for (int i : {0, 1}) {
      SCOPED_TRACE(cap(i));
      const std::string q = "tshark -r '" + cap(i) + "' ";
      std::string pk = kvl::test::run(q + "-Y btbnep -T fields " + fields + " 2>/dev/null");
      size_t n = 0;
      for (const std::string& l : kvl::test::split(pk, '\n'))
        if (!l.empty()) ++n;
      EXPECT_GE(n, min_packets) << pk;
      EXPECT_EQ("", kvl::test::capture_faults(cap(i)));
      if (i == 0) out = pk;
    }
    return out;
  }
  // a, b and a third daemon c on the same air, all connectable.
  void StartThree() {
    sim_options_ = [this](kvlsim::SimOptions& o) { kvl_peer::add_third_stack(root_, o); };
    ASSERT_NO_FATAL_FAILURE(StartConnectable());
    c_ = std::make_unique<StackPeer>(root_.path() + "/c", "c", peer_trace_level_);
    std::string err;
    ASSERT_TRUE(c_->Start(&err)) << err;
    ASSERT_TRUE(c_->Ok("set_connectable connectable")) << c_->Diagnostics();
    ASSERT_TRUE(c_->Ok("sec_confirm accept")) << c_->Diagnostics();
  }
  std::unique_ptr<StackPeer> c_;
};

TEST_F(PeerBnepE2e, SetupWithEachUuidSizeRoleChangesHeaderTypesAndFilters) {
  ASSERT_NO_FATAL_FAILURE(StartConnectable());
  for (StackPeer* p : {a_.get(), b_.get()}) ASSERT_TRUE(p->Ok("bnep_register")) << diag();
  ASSERT_NO_FATAL_FAILURE(WaitAddress(a_.get(), kA));
  ASSERT_NO_FATAL_FAILURE(WaitAddress(b_.get(), kB));
  std::string ha, hb;
  ASSERT_NO_FATAL_FAILURE(Connect("1115", "1116", &ha, &hb));
  std::string st;
  ASSERT_TRUE(b_->Ok("bnep_status " + hb, &st));
  EXPECT_EQ("mtu=1691 q=0 filters=0,0,0,0 local=0x1116 remote=0x1115", st);
  // Role changes carried with 32-bit and then 128-bit UUIDs.
  ASSERT_TRUE(a_->Ok("bnep_connect " + kB + " 00001116 00001115")) << diag();
  EXPECT_EQ("bnep_conn_ind " + hb + " " + kA + " 0x00001116 0x00001115 1", ev(b_.get(), "bnep_conn_ind ")) << diag();
  EXPECT_EQ("bnep_state " + ha + " " + kB + " 0 1", ev(a_.get(), "bnep_state ")) << diag();
  EXPECT_EQ("bnep_state " + hb + " " + kA + " 0 1", ev(b_.get(), "bnep_state ")) << diag();
  ASSERT_TRUE(b_->Ok("bnep_status " + hb, &st));
  EXPECT_EQ("mtu=1691 q=0 filters=0,0,0,0 local=0x00001115 remote=0x00001116", st);
  const std::string base = "00001000800000805f9b34fb";
  ASSERT_TRUE(a_->Ok("bnep_connect " + kB + " 00001115" + base + " 00001116" + base)) << diag();
  EXPECT_EQ("bnep_conn_ind " + hb + " " + kA + " 00001115" + base + " 00001116" + base + " 1",
            ev(b_.get(), "bnep_conn_ind ")) << diag();
  EXPECT_EQ("bnep_state " + ha + " " + kB + " 0 1", ev(a_.get(), "bnep_state ")) << diag();
  EXPECT_EQ("bnep_state " + hb + " " + kA + " 0 1", ev(b_.get(), "bnep_state ")) << diag();

  // The four header types: from a's own address to b (type 2), from a
  // bridged source (3), to another destination (4), both foreign (0).
  struct Frame {
    std::string dst, src, proto, payload, want_src, want_dst;
  } frames[] = {
      {kB, "-", "0x0800", icmp_echo(1), kA, kB},
      {kB, kBridged, "0x0800", icmp_echo(2), kBridged, kB},
      {kBroadcast, "-", "0x0806", arp_request(), kA, kBroadcast},
      {kOther, kBridged, "0x0800", icmp_echo(3), kBridged, kOther},
      {kB, "-", "0x8100", "0005" "0800" + icmp_echo(4), kA, kB},
  };
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.dst + " " + f.src);
    ASSERT_TRUE(a_->Ok("bnep_write " + ha + " " + f.dst + " " + f.src + " " + f.proto + " " + f.payload)) << diag();
    const std::string want = "bnep_data " + hb + " " + f.want_src + " " + f.want_dst + " " + f.proto + " " +
                             std::to_string(f.payload.size() / 2) + " 0 ";
    std::string got = ev(b_.get(), "bnep_data ");
    EXPECT_EQ(want, got.substr(0, want.size())) << diag();
  }
  // A frame of 1000 bytes (of a local experimental type) arrives whole.
  ASSERT_TRUE(a_->Ok("bnep_write " + ha + " " + kB + " - 0x88b5 n1000")) << diag();
  EXPECT_EQ(0u, ev(b_.get(), "bnep_data ").rfind("bnep_data " + hb + " " + kA + " " + kB + " 0x88b5 1000 0 #", 0));

  // b's protocol filters on a's frames: IPv4 to ARP, and IPv6.
  ASSERT_TRUE(b_->Ok("bnep_pfilter " + hb + " 0800-0806 86dd-86dd")) << diag();
  EXPECT_EQ("bnep_filt " + ha + " 1 0 8 0800080686dd86dd", ev(a_.get(), "bnep_filt ")) << diag();
  EXPECT_EQ("bnep_filt " + hb + " 0 0 0 -", ev(b_.get(), "bnep_filt ")) << diag();
  struct Filtered {
    std::string dst, proto, payload, reply;
  } filtered[] = {
      {kB, "0x0800", icmp_echo(5), "OK"},
      {kBroadcast, "0x0806", arp_request(), "OK"},
      {kB, "0x8100", "0005" "86dd" + ipv6_empty(), "OK"},
      {kB, "0x8100", "0005" "0842" "6000", "ERR bnep_write result 16"},
      {kB, "0x0842", "00112233", "ERR bnep_write result 16"},
  };
  for (const Filtered& f : filtered) {
    SCOPED_TRACE(f.proto + " " + f.payload);
    std::string r = a_->Do("bnep_write " + ha + " " + f.dst + " - " + f.proto + " " + f.payload);
    EXPECT_EQ(f.reply, r.substr(0, f.reply.size())) << r;
    if (f.reply == "OK") {
      EXPECT_FALSE(ev(b_.get(), "bnep_data ").empty()) << diag();
    }
  }
  // Multicast ranges: one range lets its addresses pass; unicast is never
  // excluded; the all-zero range excludes every multicast address.
  ASSERT_TRUE(b_->Ok("bnep_pfilter " + hb)) << diag();
  EXPECT_EQ("bnep_filt " + ha + " 1 0 0 -", ev(a_.get(), "bnep_filt ")) << diag();
  EXPECT_EQ("bnep_filt " + hb + " 0 0 0 -", ev(b_.get(), "bnep_filt ")) << diag();
  ASSERT_TRUE(b_->Ok("bnep_mfilter " + hb + " 01005e000000-01005e7fffff")) << diag();
  EXPECT_EQ("bnep_mfilt " + ha + " 1 0 12 01005e00000001005e7fffff", ev(a_.get(), "bnep_mfilt ")) << diag();
  EXPECT_EQ("bnep_mfilt " + hb + " 0 0 0 -", ev(b_.get(), "bnep_mfilt ")) << diag();
  EXPECT_TRUE(a_->Ok("bnep_write " + ha + " 01:00:5E:00:00:01 - 0x0800 " + icmp_echo(6))) << diag();
  EXPECT_FALSE(ev(b_.get(), "bnep_data ").empty());
  EXPECT_EQ("ERR bnep_write result 16", a_->Do("bnep_write " + ha + " 33:33:00:00:00:01 - 0x86dd " + ipv6_empty()));
  EXPECT_EQ("ERR bnep_write result 16", a_->Do("bnep_write " + ha + " " + kBroadcast + " - 0x0806 " + arp_request()));
  ASSERT_TRUE(b_->Ok("bnep_mfilter " + hb + " 000000000000-000000000000")) << diag();
  EXPECT_FALSE(ev(a_.get(), "bnep_mfilt ").empty());
  EXPECT_EQ("ERR bnep_write result 16", a_->Do("bnep_write " + ha + " 01:00:5E:00:00:01 - 0x0800 " + icmp_echo(7)));
  EXPECT_TRUE(a_->Ok("bnep_write " + ha + " " + kB + " - 0x0800 " + icmp_echo(8))) << diag();
  EXPECT_FALSE(ev(b_.get(), "bnep_data ").empty());
  ASSERT_TRUE(a_->Ok("bnep_status " + ha, &st));
  EXPECT_EQ("mtu=1691 q=0 filters=0,0,0,65535", st.substr(0, st.find(" local")));

  // Control messages b must answer: an unknown control type (not
  // understood), a protocol filter set of 6 ranges (too many: 3), a
  // multicast set of 72 bytes (3), a range whose start is above its end
  // (2). A list that is no whole number of ranges is in bnep_conn_test:
  // tshark marks it malformed.
  const std::string six = "0800080008000800080008000800080008000800" "08000800";
  for (const std::string& raw : {std::string("0107"), "01030018" + six,
                                 "01050048" + std::string(144, '1'), std::string("0103000408060800")}) {
    ASSERT_TRUE(a_->Ok("bnep_raw " + ha + " " + raw)) << diag();
  }
  // b's filters stay as they were: a's frames still pass.
  EXPECT_TRUE(a_->Ok("bnep_write " + ha + " " + kB + " - 0x0842 00112233")) << diag();
  EXPECT_FALSE(ev(b_.get(), "bnep_data " + hb + " " + kA + " " + kB + " 0x0842").empty()) << diag();
  // b answers in order on its channel: once its next frame is at a, so are its answers.
  EXPECT_TRUE(b_->Ok("bnep_write " + hb + " " + kA + " - 0x0842 44556677")) << diag();
  EXPECT_EQ("bnep_data " + ha + " " + kB + " " + kA + " 0x0842 4 0 44556677", ev(a_.get(), "bnep_data ")) << diag();

  ASSERT_TRUE(a_->Ok("bnep_disconnect " + ha)) << diag();
  EXPECT_EQ("bnep_state " + hb + " " + kA + " 1 0", ev(b_.get(), "bnep_state ")) << diag();

  std::string f = StopAndDecode(30, "-e btbnep.bnep_type -e btbnep.control_type -e btbnep.uuid_size "
                                    "-e btbnep.unknown_control_type -e btbnep.filter_net_type_response_message "
                                    "-e btbnep.filter_multi_addr_response_message");
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  // Header types as they went: each type and the set-ups of each UUID size.
  for (const char* want : {"0x00\t", "0x02\t", "0x03\t", "0x04\t", "0x01\t0x01\t2", "0x01\t0x01\t4", "0x01\t0x01\t16",
                           "0x01\t0x00\t\t0x07", "0x01\t0x04\t\t\t0x0003", "0x01\t0x04\t\t\t0x0002",
                           "0x01\t0x06\t\t\t\t0x0003"})
    EXPECT_NE(std::string::npos, ("\n" + f).find(std::string("\n") + want)) << want << "\n" << f;
  // The inner protocols tshark found in a's capture.
  std::string inner = kvl::test::run("tshark -r '" + cap(0) + "' -Y 'btbnep && (arp || icmp || vlan)' -T fields "
                                     "-e arp.opcode -e icmp.type -e vlan.id 2>/dev/null");
  EXPECT_NE(std::string::npos, inner.find("1\t\t")) << inner;       // the ARP request
  EXPECT_NE(std::string::npos, inner.find("\t8\t5")) << inner;      // the tagged echo
  EXPECT_NE(std::string::npos, inner.find("\t8\t\n")) << inner;     // an untagged echo
}

TEST_F(PeerBnepE2e, PanRolesRulesRelayAndARefusedRoleChange) {
  ASSERT_NO_FATAL_FAILURE(StartThree());
  for (StackPeer* p : {a_.get(), b_.get(), c_.get()}) ASSERT_TRUE(p->Ok("pan_register")) << diag();
  EXPECT_EQ("ERR pan_role result 19", b_->Do("pan_role 8"));
  std::string recs;
  // b is a NAP that could also be a user: a user's role asked of it is
  // then refused by the rule on users, not by its security.
  ASSERT_TRUE(b_->Ok("pan_role 5", &recs)) << diag();
  std::vector<std::string> r = kvl::test::split(recs.substr(recs.find('=') + 1), ',');
  ASSERT_EQ(3u, r.size()) << recs;
  EXPECT_NE("0x00000000", r[0]);
  EXPECT_EQ("0x00000000", r[1]);
  EXPECT_NE("0x00000000", r[2]);
  for (StackPeer* p : {a_.get(), c_.get()}) ASSERT_TRUE(p->Ok("pan_role 1")) << diag();
  ASSERT_NO_FATAL_FAILURE(WaitAddress(a_.get(), kA));
  ASSERT_NO_FATAL_FAILURE(WaitAddress(b_.get(), kB));
  ASSERT_NO_FATAL_FAILURE(WaitAddress(c_.get(), kC));

  // Two users join the NAP; it asks for a bridge for each.
  std::string ha, hc;
  ASSERT_TRUE(a_->Ok("pan_connect " + kB + " 1 4", &ha)) << diag();
  EXPECT_EQ("pan_state " + ha + " " + kB + " 0 0 1 4", ev(a_.get(), "pan_state ")) << diag();
  std::string sb = ev(b_.get(), "pan_state ");
  const std::string hba = kvl_peer::word(sb, 1);
  EXPECT_EQ("pan_state " + hba + " " + kA + " 0 0 4 1", sb) << diag();
  EXPECT_EQ("pan_bridge " + kA + " 1", ev(b_.get(), "pan_bridge ")) << diag();
  ASSERT_TRUE(c_->Ok("pan_connect " + kB + " 1 4", &hc)) << c_->Diagnostics();
  EXPECT_EQ("pan_state " + hc + " " + kB + " 0 0 1 4", ev(c_.get(), "pan_state ")) << c_->Diagnostics();
  sb = ev(b_.get(), "pan_state ");
  const std::string hbc = kvl_peer::word(sb, 1);
  EXPECT_EQ("pan_state " + hbc + " " + kC + " 0 0 4 1", sb) << diag();
  EXPECT_EQ("pan_bridge " + kC + " 1", ev(b_.get(), "pan_bridge ")) << diag();
  // A user with a connection makes no second one.
  EXPECT_EQ("ERR pan_connect result 7", a_->Do("pan_connect " + kC + " 1 4"));

  // A unicast frame from a to c is relayed by the NAP without reaching
  // its upper layer; a broadcast is copied to c and handed up to be
  // forwarded; a frame to an address no connection has goes up too.
  const std::string echo = icmp_echo(9);
  ASSERT_TRUE(a_->Ok("pan_write " + ha + " " + kC + " - 0x0800 " + echo)) << diag();
  EXPECT_EQ("pan_data " + hc + " " + kA + " " + kC + " 0x0800 36 0 0 " + echo, ev(c_.get(), "pan_data "))
      << c_->Diagnostics();
  ASSERT_TRUE(a_->Ok("pan_write " + ha + " " + kBroadcast + " - 0x0806 " + arp_request())) << diag();
  EXPECT_EQ("pan_data " + hc + " " + kA + " " + kBroadcast + " 0x0806 28 0 0 " + arp_request(),
            ev(c_.get(), "pan_data ")) << c_->Diagnostics();
  EXPECT_EQ("pan_data " + hba + " " + kA + " " + kBroadcast + " 0x0806 28 0 1 " + arp_request(),
            ev(b_.get(), "pan_data ")) << diag();
  ASSERT_TRUE(a_->Ok("pan_write " + ha + " " + kOther + " - 0x0800 " + echo)) << diag();
  EXPECT_EQ("pan_data " + hba + " " + kA + " " + kOther + " 0x0800 36 0 1 " + echo, ev(b_.get(), "pan_data "))
      << diag();
  // The NAP writes to one user by handle.
  ASSERT_TRUE(b_->Ok("pan_write " + hbc + " " + kC + " - 0x0800 " + echo)) << diag();
  EXPECT_EQ("pan_data " + hc + " " + kB + " " + kC + " 0x0800 36 0 0 " + echo, ev(c_.get(), "pan_data "));

  // a asks to become the GN of its connection; the NAP, with two users,
  // refuses: a keeps its old roles, and frames still flow.
  ASSERT_TRUE(a_->Ok("pan_role 3")) << diag();
  ASSERT_TRUE(a_->Ok("pan_connect " + kB + " 2 1")) << diag();
  EXPECT_EQ("pan_state " + ha + " " + kB + " 8 1 0 0", ev(a_.get(), "pan_state ")) << diag();
  std::string st;
  ASSERT_TRUE(a_->Ok("pan_status", &st));
  EXPECT_EQ("role=3 active=1 conns=1", st);
  ASSERT_TRUE(a_->Ok("pan_write " + ha + " " + kOther + " - 0x0800 " + echo)) << diag();
  EXPECT_EQ("pan_data " + hba + " " + kA + " " + kOther + " 0x0800 36 0 1 " + echo, ev(b_.get(), "pan_data "))
      << diag();
  // A connection filter set through PAN, answered.
  ASSERT_TRUE(a_->Ok("pan_pfilter " + ha + " 0800-0806")) << diag();
  EXPECT_EQ("pan_filt " + hba + " 1 0 4 08000806", ev(b_.get(), "pan_filt ")) << diag();
  EXPECT_EQ("pan_filt " + ha + " 0 0 0 -", ev(a_.get(), "pan_filt ")) << diag();
  EXPECT_EQ("ERR pan_write result 16", b_->Do("pan_write " + hba + " " + kA + " - 0x86dd " + ipv6_empty()));

  // The user leaves: the NAP reports it and releases the bridge.
  ASSERT_TRUE(a_->Ok("pan_disconnect " + ha)) << diag();
  EXPECT_EQ("pan_state " + hba + " " + kA + " 1 0 0 0", ev(b_.get(), "pan_state ")) << diag();
  EXPECT_EQ("pan_bridge " + kA + " 0", ev(b_.get(), "pan_bridge ")) << diag();
  ASSERT_TRUE(b_->Ok("pan_status", &st));
  EXPECT_EQ("role=5 active=4 conns=1", st);

  std::string f = StopAndDecode(10, "-e btbnep.bnep_type -e btbnep.control_type");
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  std::string inner = kvl::test::run("tshark -r '" + cap(1) + "' -Y 'btbnep && (arp || icmp)' -T fields "
                                     "-e arp.opcode -e icmp.type 2>/dev/null");
  EXPECT_NE(std::string::npos, inner.find("1\t")) << inner;
  EXPECT_NE(std::string::npos, inner.find("\t8")) << inner;
}

}  // namespace

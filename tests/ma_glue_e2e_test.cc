// The message access glue in the daemon itself, driven as the messaging
// application drives it: kvld on controller a with its client interface
// (this test is the messaging application on MSE and the Bluetooth
// service on DTUN, answering pairing and authorisation yes), a whole
// stack on controller b whose console's MAP client is the remote client.
// Every event arrives with its size and every answer is sent with its
// own; each access, registration and inbox update waits for the
// application's decision; the application's message file is read to the
// peer block by block and left in place; a path outside the message
// folders is refused; pushes become files of their own, parsed first.
// No subject or phone number reaches the daemon's log. Both controllers
// count no fault; every frame decodes in tshark, none malformed.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "adaptation/btapp/btapp_mse.h"
#include "glue_e2e_fixture.h"
#include "trace/testing/tshark_test_util.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

const char kAddrA[] = "02:4B:56:00:00:0A";
const std::string kSubject = "Lunch at 1? <&>";
const std::string kNumber = "+447900123456";

std::string bmsg(const std::string& text, const std::string& folder = "telecom/msg/outbox") {
  return "BEGIN:BMSG\r\nVERSION:1.0\r\nSTATUS:UNREAD\r\nTYPE:SMS_GSM\r\nFOLDER:" + folder +
         "\r\nBEGIN:BENV\r\nBEGIN:BBODY\r\nCHARSET:UTF-8\r\nLENGTH:" + std::to_string(text.size() + 22) +
         "\r\nBEGIN:MSG\r\n" + text + "\r\nEND:MSG\r\nEND:BBODY\r\nEND:BENV\r\nEND:BMSG\r\n";
}
// The console's form: line breaks written as \r\n.
std::string console(std::string s) {
  for (size_t k; (k = s.find("\r\n")) != std::string::npos;) s.replace(k, 2, "\\r\\n");
  return s;
}

class MaGlueE2e : public kvl_e2e::GlueE2e {
 protected:
  MaGlueE2e() : GlueE2e(SUB_MSE) {}
  // The next MSE event, which must be id with exactly size bytes.
  Bytes next(uint16_t id, size_t size, std::chrono::milliseconds t = 30s) {
    const auto end = std::chrono::steady_clock::now() + t;
    while (std::chrono::steady_clock::now() < end) {
      auto f = kvlif::read_frame(client_, 200);
      if (!f) continue;
      EXPECT_EQ(id, f->id) << std::hex << "event 0x" << f->id;
      EXPECT_EQ(size, f->payload.size()) << std::hex << "event 0x" << f->id;
      return f->payload;
    }
    ADD_FAILURE() << std::hex << "no event 0x" << id;
    return Bytes(size);
  }
  // Nothing more from the glue for a while.
  bool quiet(std::chrono::milliseconds t = 500ms) { return !kvlif::read_frame(client_, int(t.count())); }
  void send(uint16_t id, const Bytes& b) { ASSERT_TRUE(kvlif::send_frame(client_, id, SUB_MSE, b)); }
  static Bytes u32(uint32_t v) {
    Bytes b(4);
    kvl::ByteWriter(b).u32le(v);
    return b;
  }
  static void put(Bytes& b, size_t at, const std::string& s) { std::copy(s.begin(), s.end(), b.begin() + long(at)); }
  static std::string text(const Bytes& b, size_t at) { return reinterpret_cast<const char*>(b.data() + at); }
  // Waits for an access request of oper and answers it.
  std::string access(uint8_t oper, uint8_t grant) {
    const Bytes a = next(KVLIF_MSE_ACCESS_EVT, 564);
    EXPECT_EQ(oper, a[4]);
    EXPECT_EQ((Bytes{0x02, 0x4B, 0x56, 0x00, 0x00, 0x0B}), Bytes(a.begin() + 5, a.begin() + 11));
    Bytes rsp(a.begin(), a.begin() + 4);
    rsp.push_back(a[4]);
    rsp.push_back(grant);
    send(KVLIF_MSE_ACCESS_RSP, rsp);
    return text(a, 52);
  }
  // Starts instance 0 (asked twice: the second finds it running) and
  // finds its channel from b.
  void start() {
    Bytes start(563);
    put(start, 0, "MAP-SMS");
    put(start, 50, "/telecom");
    start[562] = BTA_MA_MSG_TYPE_SMS_GSM;
    for (int i = 0; i < 2; ++i) {
      send(KVLIF_MSE_START_REQ, start);
      const Bytes st = next(KVLIF_MSE_STARTED_EVT, 57);
      EXPECT_EQ("MAP-SMS", text(st, 0));
      EXPECT_EQ((Bytes{2, 0, 0, 0, 0, 0, 0}), Bytes(st.begin() + 50, st.end()));
    }
    // A root with a dot part is refused; so is a request cut short.
    Bytes bad(563);
    put(bad, 0, "MAP-MMS");
    put(bad, 50, "/telecom/../etc");
    bad[562] = BTA_MA_MSG_TYPE_MMS;
    send(KVLIF_MSE_START_REQ, bad);
    Bytes refused(57);
    refused[51] = 1;
    EXPECT_EQ(refused, next(KVLIF_MSE_STARTED_EVT, 57));
    send(KVLIF_MSE_START_REQ, Bytes(562));
    EXPECT_TRUE(quiet());
    EXPECT_TRUE(MakeConnectable()) << diag();
    EXPECT_TRUE(b_->Ok(std::string("sdp_search ") + kAddrA + " 4402 attr")) << diag();
    const std::string sdp = ev("sdp_done");
    std::smatch m;
    if (!std::regex_search(sdp, m, std::regex("scn=([0-9]+)"))) {
      ADD_FAILURE() << sdp << diag();
      return;
    }
    scn_ = m[1];
  }
  // Connects b's client to the instance; the session id.
  uint32_t connect() {
    EXPECT_TRUE(b_->Ok(std::string("map_connect ") + kAddrA + " " + scn_)) << diag();
    EXPECT_EQ("map connect 0x20", ev("map connect")) << diag();
    const Bytes open = next(KVLIF_MSE_OPEN_EVT, 256);
    EXPECT_EQ(0u, kvl::ByteReader(open).u32le());
    EXPECT_EQ("0x02:0x4b:0x56:0x00:0x00:0x0b", text(open, 8));
    EXPECT_TRUE(std::all_of(open.begin() + 38, open.end(), [](uint8_t c) { return c == 0; }));
    return kvl::ByteReader(open.data() + 4, 4).u32le();
  }
  // Ends the session and the instance, stops the daemon; then tshark.
  void finish(uint32_t sess) {
    ASSERT_TRUE(b_->Ok("map_disconnect")) << diag();
    EXPECT_EQ("map disconnect 0x20", ev("map disconnect")) << diag();
    const Bytes close = next(KVLIF_MSE_CLOSE_EVT, 8);
    EXPECT_EQ(u32(0), Bytes(close.begin(), close.begin() + 4));
    EXPECT_EQ(u32(sess), Bytes(close.begin() + 4, close.end()));
    send(KVLIF_MSE_STOP_REQ, u32(0));
    const Bytes stopped = next(KVLIF_MSE_STOPPED_EVT, 6);
    EXPECT_EQ((Bytes{0, 0, 0, 0, 0, 0}), stopped);
    StopKvld();
    const std::string l = whole_log();
    EXPECT_EQ(std::string::npos, l.find(kSubject)) << "a subject logged";
    EXPECT_EQ(std::string::npos, l.find(kNumber)) << "a phone number logged";
    EXPECT_EQ(std::string::npos, l.find("7900123")) << "a phone number logged";
    if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
    ExpectCapturesClean({"btrfcomm.dlci==" + std::to_string(std::stoul(scn_) * 2) + ",obex"});
  }
  // The buffer size of the last block the glue read, from its log line.
  std::vector<int> block_sizes() {
    std::vector<int> out;
    const std::string l = whole_log();
    const std::regex re("btapp_mse_get_msg msg size=([0-9]+) buf_size=([0-9]+)");
    for (auto it = std::sregex_iterator(l.begin(), l.end(), re); it != std::sregex_iterator(); ++it) {
      out.push_back(std::stoi((*it)[1]));
      out.push_back(std::stoi((*it)[2]));
    }
    return out;
  }
  // One GET of handle 2a served from the application's file at dev_path.
  Bytes serve_get(uint32_t sess, const std::string& dev_path, uint8_t status = 0) {
    EXPECT_TRUE(b_->Ok("map_get x-bt/message 2a /data/m.bmsg 20=01")) << diag();
    EXPECT_EQ("", access(BTA_MSE_OPER_GET_MSG, 1));
    const Bytes g = next(KVLIF_MSE_GET_MSG_EVT, 14);
    EXPECT_EQ(u32(sess), Bytes(g.begin(), g.begin() + 4));
    EXPECT_EQ((Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0x2a, 1}), Bytes(g.begin() + 4, g.end()));
    Bytes rsp(13 + dev_path.size() + 1);
    put(rsp, 0, std::string(reinterpret_cast<const char*>(u32(sess).data()), 4));
    rsp[4] = status;
    put(rsp, 13, dev_path);
    send(KVLIF_MSE_GET_MSG_RSP, rsp);
    return g;
  }

  std::string scn_;
};

TEST_F(MaGlueE2e, FoldersListingsAndStatusGoThroughTheApplication) {
  root_.write("b/data/.keep", "");
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_FALSE(scn_.empty());

  // A folder change through a plain OBEX client: asked, then told.
  std::string h;
  ASSERT_TRUE(b_->Ok(std::string("obx_connect ") + kAddrA + " rfc " + scn_ +
                     " target bb582b40420c11dbb0de0800200c9a66", &h)) << diag();
  ASSERT_EQ("obx_cl " + h + " connect_rsp 0x20 8065", ev("obx_cl " + h + " connect_rsp")) << diag();
  const uint32_t first = kvl::ByteReader(next(KVLIF_MSE_OPEN_EVT, 256).data() + 4, 4).u32le();
  ASSERT_TRUE(b_->Ok("obx_setpath " + h + " 2 msg")) << diag();
  EXPECT_EQ("/telecom/msg", access(BTA_MSE_OPER_SETPATH, 1));
  const Bytes sf = next(KVLIF_MSE_SET_FOLDER_EVT, 516);
  EXPECT_EQ(u32(first), Bytes(sf.begin(), sf.begin() + 4));
  EXPECT_EQ("/telecom/msg", text(sf, 4));
  EXPECT_EQ("obx_cl " + h + " setpath_rsp 0x20", ev("obx_cl " + h + " setpath_rsp")) << diag();
  ASSERT_TRUE(b_->Ok("obx_setpath " + h + " 2 inbox")) << diag();
  access(BTA_MSE_OPER_SETPATH, 0);
  EXPECT_EQ("obx_cl " + h + " setpath_rsp 0x41", ev("obx_cl " + h + " setpath_rsp")) << diag();
  ASSERT_TRUE(b_->Ok("obx_disconnect " + h)) << diag();
  EXPECT_EQ("obx_cl " + h + " disconnect_rsp 0x20", ev("obx_cl " + h + " disconnect_rsp")) << diag();
  next(KVLIF_MSE_CLOSE_EVT, 8);
  EXPECT_EQ("obx_cl " + h + " close 0x00", ev("obx_cl " + h + " close")) << diag();
  const uint32_t sess = connect();

  // Folder listing: one entry, then "no more" (2) ends it well; a name
  // that is not one name, or status 3, fails the listing.
  ASSERT_TRUE(b_->Ok("map_get x-obex/folder-listing - /data/fl.xml")) << diag();
  Bytes fe = next(KVLIF_MSE_GET_FOLDER_ENTRY_EVT, 524);
  EXPECT_EQ(u32(sess), Bytes(fe.begin(), fe.begin() + 4));
  EXPECT_EQ("/telecom", text(fe, 4));
  EXPECT_EQ(u32(1), Bytes(fe.begin() + 516, fe.begin() + 520));
  Bytes entry(544);
  std::copy(fe.begin(), fe.begin() + 4, entry.begin());
  kvl::ByteWriter(entry.data() + 5, 8).u32le(0x1234567).u32le(0);
  put(entry, 13, "msg");
  put(entry, 525, "20261227T101500Z");
  entry[543] = 1;
  send(KVLIF_MSE_FOLDER_ENTRY_RSP, entry);
  fe = next(KVLIF_MSE_GET_FOLDER_ENTRY_EVT, 524);
  EXPECT_EQ(u32(0), Bytes(fe.begin() + 516, fe.begin() + 520));
  EXPECT_EQ(u32(0x1234567), Bytes(fe.begin() + 520, fe.end())) << "the reference word comes back";
  entry[4] = 2;
  send(KVLIF_MSE_FOLDER_ENTRY_RSP, entry);
  EXPECT_EQ(0u, ev("map get").find("map get 0x20 ")) << diag();
  const std::string fl = root_.read("b/data/fl.xml");
  EXPECT_NE(std::string::npos, fl.find("<folder name=\"msg\"/>")) << fl;
  struct Bad {
    uint8_t status;
    const char* name;
  };
  for (const Bad& bad : {Bad{0, "../etc"}, Bad{0, "a/b"}, Bad{3, "msg"}}) {
    SCOPED_TRACE(bad.name);
    ASSERT_TRUE(b_->Ok("map_get x-obex/folder-listing - -")) << diag();
    next(KVLIF_MSE_GET_FOLDER_ENTRY_EVT, 524);
    Bytes e(544);
    put(e, 0, std::string(reinterpret_cast<const char*>(u32(sess).data()), 4));
    e[4] = bad.status;
    put(e, 13, bad.name);
    send(KVLIF_MSE_FOLDER_ENTRY_RSP, e);
    EXPECT_EQ(0u, ev("map get").find("map get 0x44 ")) << diag();
  }

  // Message listing: asked first; the info, one entry and the end.
  ASSERT_TRUE(b_->Ok("map_get x-bt/MAP-msg-listing msg /data/ml.xml 1=000a")) << diag();
  EXPECT_EQ("/telecom/msg", access(BTA_MSE_OPER_GET_MSG_LIST, 1));
  for (int round = 0; round < 3; ++round) {
    auto f = kvlif::read_frame(client_, 30000);
    ASSERT_TRUE(f) << diag();
    if (f->id == KVLIF_MSE_GET_MSG_LIST_INFO_EVT) {
      ASSERT_EQ(1078u, f->payload.size());
      EXPECT_EQ("/telecom/msg", text(f->payload, 4));
      EXPECT_EQ(10, f->payload[520]) << "the maximum list count";
      Bytes info(25);
      std::copy(f->payload.begin(), f->payload.begin() + 4, info.begin());
      put(info, 5, "20261227T101500");
      info[22] = 1;
      info[23] = 1;
      // Cut short: dropped, the listing still waits for the whole answer.
      send(KVLIF_MSE_MSG_LIST_INFO_RSP, Bytes(info.begin(), info.end() - 1));
      send(KVLIF_MSE_MSG_LIST_INFO_RSP, info);
    } else {
      ASSERT_EQ(KVLIF_MSE_GET_MSG_LIST_ENTRY_EVT, f->id);
      ASSERT_EQ(521u, f->payload.size());
      Bytes e(1589);
      std::copy(f->payload.begin(), f->payload.begin() + 4, e.begin());
      if (f->payload[516] == 1) {
        kvl::ByteWriter(e.data() + 9, 4).u32le(BTA_MA_ML_MASK_SUBJECT | BTA_MA_ML_MASK_SENDER_ADDR);
        e[33] = 0x2a;
        e[34] = BTA_MA_MSG_TYPE_SMS_GSM;
        put(e, 36, kSubject);
        put(e, 565, kNumber);
      } else {
        e[4] = 2;
      }
      send(KVLIF_MSE_MSG_LIST_ENTRY_RSP, e);
    }
  }
  const std::string mlev = ev("map get");
  EXPECT_EQ(0u, mlev.find("map get 0x20 ")) << mlev << diag();
  const std::string ml = root_.read("b/data/ml.xml");
  EXPECT_NE(std::string::npos, ml.find("subject = \"Lunch at 1? &lt;&amp;&gt;\"")) << ml;
  EXPECT_NE(std::string::npos, ml.find("sender_addressing = \"" + kNumber + "\"")) << ml;
  // Refused by the application: the peer hears so, nothing is asked.
  ASSERT_TRUE(b_->Ok("map_get x-bt/MAP-msg-listing msg -")) << diag();
  access(BTA_MSE_OPER_GET_MSG_LIST, 0);
  EXPECT_EQ(0u, ev("map get").find("map get 0x41 ")) << diag();
  EXPECT_TRUE(quiet());

  // Read status: told, answered at once. Deleted status: asked, then the
  // application's answer.
  ASSERT_TRUE(b_->Ok("map_put x-bt/messageStatus 2a 0 23=00 24=01")) << diag();
  Bytes ss = next(KVLIF_MSE_SET_MSG_STATUS_EVT, 14);
  EXPECT_EQ((Bytes{0, 0, 0, 0, 0, 0, 0, 0x2a, 1, 1}), Bytes(ss.begin() + 4, ss.end()));
  EXPECT_EQ("map put 0x20", ev("map put")) << diag();
  ASSERT_TRUE(b_->Ok("map_put x-bt/messageStatus 2a 0 23=01 24=01")) << diag();
  access(BTA_MSE_OPER_DEL_MSG, 1);
  ss = next(KVLIF_MSE_SET_MSG_STATUS_EVT, 14);
  EXPECT_EQ((Bytes{0, 0, 0, 0, 0, 0, 0, 0x2a, 2, 1}), Bytes(ss.begin() + 4, ss.end()));
  Bytes st_rsp = u32(sess);
  st_rsp.push_back(2);
  st_rsp.push_back(1);
  send(KVLIF_MSE_SET_MSG_STATUS_RSP, st_rsp);
  EXPECT_EQ("map put 0x43", ev("map put")) << "the store's failure reaches the peer" << diag();

  // Notification registration refused and inbox update granted, each by
  // the application.
  ASSERT_TRUE(b_->Ok("map_put x-bt/MAP-NotificationRegistration - 0 14=01")) << diag();
  access(BTA_MSE_OPER_NOTIF_REG, 0);
  EXPECT_EQ("map put 0x53", ev("map put")) << diag();
  ASSERT_TRUE(b_->Ok("map_put x-bt/MAP-messageUpdate - 0")) << diag();
  access(BTA_MSE_OPER_UPDATE_INBOX, 1);
  EXPECT_EQ(u32(sess), next(KVLIF_MSE_UPDATE_INBOX_EVT, 4));
  EXPECT_EQ("map put 0x20", ev("map put")) << diag();
  ASSERT_NO_FATAL_FAILURE(finish(sess));
}

TEST_F(MaGlueE2e, MessagesAreReadFromTheApplicationAndPushesCollected) {
  root_.write("b/data/.keep", "");
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_FALSE(scn_.empty());
  const uint32_t sess = connect();

  // A short message: one block, the application's file left in place.
  const std::string small = bmsg("see you " + kSubject);
  root_.write("a/data/msgs/m1.bmsg", small);
  serve_get(sess, "/data/msgs/m1.bmsg");
  EXPECT_EQ("map get 0x20 " + std::to_string(small.size()) + " 1", ev("map get")) << diag();
  EXPECT_EQ(small, root_.read("b/data/m.bmsg"));
  EXPECT_EQ(small, root_.read("a/data/msgs/m1.bmsg")) << "the application's file is not the daemon's to delete";
  std::vector<int> sizes = block_sizes();
  ASSERT_EQ(2u, sizes.size()) << log();
  const int room = sizes[1];
  ASSERT_GT(room, int(small.size()));

  // Exactly one buffer: a full block, then an empty final one.
  std::string full;
  for (size_t n = size_t(room) - bmsg("").size(); full.size() != size_t(room) && n > 0; --n)
    full = bmsg(std::string(n, 'x'));
  ASSERT_EQ(size_t(room), full.size());
  root_.write("a/telecom/full.bmsg", full);
  serve_get(sess, "/telecom/full.bmsg");
  EXPECT_EQ("map get 0x20 " + std::to_string(room) + " 2", ev("map get")) << diag();
  EXPECT_EQ(full, root_.read("b/data/m.bmsg"));
  sizes = block_sizes();
  ASSERT_EQ(6u, sizes.size()) << log();
  EXPECT_EQ((std::vector<int>{room, room, 0, room}), std::vector<int>(sizes.begin() + 2, sizes.end()));

  // Paths outside the message folders, and a message not found.
  root_.write("a/secret/x.bmsg", small);
  for (const char* bad : {"/secret/x.bmsg", "/data/../secret/x.bmsg", "/data/msgs/none.bmsg"}) {
    SCOPED_TRACE(bad);
    serve_get(sess, bad);
    EXPECT_EQ(0u, ev("map get").find("map get 0x44 ")) << diag();
  }
  std::filesystem::create_symlink(root_.path() + "/a/secret/x.bmsg", root_.path() + "/a/data/msgs/link.bmsg");
  serve_get(sess, "/data/msgs/link.bmsg");
  EXPECT_EQ(0u, ev("map get").find("map get 0x44 ")) << "a link out of the folder" << diag();
  serve_get(sess, "/data/msgs/m1.bmsg", 2);
  EXPECT_EQ(0u, ev("map get").find("map get 0x44 ")) << diag();
  EXPECT_TRUE(std::filesystem::exists(root_.path() + "/a/secret/x.bmsg"));

  // Two pushes in one go: each its own file, parsed, mode 0660, handed
  // over with the folder and the character set; the handle goes back.
  std::vector<std::string> files;
  for (const char* word : {"first", "second"}) {
    ASSERT_TRUE(b_->Ok("map_put x-bt/message outbox " + console(bmsg(word)) + " 20=01")) << diag();
    EXPECT_EQ("outbox", access(BTA_MSE_OPER_PUSH_MSG, 1));
    const Bytes p = next(KVLIF_MSE_PUSH_MSG_EVT, 1031);
    EXPECT_EQ(u32(sess), Bytes(p.begin(), p.begin() + 4));
    const std::string path = text(p, 4);
    EXPECT_TRUE(std::regex_match(path, std::regex("/data/bmsg_[0-9]+(_[0-9]+)?\\.txt"))) << path;
    EXPECT_EQ("outbox", text(p, 516));
    EXPECT_EQ((Bytes{0, 0, 1}), Bytes(p.begin() + 1028, p.end()));
    EXPECT_EQ(bmsg(word), root_.read("a" + path));
    struct stat st{};
    EXPECT_EQ(0, stat((root_.path() + "/a" + path).c_str(), &st));
    EXPECT_EQ(0660u, st.st_mode & 0777u) << path;
    files.push_back(path);
    Bytes rsp = u32(sess);
    for (uint8_t h : Bytes{0, 0, 0, 0, 0, 0, 0x01, uint8_t(0x2b + files.size())}) rsp.push_back(h);
    rsp.push_back(0);
    send(KVLIF_MSE_PUSH_MSG_RSP, rsp);
    EXPECT_EQ("map put 0x20 012" + std::string(files.size() == 1 ? "c" : "d"), ev("map put")) << diag();
  }
  ASSERT_EQ(2u, files.size());
  EXPECT_NE(files[0], files[1]);
  EXPECT_EQ(bmsg("first"), root_.read("a" + files[0])) << "the second push did not overwrite the first";
  // A push that does not parse: refused, nothing reaches the
  // application, no file left.
  ASSERT_TRUE(b_->Ok("map_put x-bt/message outbox BEGIN:BMSG\\r\\nVERSION:9\\r\\n 20=01")) << diag();
  access(BTA_MSE_OPER_PUSH_MSG, 1);
  EXPECT_EQ(0u, ev("map put").find("map put 0x41")) << diag();
  EXPECT_TRUE(quiet());
  size_t left = 0;
  for (const auto& e : std::filesystem::directory_iterator(root_.path() + "/a/data"))
    if (e.path().filename().string().rfind("bmsg_", 0) == 0) ++left;
  EXPECT_EQ(2u, left);
  ASSERT_NO_FATAL_FAILURE(finish(sess));
}

}  // namespace

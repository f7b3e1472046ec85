// The bMessage object: the writer's exact bytes, the parser read back
// from them and from hand-written texts, streams over memory and files,
// and the handle texts. Every test ends with every pool buffer back.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <string>
#include <vector>

#include "bta/ma/bta_ma_api.h"
#include "platform/testing/kvl_test_util.h"

namespace {

// Each test is bracketed by a count of every pool's free buffers. A test must therefore free each
// message it creates, also one whose parse failed, or TearDown reports the pool that is short.
class BtaMaBmsg : public ::testing::Test {
 protected:
  // Runs once, before the first SetUp, because the free counts can be read only after the pools
  // exist.
  static void SetUpTestSuite() { GKI_init(); }
  void SetUp() override {
    for (UINT8 p = 0; p < GKI_NUM_FIXED_BUF_POOLS; ++p) free_[p] = GKI_poolfreecount(p);
  }
  void TearDown() override {
    // EXPECT rather than ASSERT, so that one leak does not hide a leak in a later pool. The cast
    // to int prints the pool as a number; a UINT8 would come out as a character.
    for (UINT8 p = 0; p < GKI_NUM_FIXED_BUF_POOLS; ++p) EXPECT_EQ(free_[p], GKI_poolfreecount(p)) << "pool " << int(p);
  }
  UINT16 free_[GKI_NUM_FIXED_BUF_POOLS] = {};
};

// Builds into a buffer one byte longer than the stream is told about. The spare byte holds 0xEE,
// so a write at index room shows up in every test that uses this helper.
std::string build(const tBTA_MA_BMSG* b, tBTA_MA_STATUS* st = nullptr, UINT16 room = 4000) {
  std::vector<UINT8> buf(room + 1, 0xEE);
  tBTA_MA_STREAM s;
  BTA_MaInitMemStream(&s, buf.data(), room);
  tBTA_MA_STATUS r = BTA_MaBuildMapBmsgObj(b, &s);
  if (st) *st = r;
  EXPECT_EQ(0xEE, buf[room]) << "written past the buffer";
  // Cut to the used size, so the filler bytes behind the text never reach a comparison. With room
  // 20 the result is at most 20 bytes long.
  return std::string(buf.begin(), buf.begin() + bta_ma_stream_used_size(&s));
}

// The text is copied because the stream takes a writable pointer. The copy dies on return while
// the message lives on, so the getters used afterwards work only if the parser copied what it
// kept. The caller owns the message whatever *st says. The size is cast to UINT16, which limits a
// text to 65535 bytes.
tBTA_MA_BMSG* parse(const std::string& text, tBTA_MA_STATUS* st) {
  std::string t = text;
  tBTA_MA_STREAM s;
  BTA_MaInitMemStream(&s, reinterpret_cast<UINT8*>(t.data()), UINT16(t.size()));
  tBTA_MA_BMSG* b = BTA_MaBmsgCreate();
  *st = BTA_MaParseMapBmsgObj(b, &s);
  return b;
}

// The next-fragment call takes the content and not the fragment, so the position of the walk
// belongs to the content. Two walks over one content must not be interleaved.
std::vector<std::string> fragments(tBTA_MA_BMSG_CONTENT* c) {
  std::vector<std::string> v;
  for (char* p = BTA_MaBmsgGetMsgContent(c); p; p = BTA_MaBmsgGetNextMsgContent(c)) v.push_back(p);
  return v;
}

// 25 bytes: 12 for the first line and 13 for the second, line breaks included. The overflow check
// in WriterBytes counts on this layout. It is a std::string so that literals can be appended with
// +.
const std::string kHead = "BEGIN:BMSG\r\nVERSION:1.0\r\n";

// One message is built up in steps and written after each step, so a later expectation contains
// everything the earlier steps added.
TEST_F(BtaMaBmsg, WriterBytes) {
  tBTA_MA_BMSG* b = BTA_MaBmsgCreate();
  BTA_MaBmsgSetReadSts(b, 1);
  BTA_MaBmsgSetMsgType(b, BTA_MA_MSG_TYPE_SMS_GSM);
  BTA_MaBmsgSetFolder(b, "telecom/msg/inbox");
  // No envelope: the originators, then END:BMSG with no line break after.
  tBTA_MA_BMSG_VCARD* v21 = BTA_MaBmsgAddOrigToBmsg(b);
  // The empty EMAIL must leave no trace: the first card below is written without any EMAIL line.
  BTA_MaBmsgAddVcardProp(v21, BTA_MA_VCARD_PROP_EMAIL, "", nullptr);  // empty: left out
  tBTA_MA_BMSG_VCARD* v30 = BTA_MaBmsgAddOrigToBmsg(b);
  BTA_MaBmsgSetVcardVersion(v30, BTA_MA_VER_3_0);
  // A card whose version was never set is written as 2.1. The N line is there even without a name,
  // and version 3.0 gets an empty FN line as well.
  EXPECT_EQ(kHead + "STATUS:READ\r\nTYPE:SMS_GSM\r\nFOLDER:telecom/msg/inbox"
                    "\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nN:\r\nEND:VCARD"
                    "\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nN:\r\nFN:\r\nEND:VCARD\r\nEND:BMSG",
            build(b));
  // Properties in kind order with their parameters; an envelope with a
  // body does not write the envelope nested in it.
  BTA_MaBmsgSetReadSts(b, 0);
  // The TYPE line is still written, with nothing after the colon.
  BTA_MaBmsgSetMsgType(b, 3);  // no word
  // TEL is added before N but written after N and FN, which shows that the order of adding does
  // not decide the order of the lines.
  BTA_MaBmsgAddVcardProp(v30, BTA_MA_VCARD_PROP_TEL, "+123", "TYPE=CELL");
  BTA_MaBmsgAddVcardProp(v30, BTA_MA_VCARD_PROP_N, "Doe;Jo", nullptr);
  tBTA_MA_BMSG_ENVELOPE* env = BTA_MaBmsgAddEnvToBmsg(b);
  BTA_MaBmsgAddRecipToEnv(env);
  BTA_MaBmsgAddEnvToEnv(env);
  tBTA_MA_BMSG_BODY* body = BTA_MaBmsgAddBodyToEnv(env);
  BTA_MaBmsgSetBodyCharset(body, BTA_MA_CHARSET_UTF_8);
  BTA_MaBmsgSetBodyLanguage(body, 5);
  BTA_MaBmsgSetBodyPartid(body, 7);
  tBTA_MA_BMSG_CONTENT* c = BTA_MaBmsgAddContentToBody(body);
  BTA_MaBmsgAddMsgContent(c, "Hello, ");
  BTA_MaBmsgAddMsgContent(c, "wörld");
  // Still written as a BEGIN:MSG and END:MSG pair, while adding nothing to LENGTH.
  BTA_MaBmsgAddContentToBody(body);  // no fragments
  const std::string doc = build(b);
  EXPECT_EQ(kHead + "STATUS:UNREAD\r\nTYPE:\r\nFOLDER:telecom/msg/inbox"
                    "\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nN:\r\nEND:VCARD"
                    "\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jo\r\nFN:\r\nTEL;TYPE=CELL:+123\r\nEND:VCARD"
                    "\r\nBEGIN:BENV\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nN:\r\nEND:VCARD"
                    "\r\nBEGIN:BBODY\r\nPARTID:7\r\nCHARSET:UTF-8\r\nLANGUAGE:ENGLISH\r\nLENGTH:13"
                    "\r\nBEGIN:MSG\r\nHello, wörld\r\nEND:MSG\r\nBEGIN:MSG\r\nEND:MSG\r\nEND:BBODY\r\nEND:BENV\r\nEND:BMSG",
            doc);
  // Bytes are counted, not characters: "Hello, " is 7 and "wörld" is 6, since ö takes two bytes in
  // UTF-8. The line break before END:MSG is not counted.
  EXPECT_EQ(13u, bta_ma_get_body_length(body));
  // Native charset: CHARSET:NATIVE and the encoding line.
  BTA_MaBmsgSetBodyCharset(body, BTA_MA_CHARSET_NATIVE);
  BTA_MaBmsgSetBodyEncoding(body, 3);
  EXPECT_NE(std::string::npos, build(b).find("\r\nCHARSET:NATIVE\r\nENCODING:G-UCS2\r\nLANGUAGE:ENGLISH\r\n"));
  // An overflowing stream: the first bytes, status full, result 1.
  tBTA_MA_STATUS st;
  // The cut falls behind "VERSION:", because 12 bytes of the first line and 8 of the second make
  // 20. What fits is kept and the rest is dropped.
  EXPECT_EQ(kHead.substr(0, 20), build(b, &st, 20));
  EXPECT_EQ(BTA_MA_STATUS_FAIL, st);
  BTA_MaBmsgFree(b);
}

// The text uses forms the writer would not produce, such as a wrong LENGTH, blanks before a tag
// and a line that is nearly the end tag. Then the parsed message is written back and compared.
TEST_F(BtaMaBmsg, ParsesWhatItWritesAndTheEdgesOfText) {
  const std::string line250(250, 'x');
  // LENGTH:999 is far from the real text length, and the parse still succeeds. The END:MSG line
  // ends a text, not the number.
  const std::string text = kHead +
                           "STATUS:READ\r\nTYPE:EMAIL\r\nFOLDER:\r\n"
                           "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe\r\nTEL;TYPE=CELL:+1\r\nEND:VCARD\r\n"
                           "BEGIN:BENV\r\nBEGIN:BBODY\r\nPARTID:4\r\nCHARSET:NATIVE\r\nENCODING:C-IA5\r\n"
                           "LANGUAGE:FRENCH\r\nLENGTH:999\r\n"
                           "BEGIN:MSG\r\n" + line250 + "\r\nEND:MSG\r\n"
                           "BEGIN:MSG\r\n  indented\r\n\tEND:MSG\r\n"
                           "BEGIN:MSG\r\nEND:MSG\r\n"
                           "BEGIN:MSG\r\nEND:MS\r\nEND:MSG\r\n"
                           "END:BBODY\r\nEND:BENV\r\nEND:BMSG\r\n";
  tBTA_MA_STATUS st;
  tBTA_MA_BMSG* b = parse(text, &st);
  EXPECT_EQ(BTA_MA_STATUS_OK, st);
  EXPECT_EQ(1, BTA_MaBmsgGetReadSts(b));
  EXPECT_EQ(BTA_MA_MSG_TYPE_EMAIL, BTA_MaBmsgGetMsgType(b));
  ASSERT_NE(nullptr, BTA_MaBmsgGetFolder(b));
  // A FOLDER line without a value gives an empty string, which is different from the null pointer
  // of a message without a folder.
  EXPECT_STREQ("", BTA_MaBmsgGetFolder(b));
  tBTA_MA_BMSG_VCARD* v = BTA_MaBmsgGetOrigFromBmsg(b);
  EXPECT_EQ(BTA_MA_VER_3_0, BTA_MaBmsgGetVcardVersion(v));
  EXPECT_STREQ("Doe", BTA_MaBmsgGetVcardPropValue(BTA_MaBmsgGetVcardProp(v, BTA_MA_VCARD_PROP_N)));
  EXPECT_STREQ("+1", BTA_MaBmsgGetVcardPropValue(BTA_MaBmsgGetVcardProp(v, BTA_MA_VCARD_PROP_TEL)));
  // The parameter of TEL;TYPE=CELL is accepted but not kept, so a message that is parsed and
  // written back loses it.
  EXPECT_EQ(nullptr, BTA_MaBmsgGetVcardPropParam(BTA_MaBmsgGetVcardProp(v, BTA_MA_VCARD_PROP_TEL)));
  tBTA_MA_BMSG_BODY* body = BTA_MaBmsgGetBodyFromEnv(BTA_MaBmsgGetEnv(b));
  ASSERT_NE(nullptr, body);
  EXPECT_EQ(4, BTA_MaBmsgGetBodyPartid(body));
  EXPECT_TRUE(BTA_MaBmsgIsBodyMultiPart(body));
  // "NATIVE" is not a parsed charset word: the charset stays 0.
  EXPECT_EQ(BTA_MA_CHARSET_NATIVE, BTA_MaBmsgGetBodyCharset(body));
  EXPECT_EQ(8, BTA_MaBmsgGetBodyEncoding(body));
  EXPECT_EQ(6, BTA_MaBmsgGetBodyLanguage(body));
  tBTA_MA_BMSG_CONTENT* c = BTA_MaBmsgGetContentFromBody(body);
  // A long line is split into fragments of at most 100 bytes: 250 becomes 100, 100 and 50. The
  // line break before END:MSG belongs to none of them.
  EXPECT_EQ((std::vector<std::string>{std::string(100, 'x'), std::string(100, 'x'), std::string(50, 'x')}),
            fragments(c));
  c = BTA_MaBmsgGetNextContent(c);
  // The tab in front of END:MSG is skipped too, so the tag is still recognised and ends this
  // content.
  EXPECT_EQ((std::vector<std::string>{"indented"}), fragments(c)) << "leading blanks are lost";
  c = BTA_MaBmsgGetNextContent(c);
  EXPECT_EQ(std::vector<std::string>{}, fragments(c));
  c = BTA_MaBmsgGetNextContent(c);
  // "END:MS" is only the beginning of the end tag. It must come back as text and not be swallowed
  // while the parser looks for the full tag.
  EXPECT_EQ((std::vector<std::string>{"END:MS"}), fragments(c));
  EXPECT_EQ(nullptr, BTA_MaBmsgGetNextContent(c));
  // Written back: LENGTH is the text's, the empty content has nothing
  // between its lines.
  const std::string doc = build(b);
  // 264 is 250 for the long line, 8 for "indented", 0 for the empty content and 6 for "END:MS".
  // The 999 that was read is not carried over.
  EXPECT_NE(std::string::npos, doc.find("\r\nLENGTH:264\r\nBEGIN:MSG\r\n" + line250 + "\r\nEND:MSG\r\n")) << doc;
  EXPECT_NE(std::string::npos, doc.find("\r\nBEGIN:MSG\r\nEND:MSG\r\n")) << doc;
  BTA_MaBmsgFree(b);

  // Version forms and broken texts, as a table.
  const struct {
    std::string text;
    tBTA_MA_STATUS want;
  } cases[] = {
      {kHead + "END:BMSG", BTA_MA_STATUS_OK},
      {"BEGIN:BMSG\r\nVERSION:1.1\r\nEND:BMSG\r\n", BTA_MA_STATUS_FAIL},
      {"BEGIN:BMSG\r\nVERSION:\r\nEND:BMSG\r\n", BTA_MA_STATUS_FAIL},
      {"VERSION:1.0\r\nBEGIN:BMSG\r\nEND:BMSG\r\n", BTA_MA_STATUS_FAIL},
      {"BEGIN:BENV\r\nEND:BMSG\r\n", BTA_MA_STATUS_FAIL},
      {kHead + "STATUS:READ\r\n", BTA_MA_STATUS_FAIL},                                   // no END
      {kHead + "BOGUS:x\r\nEND:BMSG\r\n", BTA_MA_STATUS_FAIL},                           // value without a colon
      {kHead + "BOGUS:END:BMSG\r\n", BTA_MA_STATUS_OK},                                  // the next tag follows the colon
      {kHead + "BEGIN:BENV\r\nBEGIN:BBODY\r\nBEGIN:MSG\r\nno end", BTA_MA_STATUS_FAIL},  // text never ends
      {kHead + "BEGIN:BENV\r\nBEGIN:BBODY\r\nBEGIN:MSG\r\n" + std::string(120, '\r') + "END:BMSG\r\n",
       BTA_MA_STATUS_FAIL},  // a run of CRs fills the work buffer
      {kHead + "BEGIN:VCARD\r\nVERSION:4.0\r\nEND:VCARD\r\nEND:BMSG\r\n", BTA_MA_STATUS_OK},
      // A parameter on N, FN or EMAIL is an unknown tag: its value has no colon.
      {kHead + "BEGIN:VCARD\r\nFN;X=1:v\r\nEND:VCARD\r\nEND:BMSG\r\n", BTA_MA_STATUS_FAIL},
      {kHead + "FOLDER:" + std::string(150, 'f') + "\r\nEND:BMSG\r\n", BTA_MA_STATUS_FAIL},
  };
  // The table shows where the parser is strict. A bMessage version other than 1.0 fails, while an
  // unknown vCard version passes. Every row frees its message, since parse() hands one back on
  // failure too.
  for (const auto& k : cases) {
    tBTA_MA_BMSG* p = parse(k.text, &st);
    EXPECT_EQ(k.want, st) << k.text;
    BTA_MaBmsgFree(p);
  }
}

// Covers the low-level pieces on their own: the memory stream's limit, handles in both directions,
// and the tables between words and codes.
TEST_F(BtaMaBmsg, StreamsAndHandles) {
  UINT8 buf[11];
  buf[10] = 0xEE;
  tBTA_MA_STREAM s;
  ASSERT_TRUE(BTA_MaInitMemStream(&s, buf, 10));
  // A text that is too long is not refused as a whole: the first ten of its sixteen characters are
  // written before the stream reports itself full.
  EXPECT_FALSE(bta_ma_stream_str(&s, "0123456789abcdef"));
  EXPECT_EQ(BTA_MA_STREAM_ST_FULL, s.status);
  EXPECT_EQ(10, bta_ma_stream_used_size(&s));
  EXPECT_EQ(0xEE, buf[10]);
  EXPECT_EQ("0123456789", std::string(reinterpret_cast<char*>(buf), 10));
  EXPECT_FALSE(bta_ma_stream_boolean_yes_no(&s, TRUE)) << "a full stream takes nothing more";
  EXPECT_FALSE(BTA_MaInitMemStream(nullptr, buf, 1));
  EXPECT_FALSE(bta_ma_stream_ok(nullptr));

  const struct {
    const char* text;
    // Eight bytes with the most significant first, filled from the right, so that a short text
    // gets zero bytes in front.
    std::vector<UINT8> bytes;
    // Leading zero bytes are left out when writing but a byte keeps both of its digits. So "1"
    // comes back as "01", and an all-zero handle writes nothing at all.
    const char* written;
  } handles[] = {
      {"1", {0, 0, 0, 0, 0, 0, 0, 1}, "01"},
      {"123456789", {0, 0, 0, 1, 0x23, 0x45, 0x67, 0x89}, "0123456789"},
      {"0", {0, 0, 0, 0, 0, 0, 0, 0}, ""},
      {"fedcba9876543210", {0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10}, "fedcba9876543210"},
      {"2a", {0, 0, 0, 0, 0, 0, 0, 0x2a}, "2a"},
      {"12zz", {0, 0, 0, 0, 0, 0, 0, 0x12}, "12"},
      {"123456789abcdef012", {0xff, 0xff, 0xff, 0xff, 0xbc, 0xde, 0xf0, 0x12}, "ffffffffbcdef012"},
  };
  // Two rows are worth knowing. "12zz" stops at the first character that is not a hex digit and
  // keeps 0x12. The 18-digit text keeps its last eight digits, bcdef012, in the lower four bytes,
  // and the upper four become all ones.
  for (const auto& h : handles) {
    tBTA_MA_MSG_HANDLE handle;
    // Filled with a pattern first, so that a byte the conversion leaves unwritten shows up as 0x55
    // and cannot pass for a zero.
    std::memset(handle, 0x55, sizeof handle);
    bta_ma_convert_hex_str_to_64bit_handle(h.text, handle);
    EXPECT_EQ(h.bytes, std::vector<UINT8>(handle, handle + 8)) << h.text;
    UINT8 out[40] = {};
    BTA_MaInitMemStream(&s, out, sizeof out);
    EXPECT_TRUE(bta_ma_stream_handle(&s, handle));
    EXPECT_EQ(std::string(h.written), std::string(reinterpret_cast<char*>(out), bta_ma_stream_used_size(&s)));
  }
  BTA_MaInitMemStream(&s, buf, 3);
  tBTA_MA_MSG_HANDLE big = {1, 2, 3, 4, 5, 6, 7, 8};
  // The handle needs sixteen digits and the stream has room for three. The value written next must
  // not get in either, so the used size stays at three.
  EXPECT_FALSE(bta_ma_stream_handle(&s, big));
  bta_ma_stream_value(&s, 7);
  EXPECT_EQ(3, bta_ma_stream_used_size(&s));

  // Word tables: exact and case-sensitive.
  tBTA_MA_MSG_TYPE t = 0x77;
  EXPECT_FALSE(bta_ma_str_to_msg_typ("email", &t));
  // A word that is not in the table leaves the caller's variable as it was.
  EXPECT_EQ(0x77, t);
  EXPECT_TRUE(bta_ma_str_to_msg_typ("MMS", &t));
  EXPECT_EQ(BTA_MA_MSG_TYPE_MMS, t);
  EXPECT_STREQ("MessageShift", bta_ma_evt_typ_to_string(8));
  // A code without a word gives a null pointer rather than a substitute text, so callers have to
  // check before they print. Type 3 is the one the writer test used for its empty TYPE line.
  EXPECT_EQ(nullptr, bta_ma_evt_typ_to_string(9));
  EXPECT_STREQ("notification", bta_ma_rcv_status_to_string(2));
  EXPECT_EQ(nullptr, bta_ma_msg_typ_to_string(3));
}

// A bMessage file parsed (and, when it parses, built back) on a thread
// with a small stack.
struct SmallStackRun {
  const char* path;
  // Handed out to the test, which has to free it. It stays null when the input file does not open.
  tBTA_MA_BMSG* b = nullptr;
  // Both results start as failures, so any early return in the thread reads as a failed step.
  // built stays FAIL whenever the parse did not succeed.
  tBTA_MA_STATUS st = BTA_MA_STATUS_FAIL;
  tBTA_MA_STATUS built = BTA_MA_STATUS_FAIL;
};

// An ASSERT leaves only the function it stands in, which is why the caller wraps this in
// ASSERT_NO_FATAL_FAILURE. The function must return void for ASSERT to compile.
void run_on_small_stack(SmallStackRun* run, size_t stack) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack);
  pthread_t t;
  // The lambda captures nothing, so it converts to the plain function pointer pthread_create
  // wants. Everything it needs comes through arg.
  auto body = [](void* arg) -> void* {
    auto* r = static_cast<SmallStackRun*>(arg);
    tBTA_MA_STREAM s;
    if (!BTA_MaInitFileStream(&s, r->path, BTA_MA_CO_O_RDONLY)) return nullptr;
    r->b = BTA_MaBmsgCreate();
    r->st = BTA_MaParseMapBmsgObj(r->b, &s);
    BTA_MaCloseStream(&s);
    if (r->st != BTA_MA_STATUS_OK) return nullptr;
    if (!BTA_MaInitFileStream(&s, "/data/back.bmsg", BTA_MA_CO_O_WRONLY | BTA_MA_CO_O_TRUNC)) return nullptr;
    r->built = BTA_MaBuildMapBmsgObj(r->b, &s);
    BTA_MaCloseStream(&s);
    return nullptr;
  };
  ASSERT_EQ(0, pthread_create(&t, &attr, body, run));
  // The join must come before run is read or goes out of scope, because the thread writes its
  // results there until it ends.
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

using kvl_test::count_of;

// Envelopes nested deep (a peer's PUT may nest any number) take no stack
// frame each, to parse or to build: on a 32 KiB stack, 200 of them (as
// many as the record pools hold beside the rest) are read whole and
// written back; 4,500 run out of records and fail the parse, the records
// all given back.
TEST_F(BtaMaBmsg, DeeplyNestedEnvelopesNeedNoStackPerLevel) {
  kvl_test::TempDeviceRoot root;
  root.write("data/.keep", "");
  // 200 levels fit into the pools and 4500 do not, so the same code is run once to its end and
  // once into the lack of records.
  for (size_t depth : {200u, 4500u}) {
    SCOPED_TRACE(depth);
    std::string text = kHead;
    for (size_t k = 0; k < depth; ++k) text += "BEGIN:BENV\r\n";
    // Only the innermost envelope has a body, which lets the test tell below that the last one
    // reached is the deepest.
    text += "BEGIN:BBODY\r\nBEGIN:MSG\r\ndeep\r\nEND:MSG\r\nEND:BBODY\r\n";
    for (size_t k = 0; k < depth; ++k) text += "END:BENV\r\n";
    text += "END:BMSG\r\n";
    root.write("data/deep.bmsg", text);
    SmallStackRun run{"/data/deep.bmsg"};
    ASSERT_NO_FATAL_FAILURE(run_on_small_stack(&run, 32 * 1024));
    ASSERT_NE(nullptr, run.b);
    if (depth == 4500) {
      EXPECT_EQ(BTA_MA_STATUS_FAIL, run.st);
      // Freed although the parse failed. TearDown then checks that the records taken before the
      // pools ran dry are all back.
      BTA_MaBmsgFree(run.b);
      continue;
    }
    EXPECT_EQ(BTA_MA_STATUS_OK, run.st);
    size_t levels = 0;
    const tBTA_MA_BMSG_ENVELOPE* last = nullptr;
    // The next-envelope call also steps into a nested envelope, so one flat loop visits all 200
    // levels from the outside in, and last ends up at the innermost.
    for (const tBTA_MA_BMSG_ENVELOPE* e = BTA_MaBmsgGetEnv(run.b); e; e = BTA_MaBmsgGetNextEnv(e)) last = e, ++levels;
    EXPECT_EQ(depth, levels);
    ASSERT_NE(nullptr, last);
    EXPECT_EQ((std::vector<std::string>{"deep"}),
              fragments(BTA_MaBmsgGetContentFromBody(BTA_MaBmsgGetBodyFromEnv(last))));
    EXPECT_EQ(BTA_MA_STATUS_OK, run.built);
    const std::string back = root.read("data/back.bmsg");
    EXPECT_EQ(depth, count_of(back, "BEGIN:BENV"));
    EXPECT_EQ(depth, count_of(back, "END:BENV"));
    EXPECT_NE(std::string::npos, back.find("END:BBODY\r\nEND:BENV\r\nEND:BENV")) << "closed in order";
    BTA_MaBmsgFree(run.b);
  }
}

// The message goes through a file and back. The file must equal the memory stream's output byte
// for byte. After that come a stream that cannot be written and one that never opened.
TEST_F(BtaMaBmsg, FileStreamsWriteParseAndReportErrors) {
  kvl_test::TempDeviceRoot root;
  // Putting a file there gives the temporary root a data directory, which the streams need before
  // they can create files under /data.
  root.write("data/.keep", "");
  tBTA_MA_BMSG* b = BTA_MaBmsgCreate();
  BTA_MaBmsgSetMsgType(b, BTA_MA_MSG_TYPE_MMS);
  BTA_MaBmsgSetFolder(b, "outbox");
  tBTA_MA_BMSG_BODY* body = BTA_MaBmsgAddBodyToEnv(BTA_MaBmsgAddEnvToBmsg(b));
  BTA_MaBmsgSetBodyCharset(body, BTA_MA_CHARSET_UTF_8);
  BTA_MaBmsgAddMsgContent(BTA_MaBmsgAddContentToBody(body), "hi there");
  tBTA_MA_STREAM s;
  ASSERT_TRUE(BTA_MaInitFileStream(&s, "/data/m.bmsg", BTA_MA_CO_O_WRONLY | BTA_MA_CO_O_TRUNC));
  EXPECT_NE(-1, s.fd);
  EXPECT_EQ(BTA_MA_STATUS_OK, BTA_MaBuildMapBmsgObj(b, &s));
  BTA_MaCloseStream(&s);
  EXPECT_EQ(-1, s.fd);
  // build() has to run before the message is freed on the next line.
  EXPECT_EQ(build(b), root.read("data/m.bmsg"));
  BTA_MaBmsgFree(b);

  ASSERT_TRUE(BTA_MaInitFileStream(&s, "/data/m.bmsg", BTA_MA_CO_O_RDONLY));
  b = BTA_MaBmsgCreate();
  EXPECT_EQ(BTA_MA_STATUS_OK, BTA_MaParseMapBmsgObj(b, &s));
  // The stream is closed before any getter is called, so the message cannot depend on the file any
  // more.
  BTA_MaCloseStream(&s);
  EXPECT_STREQ("outbox", BTA_MaBmsgGetFolder(b));
  EXPECT_EQ(BTA_MA_MSG_TYPE_MMS, BTA_MaBmsgGetMsgType(b));
  EXPECT_EQ((std::vector<std::string>{"hi there"}),
            fragments(BTA_MaBmsgGetContentFromBody(BTA_MaBmsgGetBodyFromEnv(BTA_MaBmsgGetEnv(b)))));

  // A file that took fewer bytes than it was given fails the object: a
  // stream opened for reading refuses every write.
  ASSERT_TRUE(BTA_MaInitFileStream(&s, "/data/m.bmsg", BTA_MA_CO_O_RDONLY));
  EXPECT_EQ(BTA_MA_STATUS_FAIL, BTA_MaBuildMapBmsgObj(b, &s));
  EXPECT_EQ(BTA_MA_STREAM_ST_WRITE_FAIL, s.status);
  BTA_MaCloseStream(&s);
  BTA_MaBmsgFree(b);

  // A file that does not open: status 2, and nothing parses.
  EXPECT_FALSE(BTA_MaInitFileStream(&s, "/data/none/m.bmsg", BTA_MA_CO_O_RDONLY));
  EXPECT_EQ(BTA_MA_STREAM_ST_OPEN_FAIL, s.status);
  EXPECT_EQ(-1, s.fd);
  b = BTA_MaBmsgCreate();
  // Handing the parser a stream that failed to open must give a plain failure. The empty message
  // still has to be freed.
  EXPECT_EQ(BTA_MA_STATUS_FAIL, BTA_MaParseMapBmsgObj(b, &s));
  BTA_MaBmsgFree(b);
}

}  // namespace

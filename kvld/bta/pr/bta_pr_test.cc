// The printing client: the printer's formats text, the 1284 id, the GIF
// version check and the job-parameter mapping as tables; the order in
// which a request's services are tried; and the BPP job in the framework
// on the printing engine's interface, the engine's requests read from
// what the module posted to it (the SOAP requests with their attributes)
// and its events played into the module's sender callback: the status
// channel, CreateJob with the orientation mapping, SendDocument, three
// idle reports ending a job (counted per job), a cancel during creation,
// a second authentication, and a partial-image answer in IDLE that
// starts nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bta/pr/bta_pr_int.h"
#include "platform/gki/gki.h"
#include "stack/bpp/bpp_int.h"
#include "stack/btu/btu.h"
#include "stack/hci/testing/hci_test_util.h"

namespace {

using Strings = std::vector<std::string>;
const BD_ADDR kPrinter = {0xB0, 0, 0, 0, 0, 2};

// Pool buffers for the texts the parsers keep.
class BtaPrFormats : public ::testing::Test {
 protected:
  void SetUp() override { GKI_init(); }
  void TearDown() override { GKI_shutdown(); }
};

TEST_F(BtaPrFormats, TheFormatsTextGivesBitsVersionsAndTheRest) {
  const struct {
    const char* text;
    UINT32 mask;
    const char* jpeg;
    const char* gif;
    const char* other;
    BOOLEAN xml;
  } cases[] = {
      {"Application/PDF,image/jpeg:1.0,foo/bar,baz", (1u << 7) | (1u << 24) | 0x800, "1.0", "", "baz,foo/bar", FALSE},
      {"application/vnd.pwg-xhtml-print+xml,image/gif:89a", 1u | (1u << 25), "", "89a", nullptr, TRUE},
      {"text/plain;charset=utf-8,IMAGE/GIF:1234567", (1u << 6) | (1u << 25), "", "123456", nullptr, FALSE},
      {"a,b,c,d,e,f,text/x-vcard", 0x800 | 0x2, "", "", "e,d,c,b,a", FALSE},  // five remembered
      {"", 0, "", "", nullptr, FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    bta_pr_cb = tBTA_PR_CB{};
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s", c.text);
    EXPECT_EQ(c.mask, bta_pr_get_xhtml_doc_fmts(buf, UINT16(std::strlen(buf))));
    EXPECT_STREQ(c.jpeg, bta_pr_img_version(0));
    EXPECT_STREQ(c.gif, bta_pr_img_version(1));
    if (c.other) {
      EXPECT_STREQ(c.other, bta_pr_other_fmts());
    } else {
      EXPECT_EQ(nullptr, bta_pr_other_fmts());
    }
    EXPECT_EQ(c.xml, bta_pr_xhtml_xml());
    if (bta_pr_cb.p_other_fmts) GKI_freebuf(bta_pr_cb.p_other_fmts);
  }
}

std::vector<UINT8> id_value(UINT16 n, const std::string& text) {
  std::vector<UINT8> v(text.size() + 2);
  v[0] = UINT8(n >> 8);
  v[1] = UINT8(n);
  for (size_t i = 0; i < text.size(); ++i) v[i + 2] = UINT8(text[i]);
  return v;
}

TEST_F(BtaPrFormats, The1284IdLengthRules) {
  const std::string id = "MFG:Acme;MDL:Jet 9;CMD:PCL,PDF;";
  const std::string longer(320, 'x');
  const struct {
    const char* what;
    std::vector<UINT8> value;
    UINT16 len;  // the attribute's length
    std::string want;
    UINT16 want_len;
  } cases[] = {
      {"embedded length equals the attribute's", id_value(UINT16(id.size() + 2), id), UINT16(id.size() + 2), id,
       UINT16(id.size() + 2)},
      {"embedded length short, text running on past it", id_value(5, id), UINT16(id.size() + 2), "", 0},
      {"embedded length long, same text", id_value(200, id + std::string(1, '\0')), UINT16(id.size() + 3), id,
       UINT16(id.size() + 3)},
      {"over 300 characters: cut to 300", id_value(322, longer), 322, std::string(300, 'x'), 300},
      {"no value", {}, 0, "", 0},
  };
  for (const auto& c : cases) {
    tBTA_PR_1284_ID r;
    std::memset(&r, 0x55, sizeof r);
    bta_pr_parse_1284_str(&r, c.value.empty() ? nullptr : c.value.data(), c.len);
    EXPECT_EQ(c.want, std::string(r.id)) << c.what;
    EXPECT_EQ(c.want_len, r.len) << c.what;
  }
}

TEST_F(BtaPrFormats, GifVersionAndTheParameterMasks) {
  const struct {
    UINT8 img_type;
    const char* printer;
    const char* file;
    BOOLEAN ok;
  } cases[] = {
      {1, "87a", "GIF89a", FALSE}, {1, "89a", "GIF87a", TRUE}, {1, "89a", "GIF89A", TRUE},
      {1, "", "GIF89a", TRUE},     {0, "87a", "GIF89a", TRUE},  // not a GIF job
  };
  for (const auto& c : cases) {
    bta_pr_cb = tBTA_PR_CB{};
    bta_pr_cb.format = BTA_PR_IMAGE_FMT;
    bta_pr_cb.img_type = c.img_type;
    std::strcpy(bta_pr_cb.img_vers[1], c.printer);
    EXPECT_EQ(c.ok, bta_pr_chk_fmt_vers(reinterpret_cast<const UINT8*>(c.file), 6)) << c.printer << " " << c.file;
  }
  const struct {
    int which;
    UINT16 mask, value;
  } maps[] = {{0, 0x10, 1}, {0, 0x20, 2}, {0, 0x40, 3}, {0, 0x80, 4}, {0, 0x30, 0}, {0, 0x08, 0},
              {1, 0x40, 3}, {1, 0x80, 0}, {2, 0x20, 2}, {2, 0x80, 0}, {2, 0, 0}};
  for (const auto& m : maps) EXPECT_EQ(m.value, bta_bp_map_mask(m.which, m.mask)) << m.which << " " << m.mask;
}

TEST_F(BtaPrFormats, TheServicesAreTriedInTheirOrder) {
  const UINT32 all = BTA_PR_SVC_BPP_MASK | BTA_PR_SVC_BIP_MASK | BTA_PR_SVC_OPP_MASK;
  const struct {
    const char* name;
    UINT8 format;
    const char* type;
    BOOLEAN bip_params;
    std::vector<UINT8> order;
    UINT8 img_type;
  } cases[] = {
      {"/p/beach.JPG", BTA_PR_IMAGE_FMT, "", TRUE, {13, 12, 7}, 0},
      {"/p/anim.gif", BTA_PR_IMAGE_FMT, "", FALSE, {12, 7}, 1},  // no imaging parameters: no imaging
      {"/p/x.png", BTA_PR_IMAGE_FMT, "", TRUE, {13, 12, 7}, 2},
      {"/p/order.dpof", BTA_PR_DPOF_FMT, "", FALSE, {13}, 0},
      {"/p/a.txt", BTA_PR_TEXT_FMT, "", TRUE, {12, 7}, 0},
      {"/p/a.bin", BTA_PR_OTHER_FMT, "", FALSE, {7}, 0},  // BPP needs a MIME type
      {"/p/a.bin", BTA_PR_IMAGE_FMT, "application/x-raw", TRUE, {12, 7}, 0},  // a type makes it a BPP document
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bta_pr_cb = tBTA_PR_CB{};
    tBTA_PR_API_PRINT m{};
    m.p_name = const_cast<char*>(c.name);
    m.format = c.format;
    m.services = all;
    std::strcpy(m.type, c.type);
    if (c.bip_params) m.p_bip = &m.bip;
    bta_pr_init_print(&m);
    EXPECT_EQ(c.order, std::vector<UINT8>(bta_pr_cb.svc_id, bta_pr_cb.svc_id + bta_pr_cb.svc_list_size));
    if (c.format == BTA_PR_IMAGE_FMT && !c.type[0]) {
      EXPECT_EQ(c.img_type, bta_pr_cb.img_type);
    }
    for (void* p : {static_cast<void*>(bta_pr_cb.p_name), static_cast<void*>(bta_pr_cb.p_type),
                    static_cast<void*>(bta_pr_cb.p_img_desc)})
      if (p) GKI_freebuf(p);
  }
}

// ---- the BPP job in the framework ----

Strings g_ev;
void pr_cback(UINT8 event, tBTA_PR* p) {
  std::string s = std::to_string(event);
  switch (event) {
    case BTA_PR_OPEN_EVT:
    case BTA_PR_CLOSE_EVT:
    case BTA_PR_BP_DOC_CMPL_EVT: s += " " + std::to_string(p->status); break;
    case BTA_PR_JOB_STATUS_EVT: s += " " + std::to_string(p->job_status.job_state) + "/" +
                                     std::to_string(p->job_status.pr_state); break;
    default: break;
  }
  g_ev.push_back(s);
}

class BtaPrBp : public hci_test::StackFixture {
 protected:
  void SetUp() override {
    StackFixture::SetUp();
    g_ev.clear();
    run([] {
      bta_sys_init();
      bta_pr_cb.enabled = FALSE;  // each test starts from a fresh enable
      BTA_PrEnable(0x12, pr_cback, 7);
    });
    ASSERT_EQ((Strings{"0"}), take());
  }
  void TearDown() override {
    engine();
    StackFixture::TearDown();
  }
  // Runs fn in the stack task, then the module's messages; what the
  // module posts to the printing engine is taken off the stack task's
  // mailbox and read here.
  void run(const std::function<void()>& fn) {
    in_stack_task([&] {
      fn();
      for (;;) {
        if (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(BTU_BTA_MBOX))) {
          bta_sys_event(p);
        } else if (BT_HDR* q = static_cast<BT_HDR*>(GKI_read_mbox(BTU_HCI_RCV_MBOX))) {
          read_engine(q);
          GKI_freebuf(q);
        } else {
          break;
        }
      }
    });
  }
  Strings take() {
    Strings e;
    e.swap(g_ev);
    return e;
  }
  // What the module asked of the printing engine: "start", "stop",
  // "sts", "sts_off", "doc <job> <type>", "attrs", "create [o=<n>]",
  // "event <job>", "cancel <job>".
  void read_engine(BT_HDR* p) {
    UINT8 channel = UINT8(p->offset);
    const UINT8* body = reinterpret_cast<const UINT8*>(p + 1);
    switch (p->event) {
      case BPP_CL_API_START_EVT: engine_.push_back(channel == BPP_STS_CHNL ? "sts" : "start"); break;
      case BPP_CL_API_STOP_EVT: engine_.push_back(channel == BPP_STS_CHNL ? "sts_off" : "stop"); break;
      case BPP_CL_API_PUT_EVT: {
        tBPP_PUT_MSG m;
        std::memcpy(&m, body, sizeof m);
        engine_.push_back("doc " + std::to_string(m.job_id) + " " + m.mime);
        break;
      }
      case BPP_CL_API_GET_EVT: {
        tBPP_SOAP_MSG* m;
        std::memcpy(&m, body, sizeof m);
        std::string t;
        switch (m->op) {
          case BPP_GET_PR_ATTRS: t = "attrs"; break;
          case BPP_CREATE_JOB:
            t = "create";
            for (const tBPP_ATTR& a : m->attrs)
              if (a.id == BPP_AID_ORIENTATION_REQ) t += " o=" + std::to_string(a.value.num);
            break;
          case BPP_GET_EVENT: t = "event " + std::to_string(m->job_id); break;
          case BPP_CANCEL_JOB: t = "cancel " + std::to_string(m->job_id); break;
          default: t = "soap " + std::to_string(m->op); break;
        }
        delete m;
        engine_.push_back(t);
        break;
      }
      default: engine_.push_back("evt " + std::to_string(p->event)); break;
    }
  }
  Strings engine() {
    Strings e;
    e.swap(engine_);
    return e;
  }
  Strings engine_;
  void bp(UINT8 channel, UINT8 event, void* p = nullptr) {
    run([&] { bta_pr_bpc_cback(BPP_ENGINE_HANDLE, channel, event, p); });
  }
  // A print of a text file to the printer of the last capability read,
  // whose job channel advertised text: no search, the sender starts.
  void start_job(UINT16 orientation) {
    tBTA_PR_BP_PARAMS jp{};
    jp.copies = 1;
    jp.orientation = orientation;
    run([&] {
      bdcpy(bta_pr_cb.caps_bd_addr, kPrinter);
      bta_pr_cb.found[0] = tBTA_PR_FOUND{};
      bta_pr_cb.found[0].service = BTA_PR_BPP_SERVICE_ID;
      bta_pr_cb.found[0].scn = 7;
      bta_pr_cb.found[0].formats = 1u << BTA_PR_TEXT_FMT;
      bta_pr_cb.found_count = 1;
      BTA_PrPrint(kPrinter, BTA_PR_SVC_BPP_MASK, BTA_PR_TEXT_FMT, nullptr, "/sdcard/a.txt", nullptr, &jp);
    });
    ASSERT_EQ((Strings{"start"}), engine());
    ASSERT_EQ(7, bta_pr_cb.scn);
    bp(BPP_JOB_CHNL, BPP_SND_CON_EVT, const_cast<UINT8*>(kPrinter));
    ASSERT_EQ((Strings{"sts"}), engine());
  }
  // The engine's answer records, as its response parser hands them over.
  void created(UINT32 job, UINT16 op_status = 0) {
    tBPP_JOB_RSP r{job, op_status};
    bp(BPP_JOB_CHNL, BPP_SND_CREATE_JOB_EVT, &r);
  }
  void event(UINT16 job_state, UINT16 pr_state) {
    tBPP_EVENT_RSP r{bta_pr_cb.bp.job_id, job_state, pr_state, 0, 0};
    bp(BPP_STS_CHNL, BPP_SND_GET_EVENT_EVT, &r);
  }
  void closes(bool status_channel = true) {
    if (status_channel) bp(BPP_STS_CHNL, BPP_SND_CLOSE_EVT);
    bp(BPP_JOB_CHNL, BPP_SND_CLOSE_EVT);
  }
};

TEST_F(BtaPrBp, AJobEndsAfterThreeIdleReportsCountedPerJob) {
  ASSERT_NO_FATAL_FAILURE(start_job(0x40));
  bp(BPP_STS_CHNL, BPP_SND_CON_EVT, const_cast<UINT8*>(kPrinter));
  EXPECT_EQ((Strings{"create o=3"}), engine());  // orientation 0x40 maps to 3
  EXPECT_EQ((Strings{"1 12"}), take());
  created(41);
  EXPECT_EQ((Strings{"event 41", "doc 41 text/plain"}), engine());
  EXPECT_EQ(BTA_PR_CONN_ST, bta_pr_cb.state);
  // Two idle reports do not end the job; a third does.
  event(1, 1);
  event(1, 1);
  EXPECT_EQ((Strings{"10 1/1", "10 1/1"}), take());
  EXPECT_EQ((Strings{"event 41", "event 41"}), engine());
  event(1, 1);
  EXPECT_EQ((Strings{"9 8", "10 1/1"}), take());  // the document never completed
  EXPECT_EQ((Strings{"sts_off", "stop"}), engine());
  closes();
  EXPECT_EQ((Strings{"3 0"}), take());
  EXPECT_EQ(BTA_PR_IDLE_ST, bta_pr_cb.state);

  // The next job: two idle reports, the document done, then completed.
  ASSERT_NO_FATAL_FAILURE(start_job(0x80));
  bp(BPP_STS_CHNL, BPP_SND_CON_EVT, const_cast<UINT8*>(kPrinter));
  EXPECT_EQ((Strings{"create o=4"}), engine());
  created(42);
  engine();
  take();
  event(1, 1);
  event(1, 1);
  UINT8 ok = 0;
  bp(BPP_JOB_CHNL, BPP_SND_DOC_CMPL_EVT, &ok);
  event(4, 1);
  EXPECT_EQ((Strings{"10 1/1", "10 1/1", "9 0", "10 4/1"}), take());
  // A third job must not inherit the two idle reports: one idle report
  // does not end it.
  closes();
  take();
  engine();
  ASSERT_NO_FATAL_FAILURE(start_job(0));
  bp(BPP_STS_CHNL, BPP_SND_CON_EVT, const_cast<UINT8*>(kPrinter));
  EXPECT_EQ((Strings{"create"}), engine());  // no orientation asked
  created(43);
  engine();
  take();
  event(1, 1);
  EXPECT_EQ((Strings{"10 1/1"}), take());
  EXPECT_EQ((Strings{"event 43"}), engine());
  EXPECT_EQ(43u, bta_pr_cb.bp.job_id);
}

TEST_F(BtaPrBp, ACancelDuringCreationIsCarriedOutWhenTheJobIsCreated) {
  ASSERT_NO_FATAL_FAILURE(start_job(0x10));
  bp(BPP_STS_CHNL, BPP_SND_CON_EVT, const_cast<UINT8*>(kPrinter));
  EXPECT_EQ((Strings{"create o=1"}), engine());
  take();
  run([] { BTA_PrAbort(); });
  EXPECT_TRUE(engine().empty());  // waits for the creation's answer
  created(77);
  EXPECT_EQ((Strings{"cancel 77"}), engine());  // no document sent
  bp(BPP_JOB_CHNL, BPP_SND_CANCEL_JOB_EVT);
  EXPECT_EQ((Strings{"sts_off", "stop"}), engine());
  closes();
  EXPECT_EQ((Strings{"3 8"}), take());
}

TEST_F(BtaPrBp, ASecondAuthenticationEndsTheJobUnauthorised) {
  ASSERT_NO_FATAL_FAILURE(start_job(0));
  bp(BPP_JOB_CHNL, BPP_SND_AUTH_EVT);
  EXPECT_EQ((Strings{"5"}), take());
  run([] { BTA_PrAuthRsp("a-long-password-of-20", "user"); });
  EXPECT_EQ((Strings{"evt " + std::to_string(BPP_CL_API_AUTHRSP_EVT)}), engine());
  bp(BPP_JOB_CHNL, BPP_SND_AUTH_EVT);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ((Strings{"stop"}), engine());
  closes(false);
  EXPECT_EQ((Strings{"3 10"}), take());
}

TEST_F(BtaPrBp, APartialImageAnswerInIdleStartsNothing) {
  run([] { BTA_PrPartialImageRsp("IMG_0001.JPG"); });
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(BTA_PR_IDLE_ST, bta_pr_cb.state);
  EXPECT_EQ(BTA_PR_OP_NONE, bta_pr_cb.op);
  EXPECT_TRUE(engine().empty());
  // An enable while enabled answers again and keeps the state; an abort
  // in IDLE does nothing.
  run([] {
    BTA_PrEnable(0, pr_cback, 9);
    BTA_PrAbort();
  });
  EXPECT_EQ((Strings{"0"}), take());
  EXPECT_EQ(7, bta_pr_cb.app_id);
}

}  // namespace

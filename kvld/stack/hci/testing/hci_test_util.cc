#include "stack/hci/testing/hci_test_util.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "stack/btu/btu.h"
#include "stack/btu/stack_call_record.h"

namespace hci_test {

namespace {
std::mutex g_mu;
std::vector<SentPacket> g_sent;
std::vector<UINT16> g_controls;
std::vector<SentPacket> g_rcvd;
std::function<void()> g_stack_fn;
std::atomic<bool> g_stack_fn_done{false};
std::atomic<bool> g_sink_drained{false};
#define TEST_RUN_EVT 0x0200
constexpr UINT16 kDrainMarker = 0xFFFE;  // never a layer's message class

void sink_task(UINT32) {
  for (;;) {
    UINT16 evt = GKI_wait(0xFFFF, 0);
    if (evt & GKI_SHUTDOWN_EVT) return;
    for (UINT8 mbox = 0; mbox < NUM_TASK_MBOX; ++mbox)
      while (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(mbox))) {
        if (mbox == 2 && p->event == kDrainMarker) {
          GKI_freebuf(p);
          g_sink_drained = true;
          continue;
        }
        if (mbox == 2) {
          std::lock_guard<std::mutex> g(g_mu);
          if ((p->event & 0xFF00) == 0x5000)
            g_controls.push_back(p->event);
          else
            g_sent.push_back({p->event, std::vector<UINT8>(bt_hdr_data(p), bt_hdr_data(p) + p->len), p->layer_specific});
        }
        GKI_freebuf(p);
      }
  }
}

void stack_task(UINT32) {
  for (;;) {
    UINT16 evt = GKI_wait(0xFFFF, 0);
    if (evt & GKI_SHUTDOWN_EVT) return;
    for (UINT8 mbox = 0; mbox < NUM_TASK_MBOX; ++mbox)
      while (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(mbox))) {
        // A call another thread handed over runs here, as in the stack task.
        if (mbox == BTU_BTA_MBOX && btu_run_posted_call(p)) continue;
        if (mbox == 0) {
          // A class a layer registered goes to its handler, which owns the buffer.
          tBTU_EVENT_CALLBACK* cb = nullptr;
          for (auto& reg : btu_cb.event_reg)
            if (reg.event_cb != nullptr && reg.event_range == (p->event & BT_EVT_MASK)) cb = reg.event_cb;
          if (cb != nullptr) {
            cb(p);
            continue;
          }
          {
            std::lock_guard<std::mutex> g(g_mu);
            g_rcvd.push_back({p->event, std::vector<UINT8>(bt_hdr_data(p), bt_hdr_data(p) + p->len), p->layer_specific});
          }
          // A command another task built: the command flow takes it here.
          if ((p->event & BT_EVT_MASK) == BT_EVT_TO_BTU_HCI_CMD_POSTED) {
            btu_hcif_send_posted_cmd(p);
            continue;
          }
        }
        GKI_freebuf(p);
      }
    if (evt & TEST_RUN_EVT) {
      g_stack_fn();
      g_stack_fn_done = true;
    }
  }
}
}  // namespace

std::vector<UINT8> hex(const std::string& text) {
  std::vector<UINT8> out;
  int hi = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(UINT8(hi * 16 + v));
      hi = -1;
    }
  }
  return out;
}

std::string to_hex(const std::vector<UINT8>& bytes) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    snprintf(b, sizeof(b), i ? " %02x" : "%02x", bytes[i]);
    s += b;
  }
  return s;
}

void StackFixture::SetUp() {
  GKI_init();
  QSE_Init();
  stack_call_reset();
  {
    std::lock_guard<std::mutex> g(g_mu);
    g_sent.clear();
    g_controls.clear();
    g_rcvd.clear();
  }
  ASSERT_EQ(0, GKI_create_task(sink_task, HCI_TASK, "HCI", nullptr, 0));
  ASSERT_EQ(0, GKI_create_task(stack_task, BTU_TASK, "BTU", nullptr, 0));
}

void StackFixture::TearDown() {
  GKI_shutdown();
  stack_call_reset();
}

std::vector<SentPacket> StackFixture::take_sent() {
  std::lock_guard<std::mutex> g(g_mu);
  std::vector<SentPacket> out;
  out.swap(g_sent);
  return out;
}

std::vector<UINT16> StackFixture::take_controls() {
  std::lock_guard<std::mutex> g(g_mu);
  std::vector<UINT16> out;
  out.swap(g_controls);
  return out;
}

std::vector<SentPacket> StackFixture::take_received() {
  std::lock_guard<std::mutex> g(g_mu);
  std::vector<SentPacket> out;
  out.swap(g_rcvd);
  return out;
}

bool StackFixture::wait_received(size_t n) {
  return kvl_test::wait_for([&] {
    std::lock_guard<std::mutex> g(g_mu);
    return g_rcvd.size() >= n;
  });
}

bool StackFixture::wait_sent(size_t n) {
  return kvl_test::wait_for([&] {
    std::lock_guard<std::mutex> g(g_mu);
    return g_sent.size() >= n;
  });
}

void StackFixture::feed_event(UINT8 controller_id, const std::vector<UINT8>& evt) {
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getpoolbuf(2));
  ASSERT_NE(nullptr, p);
  p->event = UINT16(0x1000 | controller_id);
  p->offset = 0;
  p->layer_specific = 0;
  p->len = UINT16(evt.size());
  std::memcpy(bt_hdr_data(p), evt.data(), evt.size());
  btu_hcif_process_event(controller_id, p);
  GKI_freebuf(p);
}

std::vector<UINT8> StackFixture::cmd_complete(UINT8 credits, UINT16 opcode, const std::vector<UINT8>& ret) {
  std::vector<UINT8> e(5 + ret.size());
  e[0] = 0x0E;
  e[1] = UINT8(3 + ret.size());
  e[2] = credits;
  e[3] = UINT8(opcode);
  e[4] = UINT8(opcode >> 8);
  std::copy(ret.begin(), ret.end(), e.begin() + 5);
  return e;
}

std::vector<UINT8> StackFixture::cmd_status(UINT8 status, UINT8 credits, UINT16 opcode) {
  return {0x0F, 4, status, credits, UINT8(opcode), UINT8(opcode >> 8)};
}

void StackFixture::in_stack_task(const std::function<void()>& fn) {
  g_stack_fn = fn;
  g_stack_fn_done = false;
  GKI_send_event(BTU_TASK, TEST_RUN_EVT);
  ASSERT_TRUE(kvl_test::wait_for([] { return g_stack_fn_done.load(); }));
}

void StackFixture::drain_tasks() {
  in_stack_task([] {});
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(BT_HDR_SIZE));
  ASSERT_NE(nullptr, p);
  *p = BT_HDR{kDrainMarker, 0, 0, 0};
  g_sink_drained = false;
  GKI_send_msg(0, 2, p);
  ASSERT_TRUE(kvl_test::wait_for([] { return g_sink_drained.load(); }));
}

std::vector<std::string> StackFixture::calls(const std::string& prefix) {
  std::vector<std::string> out;
  for (auto& l : stack_call_take())
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  return out;
}

}  // namespace hci_test

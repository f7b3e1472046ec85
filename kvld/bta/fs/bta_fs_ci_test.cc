// The file-system call-ins: the message each posts to the stack task,
// with the folder-entry event substitution, the optional peer address and
// the copied name, also when called from another thread.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "bta/fs/bta_fs_api.h"
#include "stack/btu/btu.h"
#include "stack/hci/testing/hci_test_util.h"

namespace {

// Runs the call-in on a thread of its own while the stack task waits, so a test covers the
// cross-thread post and still reads the mailbox in the task that owns it.
class BtaFsCi : public hci_test::StackFixture {
 protected:
  // Runs post on another thread, then hands the one message it posted to
  // check, in the stack task whose mailbox it is, and frees it.
  void one_msg(const std::function<void()>& post, const std::function<void(BT_HDR*)>& check) {
    in_stack_task([&] {
      // The join comes before the read: by then the call-in has returned and its message is
      // queued, so the read needs no wait.
      std::thread(post).join();
      BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(BTU_BTA_MBOX));
      // A fatal failure leaves the lambda here, so check is not handed a null message.
      ASSERT_NE(nullptr, p);
      check(p);
      GKI_freebuf(p);
      EXPECT_EQ(nullptr, GKI_read_mbox(BTU_BTA_MBOX)) << "exactly one message";
    });
  }
};

TEST_F(BtaFsCi, DirentryPutsTheFileTransferEventInPlaceOfTheWildcardOnly) {
  // Only 0xFFFF is replaced, by 0x0807. Its neighbour 0xFFFE and 0 have to come through unchanged,
  // which rules out a range test or zero taken as a default.
  const struct {
    UINT16 evt, posted;
  } cases[] = {{0xFFFF, 0x0807}, {0x0807, 0x0807}, {0x2303, 0x2303}, {0xFFFE, 0xFFFE}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.evt);
    one_msg([&] { bta_fs_ci_direntry(BTA_FS_ST_END_OF_DIR, c.evt); },
            [&](BT_HDR* p) {
              EXPECT_EQ(c.posted, p->event);
              EXPECT_EQ(BTA_FS_ST_END_OF_DIR, reinterpret_cast<tBTA_FS_CI_GETDIR_EVT*>(p)->status);
            });
  }
}

TEST_F(BtaFsCi, OpenReadWriteAndActionCarryTheirFieldsUnderTheGivenEvent) {
  // 0xFFFFFFFE needs all 32 bits, so a size narrowed on its way into the message shows up.
  one_msg([] { bta_fs_ci_open(7, BTA_FS_ST_OK, 0xFFFFFFFEu, 0x0805); },
          [](BT_HDR* p) {
            auto* m = reinterpret_cast<tBTA_FS_CI_OPEN_EVT*>(p);
            EXPECT_EQ(0x0805, p->event);
            EXPECT_EQ(BTA_FS_ST_OK, m->status);
            EXPECT_EQ(0xFFFFFFFEu, m->file_size);
            EXPECT_EQ(7, m->fd);
            EXPECT_EQ(nullptr, m->p_file);
          });
  // The end-of-file status travels with a byte count of 40 and a descriptor of -1: the call-in
  // passes them on as they are.
  one_msg([] { bta_fs_ci_read(-1, 40, BTA_FS_ST_EOF, 0x2303); },
          [](BT_HDR* p) {
            auto* m = reinterpret_cast<tBTA_FS_CI_READ_EVT*>(p);
            EXPECT_EQ(0x2303, p->event);
            EXPECT_EQ(BTA_FS_ST_EOF, m->status);
            EXPECT_EQ(-1, m->fd);
            EXPECT_EQ(40, m->num_read);
          });
  one_msg([] { bta_fs_ci_write(3, BTA_FS_ST_NO_SPACE, 0x0806); },
          [](BT_HDR* p) {
            auto* m = reinterpret_cast<tBTA_FS_CI_WRITE_EVT*>(p);
            EXPECT_EQ(0x0806, p->event);
            EXPECT_EQ(BTA_FS_ST_NO_SPACE, m->status);
            EXPECT_EQ(3, m->fd);
          });
  one_msg([] { bta_fs_ci_action(BTA_FS_ST_FAIL, 0xFFFF); },
          [](BT_HDR* p) {
            EXPECT_EQ(0xFFFF, p->event) << "only the folder entry substitutes";
            EXPECT_EQ(BTA_FS_ST_FAIL, reinterpret_cast<tBTA_FS_CI_ACTION_EVT*>(p)->status);
          });
}

TEST_F(BtaFsCi, ResumeOperationCopiesTheWholeNameIntoItsOwnBuffer) {
  for (size_t len : {size_t(0), size_t(1), size_t(200)}) {
    SCOPED_TRACE(len);
    std::string name(len, 'n');
    // The last character differs from the rest, so a 200-byte name that loses or shifts its tail
    // fails the comparison.
    if (len) name[len - 1] = 'z';
    one_msg(
        [&] {
          std::string gone = name;  // the caller's copy dies at once
          bta_fs_ci_resume_op(9, BTA_FS_ST_OK, gone.c_str(), 1234, 0x0805);
          // Overwritten here and destroyed before check runs, so the message cannot rely on the
          // caller's pointer.
          gone.assign(len, 'x');
        },
        [&](BT_HDR* p) {
          auto* m = reinterpret_cast<tBTA_FS_CI_RESUME_OP_EVT*>(p);
          EXPECT_EQ(0x0805, p->event);
          EXPECT_EQ(9, m->fd);
          EXPECT_EQ(1234u, m->file_size);
          ASSERT_NE(nullptr, m->p_file);
          // m + 1 is the first byte after the struct. With the name there, the single free in
          // one_msg releases both.
          EXPECT_EQ(reinterpret_cast<const char*>(m + 1), m->p_file) << "in the same buffer";
          EXPECT_EQ(name, std::string(m->p_file));
          // The terminator counts too: 200 characters need 201 bytes behind the struct.
          EXPECT_GE(GKI_get_buf_size(p), sizeof(*m) + len + 1);
        });
  }
  // No name: an empty one.
  one_msg([] { bta_fs_ci_resume_op(-1, BTA_FS_ST_FAIL, nullptr, 0, 0x0805); },
          [](BT_HDR* p) { EXPECT_STREQ("", reinterpret_cast<tBTA_FS_CI_RESUME_OP_EVT*>(p)->p_file); });
}

TEST_F(BtaFsCi, ResumeCopiesThePeerAddressOrLeavesThePointerEmpty) {
  UINT8 info = 0x42;
  // 30, 500, 3 and 1 all differ, so swapped arguments are noticed. The session information is
  // compared by address: it is passed on as a pointer, so the caller has to keep it alive until
  // the message is read.
  one_msg([&] { bta_fs_ci_resume(nullptr, &info, 30, 500, 3, 1, BTA_FS_ST_FAIL, 0x0810); },
          [&](BT_HDR* p) {
            auto* m = reinterpret_cast<tBTA_FS_CI_RESUME_EVT*>(p);
            EXPECT_EQ(0x0810, p->event);
            EXPECT_EQ(BTA_FS_ST_FAIL, m->status);
            EXPECT_EQ(nullptr, m->p_addr);
            EXPECT_EQ(&info, m->p_sess_info);
            EXPECT_EQ(30u, m->timeout);
            EXPECT_EQ(500u, m->offset);
            EXPECT_EQ(3, m->ssn);
            EXPECT_EQ(1, m->info);
          });
  one_msg(
      [] {
        BD_ADDR a = {1, 2, 3, 4, 5, 6};
        bta_fs_ci_resume(a, nullptr, 0, 0, 0, 0, BTA_FS_ST_OK, 0x0810);
        // After this, a message that merely pointed at the array would fail the comparison with 1
        // to 6.
        std::memset(a, 0, sizeof(a));
      },
      [](BT_HDR* p) {
        auto* m = reinterpret_cast<tBTA_FS_CI_RESUME_EVT*>(p);
        ASSERT_EQ(m->bd_addr, m->p_addr) << "the copy in the same buffer";
        const UINT8 want[] = {1, 2, 3, 4, 5, 6};
        EXPECT_EQ(0, std::memcmp(want, m->p_addr, 6));
      });
}

}  // namespace

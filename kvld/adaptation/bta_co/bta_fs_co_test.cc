// The file-system call-outs on a temporary device root: the open-flag
// map, modes and ownership of what they create, read and write statuses,
// the access table (owner, group and others through the owner setting; a
// FAT volume through the statfs seam), folder removal that removes links
// and never follows them, the browse-list rule of the folder listing, and
// one failure answer from each call-out this platform does not offer, the
// record a suspended reliable session keeps, and served folders, below
// which no link is followed.
#define _FILE_OFFSET_BITS 64

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "adaptation/bta_co/bta_fs_co_settings.h"
#include "bta/fs/bta_fs_co.h"
#include "platform/testing/kvl_test_util.h"
#include "platform/testing/oracle_test_util.h"
#include "stack/btu/btu.h"
#include "stack/hci/testing/hci_test_util.h"

namespace {

namespace fs = std::filesystem;

// One call-in message, its fields copied out.
struct Answer {
  UINT16 event = 0;
  UINT16 status = 0;
  int fd = -1;
  UINT32 size = 0;  // open: file size; read: bytes read
  bool has_addr = false;
  std::string name;
};

struct FchownCall {
  int fd;
  uid_t uid;
  gid_t gid;
};
std::vector<FchownCall> g_fchown;
int record_fchown(int fd, uid_t uid, gid_t gid) {
  g_fchown.push_back({fd, uid, gid});
  return 0;
}
long g_fs_type = 0xEF53;
int fake_statfs(const char*, struct statfs* buf) {
  *buf = {};
  buf->f_type = g_fs_type;
  return 0;
}
int failing_statfs(const char*, struct statfs*) { return -1; }

class BtaFsCo : public hci_test::StackFixture {
 protected:
  void SetUp() override {
    hci_test::StackFixture::SetUp();
    old_umask_ = umask(0);
    g_fchown.clear();
    g_fs_type = 0xEF53;
    bta_fs_co_set_seams(nullptr, record_fchown);
    me_uid_ = getuid();
    me_gid_ = getgid();
    bta_fs_co_set_owner({me_uid_, me_gid_, FALSE});
  }
  void TearDown() override {
    bta_fs_co_set_seams(nullptr, nullptr);
    bta_fs_co_set_owner({BTA_FS_CO_BT_UID, BTA_FS_CO_BT_GID, FALSE});
    bta_fs_co_set_pbs_repositories(0x01);
    umask(old_umask_);
    hci_test::StackFixture::TearDown();
  }

  // Runs fn in the stack task and takes every call-in message it posted.
  std::vector<Answer> answers(const std::function<void()>& fn) {
    std::vector<Answer> out;
    in_stack_task([&] {
      fn();
      while (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(BTU_BTA_MBOX))) {
        Answer a;
        a.event = p->event;
        a.status = reinterpret_cast<tBTA_FS_CI_GETDIR_EVT*>(p)->status;
        switch (kind_) {
          case Kind::open: {
            auto* m = reinterpret_cast<tBTA_FS_CI_OPEN_EVT*>(p);
            a.fd = m->fd, a.size = m->file_size;
            if (m->p_file) a.name = m->p_file;
            break;
          }
          case Kind::read: {
            auto* m = reinterpret_cast<tBTA_FS_CI_READ_EVT*>(p);
            a.fd = m->fd, a.size = m->num_read;
            break;
          }
          case Kind::resume:
            a.has_addr = reinterpret_cast<tBTA_FS_CI_RESUME_EVT*>(p)->p_addr != nullptr;
            break;
          case Kind::other:
            break;
        }
        out.push_back(a);
        GKI_freebuf(p);
      }
    });
    return out;
  }
  enum class Kind { open, read, resume, other };

  Answer open(const std::string& dev_path, UINT16 oflags) {
    kind_ = Kind::open;
    auto a = answers([&] { bta_fs_co_open(dev_path.c_str(), oflags, 0xFFFFFFFF, 0x0805, 4); });
    EXPECT_EQ(1u, a.size());
    if (!a.empty()) {
      EXPECT_EQ(0x0805, a[0].event);
    }
    kind_ = Kind::other;
    return a.empty() ? Answer{} : a[0];
  }
  Answer read(int fd, UINT8* buf, UINT16 n) {
    kind_ = Kind::read;
    auto a = answers([&] { bta_fs_co_read(fd, buf, n, 0x2303, 0, 20); });
    EXPECT_EQ(1u, a.size());
    kind_ = Kind::other;
    return a.empty() ? Answer{} : a[0];
  }
  UINT16 write(int fd, const std::string& data) {
    auto a = answers([&] {
      bta_fs_co_write(fd, reinterpret_cast<const UINT8*>(data.data()), UINT16(data.size()), 0x0806, 0, 4);
    });
    EXPECT_EQ(1u, a.size());
    return a.empty() ? 0xFFFF : a[0].status;
  }
  std::string real(const std::string& rel) const { return root_.path() + "/" + rel; }
  mode_t mode_of(const std::string& rel) const {
    struct stat st {};
    lstat(real(rel).c_str(), &st);
    return st.st_mode & 07777;
  }
  void mkdirs(const std::string& rel) const { fs::create_directories(real(rel)); }

  kvl_test::TempDeviceRoot root_;
  uid_t me_uid_ = 0;
  gid_t me_gid_ = 0;
  mode_t old_umask_ = 0;
  Kind kind_ = Kind::other;
};

TEST_F(BtaFsCo, OpenMapsTheFlagWordAndCreatesPrivateFilesOwnedByTheBluetoothUser) {
  root_.write("data/old.txt", "0123456789");
  struct Case {
    UINT16 oflags;
    const char* file;
    int accmode;  // -1: the open fails
    bool created, truncated, chowned;
  };
  const Case cases[] = {
      {0x0000, "data/old.txt", O_RDONLY, false, false, false},
      {0x0001, "data/old.txt", O_WRONLY, false, false, false},
      {0x0002, "data/old.txt", O_RDWR, false, false, false},
      {0x0003, "data/old.txt", O_RDWR, false, false, false},  // bit 1 wins
      {0x8400, "data/old.txt", O_RDONLY, false, false, false},  // unknown bits dropped
      {0x0100, "data/old.txt", O_RDONLY, false, false, true},   // create on an existing file: owner too
      {0x1102, "data/new.txt", O_RDWR, true, false, true},
      {0x1102, "data/old.txt", O_RDWR, false, true, true},
      {0x0301, "data/old.txt", -1, false, false, false},  // exclusive: it exists
      {0x0000, "data/missing", -1, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.oflags) + " " + c.file);
    root_.write("data/old.txt", "0123456789");
    fs::remove(real("data/new.txt"));
    g_fchown.clear();
    Answer a = open(std::string("/") + c.file, c.oflags);
    if (c.accmode < 0) {
      EXPECT_EQ(BTA_FS_ST_FAIL, a.status);
      EXPECT_LT(a.fd, 0);
      EXPECT_EQ(0u, a.size);
      EXPECT_TRUE(g_fchown.empty());
      continue;
    }
    ASSERT_EQ(BTA_FS_ST_OK, a.status);
    ASSERT_GE(a.fd, 0);
    int fl = fcntl(a.fd, F_GETFL);
    EXPECT_EQ(c.accmode, fl & O_ACCMODE);
    EXPECT_TRUE(fl & O_NONBLOCK);
    EXPECT_TRUE(fcntl(a.fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(c.created || c.truncated ? 0u : 10u, a.size);
    if (c.created) {
      EXPECT_EQ(0600u, mode_of(c.file)) << "never 0666";
    }
    ASSERT_EQ(c.chowned ? 1u : 0u, g_fchown.size());
    if (c.chowned) {
      EXPECT_EQ(a.fd, g_fchown[0].fd);
      EXPECT_EQ(me_uid_, g_fchown[0].uid);
      EXPECT_EQ(me_gid_, g_fchown[0].gid);
    }
    EXPECT_EQ(BTA_FS_ST_OK, bta_fs_co_close(a.fd, 4));
  }
  EXPECT_EQ(0xFFFF, bta_fs_co_close(-1, 4));
  // Where the group must read: 0660, still nothing for others.
  bta_fs_co_set_owner({me_uid_, me_gid_, TRUE});
  Answer a = open("/data/shared.txt", 0x1102);
  ASSERT_EQ(BTA_FS_ST_OK, a.status);
  EXPECT_EQ(0660u, mode_of("data/shared.txt"));
  bta_fs_co_close(a.fd, 4);
}

TEST_F(BtaFsCo, ReadsEndWithEndOfFileAndWritesThatFallShortAreErrors) {
  root_.write("data/f40", std::string(40, 'x'));
  Answer o = open("/data/f40", 0);
  ASSERT_EQ(BTA_FS_ST_OK, o.status);
  UINT8 buf[100];
  Answer r = read(o.fd, buf, 100);
  EXPECT_EQ(BTA_FS_ST_EOF, r.status);
  EXPECT_EQ(40u, r.size);
  EXPECT_EQ(o.fd, r.fd);
  // Exactly to the end: 0 for that block, then end of file with nothing.
  bta_fs_co_seek(o.fd, 0, SEEK_SET, 4);
  r = read(o.fd, buf, 40);
  EXPECT_EQ(BTA_FS_ST_OK, r.status);
  EXPECT_EQ(40u, r.size);
  r = read(o.fd, buf, 40);
  EXPECT_EQ(BTA_FS_ST_EOF, r.status);
  EXPECT_EQ(0u, r.size);
  bta_fs_co_seek(o.fd, -4, SEEK_END, 4);
  EXPECT_EQ(4u, read(o.fd, buf, 10).size);
  bta_fs_co_close(o.fd, 4);
  r = read(o.fd, buf, 10);  // closed: an error, no bytes
  EXPECT_EQ(BTA_FS_ST_FAIL, r.status);
  EXPECT_EQ(0u, r.size);

  Answer w = open("/data/out", 0x1102);
  ASSERT_EQ(BTA_FS_ST_OK, w.status);
  EXPECT_EQ(BTA_FS_ST_OK, write(w.fd, "hello"));
  bta_fs_co_close(w.fd, 4);
  EXPECT_EQ("hello", root_.read("data/out"));
  EXPECT_EQ(BTA_FS_ST_FAIL, write(w.fd, "late"));

  // A medium that is full.
  fs::create_directories(real("dev"));
  fs::create_symlink("/dev/full", real("dev/full"));
  Answer full = open("/dev/full", 0x0001);
  ASSERT_EQ(BTA_FS_ST_OK, full.status);
  EXPECT_EQ(BTA_FS_ST_NO_SPACE, write(full.fd, "x"));
  bta_fs_co_close(full.fd, 4);

  // Only part of the block is taken: a pipe with less room than asked.
  int p[2];
  ASSERT_EQ(0, pipe2(p, O_NONBLOCK));
  ASSERT_EQ(65536, fcntl(p[1], F_GETPIPE_SZ));
  std::string fill(60000, 'f');
  ASSERT_EQ(ssize_t(fill.size()), ::write(p[1], fill.data(), fill.size()));
  EXPECT_EQ(BTA_FS_ST_FAIL, write(p[1], std::string(10000, 'g'))) << "not status 0";
  close(p[0]);
  close(p[1]);
}

TEST_F(BtaFsCo, SizesAboveFourGibibytesGiveTheirLowThirtyTwoBits) {
  mkdirs("data");
  int fd = ::open(real("data/big").c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  if (ftruncate(fd, (off_t(1) << 32) + 5) != 0) {
    close(fd);
    KVL_SKIP_UNLESS_REQUIRED("no sparse files here");
  }
  close(fd);
  Answer a = open("/data/big", 0);
  EXPECT_EQ(BTA_FS_ST_OK, a.status);
  EXPECT_EQ(5u, a.size);
  bta_fs_co_close(a.fd, 4);
}

TEST_F(BtaFsCo, AccessHonoursOwnerGroupAndOthersAndPassesOnFat) {
  const uid_t other_uid = me_uid_ + 1;
  const gid_t other_gid = me_gid_ + 1;
  root_.write("data/f", "x");
  mkdirs("data/d");
  struct Case {
    const char* path;
    mode_t mode;
    bool owner_is_me, group_is_mine;
    int acc;
    tBTA_FS_CO_STATUS want;
    bool fat;
  };
  const Case cases[] = {
      {"/data/f", 0604, true, false, BTA_FS_ACC_READ, BTA_FS_ST_OK, false},
      {"/data/f", 0640, false, false, BTA_FS_ACC_READ, BTA_FS_ST_DENIED, false},
      {"/data/f", 0640, false, true, BTA_FS_ACC_READ, BTA_FS_ST_OK, false},   // group bits count
      {"/data/f", 0604, false, true, BTA_FS_ACC_READ, BTA_FS_ST_DENIED, false}, // not the others' then
      {"/data/f", 0004, false, false, BTA_FS_ACC_READ, BTA_FS_ST_OK, false},
      {"/data/f", 0400, true, false, BTA_FS_ACC_RDWR, BTA_FS_ST_DENIED, false},
      {"/data/f", 0600, true, true, BTA_FS_ACC_RDWR, BTA_FS_ST_OK, false},
      {"/data/f", 0060, false, true, BTA_FS_ACC_RDWR, BTA_FS_ST_OK, false},
      {"/data/f", 0006, true, false, BTA_FS_ACC_RDWR, BTA_FS_ST_DENIED, false},
      {"/data/f", 0000, false, false, BTA_FS_ACC_EXIST, BTA_FS_ST_OK, false},
      {"/data/f", 0000, false, false, 5, BTA_FS_ST_OK, false},  // any other mode: exists
      {"/data/f", 0000, false, false, BTA_FS_ACC_RDWR, BTA_FS_ST_OK, true},  // FAT keeps no rights
      {"/data/missing", 0, true, true, BTA_FS_ACC_EXIST, BTA_FS_ST_FAIL, false},
      {"/data/missing", 0, true, true, BTA_FS_ACC_EXIST, BTA_FS_ST_FAIL, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.mode) + " acc " + std::to_string(c.acc));
    chmod(real("data/f").c_str(), c.mode);
    bta_fs_co_set_owner({c.owner_is_me ? me_uid_ : other_uid, c.group_is_mine ? me_gid_ : other_gid, FALSE});
    g_fs_type = c.fat ? BTA_FS_CO_FAT_FS_TYPE : 0xEF53;
    bta_fs_co_set_seams(fake_statfs, record_fchown);
    BOOLEAN is_dir = 7;
    EXPECT_EQ(c.want, bta_fs_co_access(c.path, c.acc, &is_dir, 4));
    EXPECT_EQ(FALSE, is_dir);
  }
  BOOLEAN is_dir = FALSE;
  EXPECT_EQ(BTA_FS_ST_OK, bta_fs_co_access("/data/d", BTA_FS_ACC_EXIST, &is_dir, 4));
  EXPECT_EQ(TRUE, is_dir);
  bta_fs_co_set_seams(failing_statfs, record_fchown);
  EXPECT_EQ(BTA_FS_ST_FAIL, bta_fs_co_access("/data/d", BTA_FS_ACC_EXIST, &is_dir, 4));
}

TEST_F(BtaFsCo, PhonebookPathsAreVirtualFoldersAndTheSimNeedsItsRepository) {
  const struct {
    UINT8 repos;
    const char* path;
    tBTA_FS_CO_STATUS want;
  } cases[] = {
      {0x01, "telecom/pb", BTA_FS_ST_OK},
      {0x01, "SIM1/telecom/pb", BTA_FS_ST_FAIL},
      {0x03, "SIM1/telecom/pb", BTA_FS_ST_OK},
      {0x02, "telecom/pb", BTA_FS_ST_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + std::to_string(c.repos));
    bta_fs_co_set_pbs_repositories(c.repos);
    BOOLEAN is_dir = FALSE;
    EXPECT_EQ(c.want, bta_fs_co_access(c.path, BTA_FS_ACC_READ, &is_dir, BTA_FS_CO_PBS_APP_ID));
    EXPECT_EQ(TRUE, is_dir);
  }
}

TEST_F(BtaFsCo, MakeFolderIsPrivateToOwnerAndGroup) {
  mkdirs("data");
  EXPECT_EQ(BTA_FS_ST_OK, bta_fs_co_mkdir("/data/new", 4));
  EXPECT_EQ(0770u, mode_of("data/new"));
  EXPECT_EQ(BTA_FS_ST_FAIL, bta_fs_co_mkdir("/data/new", 4)) << "exists";
  EXPECT_EQ(BTA_FS_ST_FAIL, bta_fs_co_mkdir("/data/no/such", 4));
}

TEST_F(BtaFsCo, RemoveFolderDeletesLinksNotTheirTargetsAndNeverFollowsTheFolderItself) {
  root_.write("keep/file.txt", "mine");
  root_.write("keep/sub/inner.txt", "mine too");
  root_.write("ftp/tree/a.txt", "a");
  root_.write("ftp/tree/sub/b.txt", "b");
  mkdirs("ftp/tree/sub/empty");
  fs::create_symlink(real("keep/file.txt"), real("ftp/tree/link_to_file"));
  fs::create_symlink(real("keep"), real("ftp/tree/sub/link_to_folder"));
  fs::create_symlink(real("nowhere"), real("ftp/tree/dangling"));
  fs::create_symlink(real("keep"), real("ftp/toplink"));
  const auto kept = [&] {
    EXPECT_EQ("mine", root_.read("keep/file.txt"));
    EXPECT_EQ("mine too", root_.read("keep/sub/inner.txt"));
  };

  // A link named as the folder: refused, the folder it points to untouched.
  EXPECT_EQ(BTA_FS_ST_FAIL, bta_fs_co_rmdir("/ftp/toplink", 4));
  EXPECT_TRUE(fs::is_symlink(real("ftp/toplink")));
  kept();

  // Parent not writable for the Bluetooth user: refused before anything goes.
  bta_fs_co_set_owner({me_uid_ + 1, me_gid_ + 1, FALSE});
  chmod(real("ftp").c_str(), 0775);
  EXPECT_EQ(BTA_FS_ST_DENIED, bta_fs_co_rmdir("/ftp/tree", 4));
  EXPECT_TRUE(fs::exists(real("ftp/tree/a.txt")));
  // The folder itself not writable.
  chmod(real("ftp").c_str(), 0777);
  chmod(real("ftp/tree").c_str(), 0775);
  EXPECT_EQ(BTA_FS_ST_DENIED, bta_fs_co_rmdir("/ftp/tree", 4));
  EXPECT_TRUE(fs::exists(real("ftp/tree/a.txt")));
  chmod(real("ftp").c_str(), 0755);
  chmod(real("ftp/tree").c_str(), 0755);
  bta_fs_co_set_owner({me_uid_, me_gid_, FALSE});

  EXPECT_EQ(BTA_FS_ST_OK, bta_fs_co_rmdir("/ftp/tree", 4));
  EXPECT_FALSE(fs::exists(fs::symlink_status(real("ftp/tree"))));
  kept();
  EXPECT_TRUE(fs::exists(real("keep/sub")));
  EXPECT_EQ(BTA_FS_ST_FAIL, bta_fs_co_rmdir("/ftp/tree", 4)) << "gone";
  root_.write("ftp/plain", "p");
  EXPECT_EQ(BTA_FS_ST_FAIL, bta_fs_co_rmdir("/ftp/plain", 4)) << "a file is no folder";
  EXPECT_TRUE(fs::exists(real("ftp/plain")));
}

TEST_F(BtaFsCo, UnlinkNeedsAWritableFolder) {
  root_.write("ftp/a.txt", "a");
  bta_fs_co_set_owner({me_uid_ + 1, me_gid_ + 1, FALSE});
  chmod(real("ftp").c_str(), 0775);
  EXPECT_EQ(BTA_FS_ST_DENIED, bta_fs_co_unlink("/ftp/a.txt", 4));
  EXPECT_TRUE(fs::exists(real("ftp/a.txt")));
  bta_fs_co_set_owner({me_uid_, me_gid_, FALSE});
  EXPECT_EQ(BTA_FS_ST_OK, bta_fs_co_unlink("/ftp/a.txt", 4));
  EXPECT_FALSE(fs::exists(real("ftp/a.txt")));
  EXPECT_EQ(BTA_FS_ST_FAIL, bta_fs_co_unlink("/ftp/a.txt", 4));
  EXPECT_EQ(BTA_FS_ST_FAIL, bta_fs_co_unlink("/nofolder/a.txt", 4));
  EXPECT_EQ(BTA_FS_ST_FAIL, bta_fs_co_unlink(nullptr, 4));
}

class BtaFsCoListing : public BtaFsCo {
 protected:
  // The entries one listing of the folder reports: a first-item call, then
  // next-item calls until the end; each answer must be exactly one
  // folder-entry message.
  std::vector<std::string> list(const std::string& dev_folder, std::vector<std::string>* stamps = nullptr) {
    std::vector<char> name(p_bta_fs_cfg->max_file_len + 1);
    tBTA_FS_DIRENTRY e{};
    e.p_name = name.data();
    auto first = answers([&] { bta_fs_co_getdirentry(dev_folder.c_str(), TRUE, &e, 0xFFFF, 4); });
    EXPECT_TRUE(first.empty()) << "the client's access answer goes on";
    EXPECT_STREQ(".", e.p_name);
    EXPECT_EQ(BTA_FS_ATTR_DIR, e.mode);
    std::vector<std::string> out;
    for (int guard = 0; guard < 100; ++guard) {
      auto a = answers([&] { bta_fs_co_getdirentry(dev_folder.c_str(), FALSE, &e, 0xFFFF, 4); });
      EXPECT_EQ(1u, a.size());
      if (a.size() != 1) break;
      EXPECT_EQ(0x0807, a[0].event);
      if (a[0].status == BTA_FS_ST_END_OF_DIR) {
        EXPECT_EQ(nullptr, e.refdata);
        return out;
      }
      EXPECT_EQ(BTA_FS_ST_OK, a[0].status);
      std::string n = e.p_name;
      out.push_back(n + ((e.mode & BTA_FS_ATTR_DIR) ? "/" : (e.mode & BTA_FS_ATTR_RDONLY) ? " r" : " w") +
                    (e.mode & BTA_FS_ATTR_DIR ? "" : " " + std::to_string(e.filesize)));
      if (stamps) stamps->push_back(n + " " + e.crtime);
    }
    ADD_FAILURE() << "no end of folder";
    return out;
  }
  static std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST_F(BtaFsCoListing, FilesShowOnlyWhenTheBrowseListNamesThemOnALineOfTheirOwn) {
  root_.write("sdcard/a.txt", "aaa");
  root_.write("sdcard/b.txt", "bb");
  root_.write("sdcard/ab.txt", "x");
  mkdirs("sdcard/photos");
  using V = std::vector<std::string>;
  // No list: folders only, "." and ".." among them.
  EXPECT_EQ(sorted({"./", "../", "photos/"}), sorted(list("/sdcard")));
  const struct {
    const char* list;
    V files;
  } cases[] = {
      {"a.txt\nb.txt", {"a.txt r 3"}},  // the last line has no line feed
      {"a.txt\nb.txt\n", {"a.txt r 3", "b.txt r 2"}},
      {"xa.txt\nb.txt.bak\n", {}},
      {"", {}},
      {"ab.txt\n", {"ab.txt r 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    root_.write("data/misc/bluetoothd/browselist.txt", c.list);
    V want = {"./", "../", "photos/"};
    want.insert(want.end(), c.files.begin(), c.files.end());
    EXPECT_EQ(sorted(want), sorted(list("/sdcard")));
  }
}

TEST_F(BtaFsCoListing, TimeStampsAreUtcWithTwoDigitMonths) {
  root_.write("sdcard/new_year.txt", "n");
  root_.write("data/misc/bluetoothd/browselist.txt", "new_year.txt\n");
  struct utimbuf t = {1767225600 + 3723, 1767225600 + 3723};  // 2026-01-01 01:02:03 UTC
  ASSERT_EQ(0, utime(real("sdcard/new_year.txt").c_str(), &t));
  std::vector<std::string> stamps;
  list("/sdcard", &stamps);
  EXPECT_NE(stamps.end(), std::find(stamps.begin(), stamps.end(), "new_year.txt 20260101T010203Z"));
}

TEST_F(BtaFsCoListing, AMissingFolderEndsAtOnceAndALeftListingIsClosedByTheNextStart) {
  std::vector<char> name(p_bta_fs_cfg->max_file_len + 1);
  tBTA_FS_DIRENTRY e;
  std::memset(&e, 0xA5, sizeof(e));  // an entry the module did not clear
  e.p_name = name.data();
  auto a = answers([&] { bta_fs_co_getdirentry("/nothing", TRUE, &e, 0x0807, 4); });
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(nullptr, e.refdata);
  a = answers([&] { bta_fs_co_getdirentry("/nothing", FALSE, &e, 0x0807, 4); });
  ASSERT_EQ(1u, a.size());
  EXPECT_EQ(BTA_FS_ST_END_OF_DIR, a[0].status);
  mkdirs("sdcard/x");
  a = answers([&] { bta_fs_co_getdirentry("/sdcard", FALSE, &e, 0x0807, 4); });
  ASSERT_EQ(1u, a.size());
  EXPECT_NE(nullptr, e.refdata) << "left in the middle";
  // A new listing with the same entry starts over: the stream left open is
  // closed (the sanitizer reports one that nothing closes).
  a = answers([&] { bta_fs_co_getdirentry("/sdcard", TRUE, &e, 0x0807, 4); });
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(nullptr, e.refdata);
  EXPECT_EQ(sorted({"./", "../", "x/"}), sorted(list("/sdcard")));
}

// A served folder holding links: to a file and a folder outside it, to a
// file inside it, and nested below a real folder. None is followed, for
// reading, writing, entering, listing or deleting; what lies outside stays
// as it was. Paths of no served folder (the framework's own) are opened
// as given.
class BtaFsCoServed : public BtaFsCoListing {
 protected:
  void SetUp() override {
    BtaFsCoListing::SetUp();
    root_.write("outside/secret.txt", "secret");
    root_.write("outside/x.txt", "x");
    root_.write("srv/ok.txt", "inside");
    root_.write("srv/sub/in.txt", "in");
    root_.write("other/.keep", "");
    root_.write("data/misc/bluetoothd/browselist.txt", "ok.txt\nlink.txt\ninlink.txt\nsecret.txt\n");
    fs::create_symlink(real("outside/secret.txt"), real("srv/link.txt"));
    fs::create_symlink(real("outside"), real("srv/dirlink"));
    fs::create_symlink(real("outside"), real("srv/sub/deeplink"));
    fs::create_symlink("ok.txt", real("srv/inlink.txt"));
    fs::create_symlink(real("outside/secret.txt"), real("other/link.txt"));
    bta_fs_co_add_served_root("/srv/");
  }
  void TearDown() override {
    bta_fs_co_clear_served_roots();
    BtaFsCoListing::TearDown();
  }
  void outside_kept() {
    EXPECT_EQ("secret", root_.read("outside/secret.txt"));
    EXPECT_EQ("x", root_.read("outside/x.txt"));
    EXPECT_EQ(2, std::distance(fs::directory_iterator(real("outside")), fs::directory_iterator()));
  }
};

TEST_F(BtaFsCoServed, OpenForReadingOrWritingFollowsNoLinkBelowTheServedFolder) {
  // A link read is no entry (not found); a link written is refused (denied).
  struct Case {
    const char* path;
    UINT16 oflags;
    tBTA_FS_CO_STATUS status;
  };
  const Case cases[] = {
      {"/srv/ok.txt", BTA_FS_OPEN_RDONLY, BTA_FS_ST_OK},
      {"/srv/sub/in.txt", BTA_FS_OPEN_RDONLY, BTA_FS_ST_OK},
      {"/srv/link.txt", BTA_FS_OPEN_RDONLY, BTA_FS_ST_FAIL},
      {"/srv/dirlink/secret.txt", BTA_FS_OPEN_RDONLY, BTA_FS_ST_FAIL},
      {"/srv/sub/deeplink/secret.txt", BTA_FS_OPEN_RDONLY, BTA_FS_ST_FAIL},
      {"/srv/inlink.txt", BTA_FS_OPEN_RDONLY, BTA_FS_ST_FAIL},  // inside, but a link all the same
      {"/srv/../outside/secret.txt", BTA_FS_OPEN_RDONLY, BTA_FS_ST_FAIL},
      {"/srv/sub/../ok.txt", BTA_FS_OPEN_RDONLY, BTA_FS_ST_FAIL},
      {"/srv//ok.txt", BTA_FS_OPEN_RDONLY, BTA_FS_ST_OK},  // a doubled slash names nothing more
      {"/srv/sub//in.txt", BTA_FS_OPEN_RDONLY, BTA_FS_ST_OK},
      {"/srv//link.txt", BTA_FS_OPEN_RDONLY, BTA_FS_ST_FAIL},
      {"/srv/link.txt", 0x1102, BTA_FS_ST_DENIED},
      {"/srv/inlink.txt", 0x1102, BTA_FS_ST_DENIED},
      {"/srv/dirlink/new.txt", 0x1102, BTA_FS_ST_DENIED},
      {"/srv/dirlink/x.txt", 0x1102, BTA_FS_ST_DENIED},
      {"/srv/sub/new.txt", 0x1102, BTA_FS_ST_OK},
      {"/other/link.txt", BTA_FS_OPEN_RDONLY, BTA_FS_ST_OK},  // not served: the framework's path
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.oflags));
    Answer a = open(c.path, c.oflags);
    EXPECT_EQ(c.status, a.status);
    if (a.fd >= 0) {
      char buf[16] = {};
      if (c.oflags == BTA_FS_OPEN_RDONLY && std::string(c.path) != "/other/link.txt") {
        EXPECT_NE("secret", std::string(buf, size_t(std::max<ssize_t>(0, ::read(a.fd, buf, sizeof buf)))));
      }
      close(a.fd);
    }
    if (std::string(c.path) != "/other/link.txt") {
      outside_kept();
    }
  }
  EXPECT_TRUE(fs::exists(real("srv/sub/new.txt")));
  EXPECT_TRUE(fs::is_symlink(real("srv/link.txt")));

  // A resumed file is reopened by the same rule.
  Answer a = open("/srv/ok.txt", BTA_FS_OPEN_RDONLY);
  ASSERT_GE(a.fd, 0);
  close(a.fd);
  fs::remove(real("srv/ok.txt"));
  fs::create_symlink(real("outside/secret.txt"), real("srv/ok.txt"));
  kind_ = Kind::open;
  auto r = answers([] { bta_fs_co_resume_op(0, 0x0806, 4); });
  kind_ = Kind::other;
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(BTA_FS_ST_FAIL, r[0].status);
}

TEST_F(BtaFsCoServed, FolderLinksCannotBeEnteredMadeIntoListedOrDeletedThrough) {
  BOOLEAN is_dir = FALSE;
  // Entering (set path asks whether the folder exists).
  EXPECT_EQ(BTA_FS_ST_OK, bta_fs_co_access("/srv/sub", BTA_FS_ACC_EXIST, &is_dir, 4));
  EXPECT_TRUE(is_dir);
  EXPECT_EQ(BTA_FS_ST_OK, bta_fs_co_access("/srv", BTA_FS_ACC_EXIST, &is_dir, 4));
  EXPECT_TRUE(is_dir);
  for (const char* p : {"/srv/dirlink", "/srv/sub/deeplink", "/srv/link.txt", "/srv/dirlink/x.txt",
                        "/srv/../outside"}) {
    SCOPED_TRACE(p);
    is_dir = TRUE;
    EXPECT_EQ(BTA_FS_ST_FAIL, bta_fs_co_access(p, BTA_FS_ACC_EXIST, &is_dir, 4));
    EXPECT_FALSE(is_dir);
  }
  // Making a folder through a link.
  EXPECT_EQ(BTA_FS_ST_FAIL, bta_fs_co_mkdir("/srv/dirlink/new", 4));
  EXPECT_EQ(BTA_FS_ST_OK, bta_fs_co_mkdir("/srv/sub/new", 4));
  // Listing: links are no entries; a linked folder lists nothing.
  EXPECT_EQ(sorted({"./", "../", "ok.txt r 6", "sub/"}), sorted(list("/srv")));
  EXPECT_EQ(sorted({"./", "../", "ok.txt r 6", "sub/"}), sorted(list("/srv/")));
  EXPECT_EQ(std::vector<std::string>{}, list("/srv/dirlink"));
  EXPECT_EQ(sorted({"./", "../", "new/"}), sorted(list("/srv/sub")));
  // Deleting through a link.
  EXPECT_EQ(BTA_FS_ST_FAIL, bta_fs_co_unlink("/srv/dirlink/x.txt", 4));
  EXPECT_EQ(BTA_FS_ST_FAIL, bta_fs_co_rmdir("/srv/dirlink", 4));
  EXPECT_EQ(BTA_FS_ST_FAIL, bta_fs_co_rmdir("/srv/sub/deeplink/", 4));
  outside_kept();
  // The link itself goes, never what it points to.
  EXPECT_EQ(BTA_FS_ST_OK, bta_fs_co_unlink("/srv/link.txt", 4));
  EXPECT_FALSE(fs::exists(fs::symlink_status(real("srv/link.txt"))));
  outside_kept();
  EXPECT_EQ(BTA_FS_ST_OK, bta_fs_co_rmdir("/srv/sub", 4));
  EXPECT_FALSE(fs::exists(fs::symlink_status(real("srv/sub"))));
  outside_kept();
}

TEST_F(BtaFsCo, CallOutsThisPlatformLacksAnswerOnceWithAFailure) {
  const UINT8 perms[3] = {7, 5, 0};
  auto a = answers([&] {
    bta_fs_co_copy("/a", "/b", perms, 0x0806, 4);
    bta_fs_co_rename("/a", "/b", perms, 0x0806, 4);
    bta_fs_co_set_perms("/a", perms, 0x0806, 4);
  });
  ASSERT_EQ(3u, a.size());
  for (const auto& m : a) {
    EXPECT_EQ(0x0806, m.event);
    EXPECT_EQ(BTA_FS_ST_FAIL, m.status);
  }
  kind_ = Kind::resume;
  a = answers([&] { bta_fs_co_resume(0x0811, 4); });
  ASSERT_EQ(1u, a.size());
  EXPECT_EQ(0x0811, a[0].event);
  EXPECT_NE(BTA_FS_ST_OK, a[0].status);
  EXPECT_FALSE(a[0].has_addr);
  kind_ = Kind::open;
  // A module that never opened a file has no operation to resume.
  a = answers([&] { bta_fs_co_resume_op(100, 0x0805, 41); });
  ASSERT_EQ(1u, a.size());
  EXPECT_EQ(0x0805, a[0].event);
  EXPECT_EQ(BTA_FS_ST_FAIL, a[0].status);
  EXPECT_LT(a[0].fd, 0);
  kind_ = Kind::other;
  // The notifications answer nothing; a fetch finds nothing kept and a
  // store leaves the caller's folder alone.
  const BD_ADDR peer = {1, 2, 3, 4, 5, 6};
  char path[16] = "/sdcard/x";
  UINT8 op = 9;
  UINT32 timeout = 7, offset = 7;
  a = answers([&] {
    bta_fs_co_session_info(peer, nullptr, 0, BTA_FS_CO_SESS_STORE, path, &op, 4);
    EXPECT_STREQ("/sdcard/x", path);
    bta_fs_co_session_info(peer, nullptr, 0, BTA_FS_CO_SESS_FETCH, path, &op, 4);
    bta_fs_co_suspend(peer, nullptr, 0, &timeout, &offset, 0, 4);
    bta_fs_co_sess_ssn(3, 1, 4);
    bta_fs_co_setdir("/sdcard", 4);
  });
  EXPECT_TRUE(a.empty());
  EXPECT_STREQ("", path);
  EXPECT_EQ(0, op);
  // With no keep time set the engine's timeout and the module's offset stand.
  EXPECT_EQ(7u, timeout);
  EXPECT_EQ(7u, offset);
}

// A suspended session's record per peer and module: the folder last set
// and the operation, fetched at the resume and forgotten when the session
// closes; the module's last file reopened at the object offset (a file
// being written cut there, one being read going on from there), refused
// past its end; the keep time when set.
TEST_F(BtaFsCo, SuspendedSessionKeepsTheFolderTheOperationAndTheFileAtItsOffset) {
  const BD_ADDR peer = {1, 2, 3, 4, 5, 6}, other = {6, 5, 4, 3, 2, 1};
  mkdirs("sd/docs");
  Answer w = open("/sd/docs/up.bin", 0x1102);
  ASSERT_GE(w.fd, 0);
  ASSERT_EQ(BTA_FS_ST_OK, write(w.fd, "0123456789"));
  close(w.fd);
  char path[64] = "";
  UINT8 op = 0;
  UINT32 timeout = 600, offset = 4;
  auto a = answers([&] {
    bta_fs_co_setdir("/sd/docs", 4);
    bta_fs_co_suspend(peer, nullptr, 3, &timeout, &offset, 3, 4);
    bta_fs_co_session_info(other, nullptr, 0, BTA_FS_CO_SESS_FETCH, path, &op, 4);
    EXPECT_STREQ("", path);
    EXPECT_EQ(0, op);
    bta_fs_co_session_info(peer, nullptr, 0, BTA_FS_CO_SESS_FETCH, path, &op, 4);
  });
  EXPECT_TRUE(a.empty());
  EXPECT_STREQ("/sd/docs", path);
  EXPECT_EQ(3, op);
  EXPECT_EQ(600u, timeout);
  kind_ = Kind::open;
  a = answers([&] { bta_fs_co_resume_op(offset, 0x0806, 4); });
  ASSERT_EQ(1u, a.size());
  ASSERT_EQ(BTA_FS_ST_OK, a[0].status);
  EXPECT_EQ("/sd/docs/up.bin", a[0].name);
  EXPECT_EQ(4, lseek(a[0].fd, 0, SEEK_CUR));
  kind_ = Kind::other;
  EXPECT_EQ(BTA_FS_ST_OK, write(a[0].fd, "xy"));
  close(a[0].fd);
  EXPECT_EQ("0123xy", root_.read("sd/docs/up.bin"));
  // Read: from the offset on; past the end refused.
  Answer r = open("/sd/docs/up.bin", 0);
  ASSERT_GE(r.fd, 0);
  close(r.fd);
  kind_ = Kind::open;
  a = answers([&] { bta_fs_co_resume_op(2, 0x0806, 4); });
  ASSERT_EQ(1u, a.size());
  ASSERT_EQ(BTA_FS_ST_OK, a[0].status);
  EXPECT_EQ(6u, a[0].size);
  UINT8 buf[8] = {};
  EXPECT_EQ(4u, read(a[0].fd, buf, 8).size);
  EXPECT_EQ(0, std::memcmp(buf, "23xy", 4));
  close(a[0].fd);
  EXPECT_EQ("0123xy", root_.read("sd/docs/up.bin"));
  kind_ = Kind::open;
  a = answers([&] { bta_fs_co_resume_op(7, 0x0806, 4); });
  ASSERT_EQ(1u, a.size());
  EXPECT_EQ(BTA_FS_ST_FAIL, a[0].status);
  EXPECT_LT(a[0].fd, 0);
  kind_ = Kind::other;
  // The session closed: nothing kept. A keep time replaces the engine's.
  bta_fs_co_set_suspend_keep(5);
  answers([&] {
    bta_fs_co_session_info(peer, nullptr, 0, BTA_FS_CO_SESS_STORE, nullptr, nullptr, 4);
    bta_fs_co_session_info(peer, nullptr, 0, BTA_FS_CO_SESS_FETCH, path, &op, 4);
    bta_fs_co_suspend(peer, nullptr, 3, &timeout, &offset, 0, 4);
  });
  bta_fs_co_set_suspend_keep(0);
  EXPECT_STREQ("", path);
  EXPECT_EQ(0, op);
  EXPECT_EQ(5u, timeout);
}

}  // namespace

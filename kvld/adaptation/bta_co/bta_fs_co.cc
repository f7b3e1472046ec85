// The file-system call-outs on plain POSIX calls. Each runs its work at
// once, in the caller's thread, and the asynchronous ones answer through
// their call-in before they return, exactly once, also on failure. Every
// path a module gives is a device path, opened under the device root.
// Sizes and folder entries of the device root in full, also on the 32-bit
// target (readdir and fstat would refuse 64-bit values).
#define _FILE_OFFSET_BITS 64

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "adaptation/bta_co/bta_fs_co_settings.h"
#include "bta/fs/bta_fs_co.h"
#include "platform/android/device_root.h"
#include "platform/log/kvl_trace.h"

namespace {

// Read by the client-interface thread too (access checks): kept whole.
std::atomic<uid_t> owner_uid{BTA_FS_CO_BT_UID};
std::atomic<gid_t> owner_gid{BTA_FS_CO_BT_GID};
std::atomic<BOOLEAN> owner_group_read{FALSE};
std::atomic<UINT8> pbs_repositories{0x01};

int system_statfs(const char* path, struct statfs* buf) { return statfs(path, buf); }
int system_fchown(int fd, uid_t uid, gid_t gid) { return fchown(fd, uid, gid); }
std::atomic<tBTA_FS_CO_STATFS*> p_statfs{system_statfs};
std::atomic<tBTA_FS_CO_FCHOWN*> p_fchown{system_fchown};

// The browse list of the listing in progress: '\n' and the list file's
// text; empty when none is loaded. Used by the stack task alone.
std::string bta_fs_co_browse_list;
// The folder streams this layer has open, each with the fstatat flags
// its entries are read with. An entry's refdata counts as a listing in
// progress only when it is one of them, so an entry a module did not
// clear is never taken for one.
std::map<void*, int> bta_fs_co_open_dirs;

// The folder a path lies in: cut at its last '/' ("/" for a name at the
// top; a path without '/' is its own folder).
std::string parent_of(const std::string& path) {
  size_t cut = path.rfind('/');
  if (cut == std::string::npos) return path;
  if (cut == 0) return "/";
  return path.substr(0, cut);
}

// The served folders (device paths, no trailing '/'): beneath one, no
// symbolic link is followed. Set by the glue, read by every call-out.
std::mutex roots_mu;
std::vector<std::string> served_roots;

// The served folder a device path is or lies beneath ("" for none): the
// longest one, so a folder served inside another keeps its own path.
std::string served_root_of(const std::string& dev_path) {
  std::lock_guard<std::mutex> l(roots_mu);
  std::string best;
  for (const auto& r : served_roots) {
    const size_t n = r.size();
    if (dev_path.compare(0, n, r) == 0 && (dev_path.size() == n || dev_path[n] == '/') && n >= best.size())
      best = r;
  }
  return best;
}

// A path as a folder descriptor and a name in it. Beneath a served folder
// the folder's own path is taken as configured, and every component below
// it is opened with O_NOFOLLOW: a link there, to a file or a folder,
// inside the served tree or out of it, is never followed, and "." and ".."
// are refused. Any other path is the full device path, as given.
class PathAt {
 public:
  explicit PathAt(const char* p_path) {
    if (p_path == nullptr) {
      err_ = EINVAL;
      return;
    }
    real_ = kvl_dev_path(p_path);
    const std::string root = served_root_of(p_path);
    served_ = !root.empty();
    if (!served_ || std::string(p_path).find_first_not_of('/', root.size()) == std::string::npos) {
      // Anything else, and the served folder itself, as given.
      name_ = real_;
      return;
    }
    beneath_ = true;
    std::vector<std::string> comps;
    const std::string rest = std::string(p_path).substr(root.size() + 1);
    // Repeated slashes name nothing ("a//b" is "a/b", "a/" the folder a).
    for (size_t at = 0;;) {
      const size_t cut = rest.find('/', at);
      std::string c = rest.substr(at, cut == std::string::npos ? std::string::npos : cut - at);
      if (!c.empty()) comps.push_back(std::move(c));
      if (cut == std::string::npos) break;
      at = cut + 1;
    }
    for (const auto& c : comps) {
      if (c == "." || c == "..") {
        err_ = ENOENT;
        return;
      }
    }
    fd_ = open(kvl_dev_path(root).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t i = 0; fd_ >= 0 && i + 1 < comps.size(); ++i) {
      const int next = openat(fd_, comps[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      int e = errno;
      // A folder link on the way stops the walk as a link in the name's
      // place would (ELOOP), not as a file in the way.
      struct stat st;
      if (next < 0 && e == ENOTDIR && fstatat(fd_, comps[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode))
        e = ELOOP;
      close(fd_);
      fd_ = next;
      errno = e;
    }
    if (fd_ < 0) {
      err_ = errno;
      return;
    }
    name_ = comps.back();
  }
  ~PathAt() {
    if (fd_ >= 0) close(fd_);
  }
  PathAt(const PathAt&) = delete;
  PathAt& operator=(const PathAt&) = delete;

  // 0, or the errno that stopped the walk.
  int error() const { return err_; }
  int dir() const { return beneath_ ? fd_ : AT_FDCWD; }
  const char* name() const { return name_.c_str(); }
  const std::string& real() const { return real_; }
  int open_flags() const { return beneath_ ? O_NOFOLLOW : 0; }
  int stat_flags() const { return beneath_ ? AT_SYMLINK_NOFOLLOW : 0; }
  // How the entries of this folder are read: in a served tree, links are
  // no entries.
  int entry_stat_flags() const { return served_ ? AT_SYMLINK_NOFOLLOW : 0; }
  // The entry's own stat record; beneath a served folder a link is no entry.
  int stat(struct stat* st) const {
    if (fstatat(dir(), name(), st, stat_flags()) != 0) return -1;
    if (beneath_ && S_ISLNK(st->st_mode)) {
      errno = ENOENT;
      return -1;
    }
    return 0;
  }
  // The record of the folder the entry lies in, and that folder's path.
  int stat_parent(struct stat* st) const { return beneath_ ? fstat(fd_, st) : ::stat(parent().c_str(), st); }
  std::string parent() const { return parent_of(real_); }

 private:
  std::string real_;
  std::string name_;
  int fd_ = -1;
  int err_ = 0;
  bool beneath_ = false;
  bool served_ = false;
};

// Reliable sessions: the file each module last opened and the folder it
// last set, and per peer and module the record of a suspended session.
struct SessionFile {
  std::string path;
  int flags = 0;
  UINT32 size = 0;
};
struct SessionPeer {
  std::string folder;
  UINT8 oper = 0;
};
std::mutex sess_mu;
std::map<UINT8, SessionFile> sess_files;
std::map<UINT8, std::string> sess_folders;
std::map<std::string, SessionPeer> sess_peers;
std::atomic<UINT32> sess_keep_s{0};
std::string sess_key(const BD_ADDR bd_addr, UINT8 app_id) {
  return std::string(reinterpret_cast<const char*>(bd_addr), BD_ADDR_LEN) + char(app_id);
}

#define BTA_FS_CO_DEL_PATH_MAX 4096

const char* const kAccessFailed = "*************FTP- Access Failed **********";

// Open flags: bit 1 (read and write) wins over bit 0 (write only); the
// three option bits map to their POSIX flags, every other bit is dropped.
int bta_fs_convert_bta_oflags(int bta_oflags) {
  int oflags;
  if (bta_oflags & BTA_FS_OPEN_RDWR)
    oflags = O_RDWR;
  else if (bta_oflags & BTA_FS_OPEN_WRONLY)
    oflags = O_WRONLY;
  else
    oflags = O_RDONLY;
  if (bta_oflags & BTA_FS_OPEN_CREATE) oflags |= O_CREAT;
  if (bta_oflags & BTA_FS_OPEN_EXCL) oflags |= O_EXCL;
  if (bta_oflags & BTA_FS_OPEN_TRUNC) oflags |= O_TRUNC;
  return oflags;
}

mode_t create_mode() { return owner_group_read.load() ? 0660 : 0600; }

bool no_space(int err) { return err == ENOSPC || err == EDQUOT; }

// The access rule of a path whose stat record is st: a FAT volume keeps no
// rights and passes; otherwise the owner's bits apply when the file is the
// Bluetooth user's, the group's when it is of the Bluetooth group, and
// the others' bits else. Mode 4 needs read, mode 6 read and write; any
// other mode passes. BTA_FS_ST_FAIL without a stat record or statfs.
tBTA_FS_CO_STATUS getAccess(int accType, const struct stat* p_stat, const char* p_path) {
  struct statfs fsbuf;
  if (p_stat == nullptr || p_statfs.load()(p_path, &fsbuf) != 0) return BTA_FS_ST_FAIL;
  if (fsbuf.f_type == BTA_FS_CO_FAT_FS_TYPE) return BTA_FS_ST_OK;
  mode_t need;
  if (accType == BTA_FS_ACC_READ)
    need = 4;
  else if (accType == BTA_FS_ACC_RDWR)
    need = 6;
  else
    return BTA_FS_ST_OK;
  mode_t bits;
  if (p_stat->st_uid == owner_uid.load())
    bits = (p_stat->st_mode >> 6) & 7;
  else if (p_stat->st_gid == owner_gid.load())
    bits = (p_stat->st_mode >> 3) & 7;
  else
    bits = p_stat->st_mode & 7;
  if ((bits & need) != need) {
    APPL_TRACE_DEBUG("%s", kAccessFailed);
    return BTA_FS_ST_DENIED;
  }
  return BTA_FS_ST_OK;
}

// Deletes the folder name of parent_fd (AT_FDCWD: name is a full path)
// with everything in it. A symbolic link is removed, never followed, at
// every level, the folder itself included. 0, or -1 with errno set; what
// was deleted before a failure stays deleted.
int del_path(int parent_fd, const char* name, const std::string& path) {
  APPL_TRACE_DEBUG("in del_path for path:%s", path.c_str());
  int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    int err = errno;
    if (fd >= 0) close(fd);
    APPL_TRACE_DEBUG("opendir failed on path:%s", path.c_str());
    errno = err;
    return -1;
  }
  const std::string prefix = path + "/";
  int rc = 0;
  int err = 0;
  for (;;) {
    errno = 0;
    struct dirent* e = readdir(dir);
    if (e == nullptr) break;
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    size_t len = strlen(e->d_name);
    if (prefix.size() + len + 1 > BTA_FS_CO_DEL_PATH_MAX) {
      APPL_TRACE_DEBUG("d_name len:%d is too big", int(len));
      rc = -1, err = ENAMETOOLONG;
      break;
    }
    const std::string full = prefix + e->d_name;
    struct stat st;
    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      err = errno, rc = -1;
      APPL_TRACE_DEBUG("lstat failed for path:%s", full.c_str());
      break;
    }
    if (S_ISDIR(st.st_mode)) {
      if (del_path(fd, e->d_name, full) != 0) {
        err = errno, rc = -1;
        break;
      }
    } else if (unlinkat(fd, e->d_name, 0) != 0) {
      err = errno, rc = -1;
      APPL_TRACE_DEBUG("unlink failed for path:%s", full.c_str());
      break;
    }
  }
  if (rc == 0 && errno != 0) err = errno, rc = -1;
  closedir(dir);
  if (rc != 0) {
    errno = err;
    return -1;
  }
  APPL_TRACE_DEBUG("readdir failed for path:%s", path.c_str());
  rc = unlinkat(parent_fd, name, AT_REMOVEDIR);
  err = errno;
  APPL_TRACE_DEBUG("rmdir return:%d for path:%s", rc, path.c_str());
  errno = err;
  return rc;
}

void copy_name(tBTA_FS_DIRENTRY* p_entry, const char* name) {
  if (p_entry->p_name == nullptr) return;
  snprintf(p_entry->p_name, size_t(p_bta_fs_cfg->max_file_len) + 1, "%s", name);
}

// The list file's text behind a '\n', at most the buffer less its
// terminator; empty when there is no list or it holds nothing.
std::string load_browse_list() {
  std::string list;
  int fd = open(kvl_dev_path(BTA_FS_CO_BROWSE_LIST).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    list.reserve(BTA_FS_CO_BROWSE_LIST_SIZE);
    list.push_back('\n');
    char buf[1024];
    while (list.size() < BTA_FS_CO_BROWSE_LIST_SIZE - 1) {
      size_t room = BTA_FS_CO_BROWSE_LIST_SIZE - 1 - list.size();
      ssize_t n = read(fd, buf, room < sizeof(buf) ? room : sizeof(buf));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      list.append(buf, size_t(n));
    }
    close(fd);
    // The text ends at its first NUL, as a C string would.
    list.resize(strnlen(list.c_str(), list.size()));
  }
  if (list.size() <= 1) {
    APPL_TRACE_DEBUG("bta_fs_co_get_browselist open %s error. or NO browse list for this directory.",
                     BTA_FS_CO_BROWSE_LIST);
    list.clear();
  }
  return list;
}

bool listing_open(const tBTA_FS_DIRENTRY* p_entry) {
  return p_entry->refdata != nullptr && bta_fs_co_open_dirs.count(p_entry->refdata) != 0;
}

void end_listing(tBTA_FS_DIRENTRY* p_entry) {
  if (listing_open(p_entry)) {
    bta_fs_co_open_dirs.erase(p_entry->refdata);
    closedir(static_cast<DIR*>(p_entry->refdata));
  }
  p_entry->refdata = nullptr;
  bta_fs_co_browse_list.clear();
  bta_fs_co_browse_list.shrink_to_fit();
}

void not_implemented(const char* name) { APPL_TRACE_WARNING("[CO] %s - NOT implemented", name); }

}  // namespace

void bta_fs_co_set_owner(const tBTA_FS_CO_OWNER& owner) {
  owner_uid = owner.uid;
  owner_gid = owner.gid;
  owner_group_read = owner.group_read;
}

tBTA_FS_CO_OWNER bta_fs_co_get_owner() { return {owner_uid.load(), owner_gid.load(), owner_group_read.load()}; }

void bta_fs_co_set_pbs_repositories(UINT8 mask) { pbs_repositories = mask; }

void bta_fs_co_add_served_root(const char* p_root) {
  if (p_root == nullptr) return;
  std::string r = p_root;
  while (!r.empty() && r.back() == '/') r.pop_back();
  if (r.empty()) return;
  std::lock_guard<std::mutex> l(roots_mu);
  for (const auto& have : served_roots)
    if (have == r) return;
  served_roots.push_back(r);
}

void bta_fs_co_add_served_folder_of(const char* p_path) {
  const char* cut = p_path ? std::strrchr(p_path, '/') : nullptr;
  if (cut && cut != p_path) bta_fs_co_add_served_root(std::string(p_path, size_t(cut - p_path)).c_str());
}

void bta_fs_co_clear_served_roots() {
  std::lock_guard<std::mutex> l(roots_mu);
  served_roots.clear();
}

void bta_fs_co_set_seams(tBTA_FS_CO_STATFS* statfs_fn, tBTA_FS_CO_FCHOWN* fchown_fn) {
  p_statfs = statfs_fn ? statfs_fn : system_statfs;
  p_fchown = fchown_fn ? fchown_fn : system_fchown;
}

void bta_fs_co_open(const char* p_path, UINT16 oflags, UINT32, UINT16 evt, UINT8 app_id) {
  int flags = bta_fs_convert_bta_oflags(oflags);
  tBTA_FS_CO_STATUS status = BTA_FS_ST_OK;
  UINT32 file_size = 0;
  int fd = -1;
  int err = 0;
  if (p_path == nullptr) {
    status = BTA_FS_ST_FAIL;
  } else {
    const PathAt at(p_path);
    err = at.error();
    if (err == 0) {
      fd = openat(at.dir(), at.name(), flags | at.open_flags() | O_NONBLOCK | O_CLOEXEC, create_mode());
      err = errno;
    }
  }
  if (p_path != nullptr && fd < 0) {
    // A link where a file is to be written, or on its way, is never written
    // through: the write is refused as one the folder does not allow. For a
    // read the link is no entry, so nothing is found.
    const bool writes = (flags & (O_WRONLY | O_RDWR | O_CREAT)) != 0;
    status = err == EACCES || (err == ELOOP && writes) ? BTA_FS_ST_DENIED
             : no_space(err)                          ? BTA_FS_ST_NO_SPACE
                                                      : BTA_FS_ST_FAIL;
  } else if (fd >= 0) {
    struct stat st;
    if (fstat(fd, &st) == 0) {
      file_size = UINT32(UINT64(st.st_size));
      if (flags & O_CREAT) (void)p_fchown.load()(fd, owner_uid.load(), owner_gid.load());
    }
  }
  if (fd >= 0) {
    std::lock_guard<std::mutex> l(sess_mu);
    sess_files[app_id] = SessionFile{p_path, flags, file_size};
  }
  APPL_TRACE_DEBUG("[CO] bta_fs_co_open: handle:%d err:%d, flags:%x, app id:%d", fd, err, unsigned(flags), app_id);
  APPL_TRACE_DEBUG("file=%s", p_path ? p_path : "");
  bta_fs_ci_open(fd, status, file_size, evt);
}

tBTA_FS_CO_STATUS bta_fs_co_close(int fd, UINT8 app_id) {
  APPL_TRACE_DEBUG("[CO] bta_fs_co_close: handle:%d, app id:%d", fd, app_id);
  return close(fd) == 0 ? BTA_FS_ST_OK : 0xFFFF;
}

void bta_fs_co_read(int fd, UINT8* p_buf, UINT16 nbytes, UINT16 evt, UINT8, UINT8 app_id) {
  ssize_t n;
  do {
    n = read(fd, p_buf, nbytes);
  } while (n < 0 && errno == EINTR);
  tBTA_FS_CO_STATUS status = BTA_FS_ST_OK;
  if (n < 0) {
    APPL_TRACE_WARNING("[CO] bta_fs_co_read: handle:%d error=%d app_id:%d", fd, errno, app_id);
    n = 0;
    status = BTA_FS_ST_FAIL;
  } else if (n < nbytes) {
    status = BTA_FS_ST_EOF;
  }
  bta_fs_ci_read(fd, UINT16(n), status, evt);
}

// A block the file could not take whole is an error: the medium is full,
// or the write failed.
void bta_fs_co_write(int fd, const UINT8* p_buf, UINT16 nbytes, UINT16 evt, UINT8, UINT8 app_id) {
  size_t done = 0;
  int err = 0;
  while (done < nbytes) {
    ssize_t n = write(fd, p_buf + done, nbytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : ENOSPC;
      break;
    }
    done += size_t(n);
  }
  tBTA_FS_CO_STATUS status = BTA_FS_ST_OK;
  if (done < nbytes) {
    APPL_TRACE_WARNING("[CO] bta_fs_co_write: handle:%d wrote %u of %u, error=%d app_id:%d", fd, unsigned(done),
                       unsigned(nbytes), err, app_id);
    status = no_space(err) ? BTA_FS_ST_NO_SPACE : BTA_FS_ST_FAIL;
  }
  bta_fs_ci_write(fd, status, evt);
}

void bta_fs_co_seek(int fd, INT32 offset, INT16 origin, UINT8) { lseek(fd, off_t(offset), origin); }

tBTA_FS_CO_STATUS bta_fs_co_access(const char* p_path, int mode, BOOLEAN* p_is_dir, UINT8 app_id) {
  printf("BTA_FS_CO***********CHECKING ACCESS TO = %s\n", p_path ? p_path : "");
  BOOLEAN is_dir_unused;
  if (p_is_dir == nullptr) p_is_dir = &is_dir_unused;
  if (app_id == BTA_FS_CO_PBS_APP_ID) {
    *p_is_dir = TRUE;
    UINT8 repos = pbs_repositories.load();
    printf("BTA_FS_CO***********SUPPORTED REPO = %d\n", repos);
    if (p_path != nullptr && strstr(p_path, "SIM1") != nullptr && !(repos & BTA_FS_CO_PBS_REPO_SIM)) {
      printf("BTA_FS_CO***********RETURNING FAIL!\n");
      return BTA_FS_ST_FAIL;
    }
    printf("BTA_FS_CO***********RETURNING success!\n");
    return BTA_FS_ST_OK;
  }
  *p_is_dir = FALSE;
  if (p_path == nullptr) return BTA_FS_ST_FAIL;
  const PathAt at(p_path);
  struct stat st;
  if (at.error() != 0 || at.stat(&st) != 0) {
    APPL_TRACE_DEBUG("stat() failed! ");
    return BTA_FS_ST_FAIL;
  }
  if (S_ISDIR(st.st_mode)) *p_is_dir = TRUE;
  if (mode != BTA_FS_ACC_READ && mode != BTA_FS_ACC_RDWR) mode = BTA_FS_ACC_EXIST;
  return getAccess(mode, &st, at.real().c_str());
}

tBTA_FS_CO_STATUS bta_fs_co_mkdir(const char* p_path, UINT8 app_id) {
  const PathAt at(p_path);
  if (at.error() == 0 && mkdirat(at.dir(), at.name(), 0770) == 0) return BTA_FS_ST_OK;
  int err = at.error() != 0 ? at.error() : errno;
  APPL_TRACE_WARNING("[CO] bta_fs_co_mkdir: error=%d, path [%s] app_id:%d", err, p_path ? p_path : "", app_id);
  return err == EACCES ? BTA_FS_ST_DENIED : BTA_FS_ST_FAIL;
}

tBTA_FS_CO_STATUS bta_fs_co_rmdir(const char* p_path, UINT8 app_id) {
  if (p_path == nullptr) return BTA_FS_ST_FAIL;
  const PathAt at(p_path);
  const std::string& path = at.real();
  APPL_TRACE_DEBUG("bta_fs_co_rmdir( app_id: %d ): path_len: %d", app_id, int(strlen(p_path) + 1));
  APPL_TRACE_DEBUG("%s", p_path);
  const std::string dir_name = at.parent();
  struct stat st;
  if (at.error() != 0 || at.stat_parent(&st) != 0) {
    APPL_TRACE_WARNING("bta_fs_co_rmdir()::stat(dirName) failed");
    return BTA_FS_ST_FAIL;
  }
  tBTA_FS_CO_STATUS status = getAccess(BTA_FS_ACC_RDWR, &st, dir_name.c_str());
  if (status != BTA_FS_ST_OK) {
    APPL_TRACE_WARNING("bta_fs_co_rmdir()::getAccess(dirName) FAILED");
    return status;
  }
  // The folder itself, not what a link there points to.
  if (fstatat(at.dir(), at.name(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    APPL_TRACE_WARNING("bta_fs_co_rmdir()::stat(p_path) FAILED");
    return BTA_FS_ST_FAIL;
  }
  if (!S_ISDIR(st.st_mode)) {
    APPL_TRACE_WARNING("bta_fs_co_rmdir()::not a folder: %s", p_path);
    return BTA_FS_ST_FAIL;
  }
  status = getAccess(BTA_FS_ACC_RDWR, &st, path.c_str());
  if (status != BTA_FS_ST_OK) {
    APPL_TRACE_DEBUG("bta_fs_co_rmdir()::getAccess(p_path) FAILED");
    return status;
  }
  if (del_path(at.dir(), at.name(), path) != 0) {
    int err = errno;
    APPL_TRACE_WARNING("bta_fs_co_rmdir():rmdir/del_path FAILED with err: %d", err);
    if (err == EACCES) return BTA_FS_ST_DENIED;
    if (err == ENOTEMPTY) return BTA_FS_ST_NOT_EMPTY;
    return BTA_FS_ST_FAIL;
  }
  return BTA_FS_ST_OK;
}

tBTA_FS_CO_STATUS bta_fs_co_unlink(const char* p_path, UINT8) {
  if (p_path == nullptr) return BTA_FS_ST_FAIL;
  const PathAt at(p_path);
  struct stat st;
  if (at.error() != 0 || at.stat_parent(&st) != 0) {
    APPL_TRACE_DEBUG("stat() failed! ");
    return BTA_FS_ST_FAIL;
  }
  tBTA_FS_CO_STATUS status = getAccess(BTA_FS_ACC_RDWR, &st, at.parent().c_str());
  if (status != BTA_FS_ST_OK) return status;
  if (unlinkat(at.dir(), at.name(), 0) == 0) return BTA_FS_ST_OK;
  return errno == EACCES ? BTA_FS_ST_DENIED : BTA_FS_ST_FAIL;
}

void bta_fs_co_setdir(const char* p_path, UINT8 app_id) {
  APPL_TRACE_DEBUG("Entered %s. New path: %s", "bta_fs_co_setdir", p_path ? p_path : "");
  std::lock_guard<std::mutex> l(sess_mu);
  sess_folders[app_id] = p_path ? p_path : "";
}

// A first-item call only starts the listing: the client's answer to the
// module's access request for the listing (the file transfer glue's
// bta_fs_ci_direntry) lets it go on. Each later call reports the next
// folder, or the next file the browse list names.
void bta_fs_co_getdirentry(const char* p_path, BOOLEAN first_item, tBTA_FS_DIRENTRY* p_entry, UINT16 evt, UINT8) {
  if (first_item) {
    // A listing left before its end is closed here, not leaked.
    end_listing(p_entry);
    p_entry->filesize = 0;
    p_entry->crtime[0] = '\0';
    p_entry->mode = BTA_FS_ATTR_DIR;
    copy_name(p_entry, ".");
    APPL_TRACE_DEBUG("**BTA_FS_CO_USES_CUSTOM_BROWSELIST** Wait for AccessRsp(0) for bta_fs_ci_direntry");
    return;
  }
  if (!listing_open(p_entry)) {
    const PathAt at(p_path ? p_path : "");
    const int fd = at.error() != 0 ? -1
                                   : openat(at.dir(), at.name(), O_RDONLY | O_DIRECTORY | at.open_flags() | O_CLOEXEC);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (dir == nullptr) {
      if (fd >= 0) close(fd);
      APPL_TRACE_DEBUG("bta_fs_co_getdirentry opendir ERROR p_path:%s", p_path ? p_path : "");
      end_listing(p_entry);
      bta_fs_ci_direntry(BTA_FS_ST_END_OF_DIR, evt);
      return;
    }
    p_entry->refdata = dir;
    bta_fs_co_open_dirs[dir] = at.entry_stat_flags();
    bta_fs_co_browse_list = load_browse_list();
  }
  DIR* dir = static_cast<DIR*>(p_entry->refdata);
  const int stat_flags = bta_fs_co_open_dirs[dir];
  while (struct dirent* e = readdir(dir)) {
    struct stat st;
    if (fstatat(dirfd(dir), e->d_name, &st, stat_flags) != 0) continue;
    p_entry->mode = 0;
    p_entry->filesize = UINT32(UINT64(st.st_size));
    p_entry->crtime[0] = '\0';
    struct tm tm;
    time_t mtime = st.st_mtime;
    if (gmtime_r(&mtime, &tm) != nullptr) {
      // A year of more than four digits does not fit: no time then.
      char text[64];
      int n = snprintf(text, sizeof(text), "%04d%02d%02dT%02d%02d%02dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                       tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
      if (n > 0 && size_t(n) < sizeof(p_entry->crtime)) std::memcpy(p_entry->crtime, text, size_t(n) + 1);
    }
    if (S_ISDIR(st.st_mode)) {
      p_entry->mode |= BTA_FS_ATTR_DIR;
    } else if (S_ISREG(st.st_mode)) {
      p_entry->mode |= BTA_FS_ATTR_RDONLY;
      const std::string line = std::string("\n") + e->d_name + "\n";
      if (bta_fs_co_browse_list.find(line) == std::string::npos) {
        APPL_TRACE_DEBUG("%s NOT FOUND from the list. SKIP this file!", e->d_name);
        continue;
      }
      APPL_TRACE_DEBUG("[FOUND] %s", e->d_name);
    } else {
      continue;
    }
    copy_name(p_entry, e->d_name);
    APPL_TRACE_DEBUG("calling bta_fs_ci_direntry : co_status(%d)", BTA_FS_ST_OK);
    bta_fs_ci_direntry(BTA_FS_ST_OK, evt);
    return;
  }
  end_listing(p_entry);
  bta_fs_ci_direntry(BTA_FS_ST_END_OF_DIR, evt);
}

// Not offered by this platform: each answers its caller once, with a
// failure, so that no module waits for ever.
void bta_fs_co_copy(const char*, const char*, const UINT8*, UINT16 evt, UINT8) {
  not_implemented("bta_fs_co_copy");
  bta_fs_ci_action(BTA_FS_ST_FAIL, evt);
}

void bta_fs_co_rename(const char*, const char*, const UINT8*, UINT16 evt, UINT8) {
  not_implemented("bta_fs_co_rename");
  bta_fs_ci_action(BTA_FS_ST_FAIL, evt);
}

void bta_fs_co_set_perms(const char*, const UINT8*, UINT16 evt, UINT8) {
  not_implemented("bta_fs_co_set_perms");
  bta_fs_ci_action(BTA_FS_ST_FAIL, evt);
}

// No suspended session is kept between runs.
void bta_fs_co_resume(UINT16 evt, UINT8) {
  APPL_TRACE_DEBUG("[CO] bta_fs_co_resume: no session kept from an earlier run");
  bta_fs_ci_resume(nullptr, nullptr, 0, 0, 0, 0, BTA_FS_ST_FAIL, evt);
}

// Reopens the file the module last opened, at the offset: a file being
// written keeps its first offset bytes and loses the rest; one being read
// goes on from there. Nothing opened, or a file shorter than the offset:
// a failure.
void bta_fs_co_resume_op(UINT32 offset, UINT16 evt, UINT8 app_id) {
  SessionFile f;
  {
    std::lock_guard<std::mutex> l(sess_mu);
    auto it = sess_files.find(app_id);
    if (it != sess_files.end()) f = it->second;
  }
  int fd = -1;
  UINT32 size = 0;
  tBTA_FS_CO_STATUS status = BTA_FS_ST_FAIL;
  if (!f.path.empty()) {
    const PathAt at(f.path.c_str());
    if (at.error() == 0)
      fd = openat(at.dir(), at.name(), (f.flags & ~(O_CREAT | O_TRUNC | O_EXCL)) | at.open_flags() | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && UINT64(st.st_size) >= offset &&
        lseek(fd, off_t(offset), SEEK_SET) == off_t(offset) &&
        ((f.flags & (O_WRONLY | O_RDWR)) == 0 || ftruncate(fd, off_t(offset)) == 0)) {
      status = BTA_FS_ST_OK;
      size = (f.flags & (O_WRONLY | O_RDWR)) ? f.size : UINT32(UINT64(st.st_size));
    } else if (fd >= 0) {
      close(fd);
      fd = -1;
    }
  }
  APPL_TRACE_DEBUG("[CO] bta_fs_co_resume_op: handle:%d offset:%u app id:%d", fd, unsigned(offset), app_id);
  bta_fs_ci_resume_op(fd, status, status == BTA_FS_ST_OK ? f.path.c_str() : nullptr, size, evt);
}

// The record of a peer's suspended session: the folder the module was in
// and its operation. A store (the session closed) forgets it; a fetch of
// a peer without one finds no folder and no operation.
void bta_fs_co_session_info(const BD_ADDR bd_addr, UINT8*, UINT8, UINT8 state, char* p_path, UINT8* p_info,
                            UINT8 app_id) {
  std::lock_guard<std::mutex> l(sess_mu);
  const auto key = sess_key(bd_addr, app_id);
  if (state != BTA_FS_CO_SESS_FETCH) {
    sess_peers.erase(key);
    return;
  }
  auto it = sess_peers.find(key);
  if (p_path != nullptr) {
    if (it != sess_peers.end() && it->second.folder.size() <= p_bta_fs_cfg->max_path_len)
      std::memcpy(p_path, it->second.folder.c_str(), it->second.folder.size() + 1);
    else if (it == sess_peers.end())
      p_path[0] = '\0';
  }
  if (p_info != nullptr) *p_info = it != sess_peers.end() ? it->second.oper : 0;
}

// Keeps the folder and the operation for the resume. The timeout is the
// engine's unless a keep time is set; the offset is the module's.
void bta_fs_co_suspend(const BD_ADDR bd_addr, UINT8*, UINT8 ssn, UINT32* p_timeout, UINT32* p_offset, UINT8 info,
                       UINT8 app_id) {
  std::lock_guard<std::mutex> l(sess_mu);
  SessionPeer& s = sess_peers[sess_key(bd_addr, app_id)];
  s.folder = sess_folders[app_id];
  s.oper = info;
  const UINT32 keep = sess_keep_s.load();
  if (p_timeout != nullptr && keep != 0) *p_timeout = keep;
  APPL_TRACE_DEBUG("[CO] bta_fs_co_suspend: ssn:%d oper:%d timeout:%u offset:%u app id:%d", ssn, info,
                   p_timeout ? unsigned(*p_timeout) : 0u, p_offset ? unsigned(*p_offset) : 0u, app_id);
}

// Files are repositioned by object offset at the resume (resume_op); the
// sequence number alone moves nothing.
void bta_fs_co_sess_ssn(int fd, UINT8 ssn, UINT8 app_id) {
  APPL_TRACE_DEBUG("[CO] bta_fs_co_sess_ssn: handle:%d ssn:%d app id:%d", fd, ssn, app_id);
}

void bta_fs_co_set_suspend_keep(UINT32 seconds) { sess_keep_s = seconds; }

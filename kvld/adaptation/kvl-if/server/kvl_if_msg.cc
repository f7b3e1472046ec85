#include "adaptation/kvl-if/server/kvl_if_msg.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/android/device_root.h"

namespace {

constexpr const char* kSubNames[SUB_MAX] = {
    "NONE", "CTRL", "DTUN", "AG", "AV", "FM", "FMTX", "SCO", "PR", "PBS", "FTPS", "DUN",
    "HH", "SPP", "TEST", "SAPS", "BTS", "HCIUTILS", "MSE", "DM", "AVRC", "VESK", "DBG",
};

constexpr uint16_t kBasePorts[SUB_MAX] = {
    0, 0, 9001, 9007, 9038, 9039, 0, 9040, 0, 9041, 9042, 9043,
    9046, 9002, 9047, 9048, 9049, 0, 0, 0, 9114, 0, 0,
};

struct MsgName {
  uint16_t id;
  const char* name;
  bool traced;  // named by dump_msg_id
};
constexpr MsgName kMsgNames[] = {
#define KVLIF_TRACED_ROW(n, v) {v, #n, true},
#define KVLIF_UNTRACED_ROW(n, v) {v, #n, false},
    KVLIF_MSG_IDS(KVLIF_TRACED_ROW) KVLIF_UNTRACED_MSG_IDS(KVLIF_UNTRACED_ROW)
#undef KVLIF_TRACED_ROW
#undef KVLIF_UNTRACED_ROW
};

const MsgName* msg_row(unsigned id) {
  for (const MsgName& m : kMsgNames)
    if (m.id == id) return &m;
  return nullptr;
}

}  // namespace

const char* sub2str(unsigned sub) { return sub < SUB_MAX ? kSubNames[sub] : ""; }

const char* kvlif_msg_name(unsigned id) {
  const MsgName* m = msg_row(id);
  return m ? m->name : nullptr;
}

int kvlif_msg_id(const std::string& name) {
  for (const MsgName& m : kMsgNames)
    if (name == m.name) return m.id;
  return -1;
}

const char* dump_msg_id(unsigned id) {
  if (const MsgName* m = msg_row(id); m && m->traced) return m->name;
  static thread_local char unknown[40];
  snprintf(unknown, sizeof(unknown), "Unknown message id %u", id);
  return unknown;
}

std::string kvlif_default_base() {
  std::string b = KVLIF_BASE_NAME;
  if (const char* e = getenv("KVLIF_SOCKET_BASE"); e && *e)
    b = e;
  else if (!kvl_dev_root().empty())
    b = kvl_dev_root() + "/" KVLIF_BASE_NAME;
  return b.size() < KVLIF_BASE_NAME_LIMIT ? b : std::string(KVLIF_BASE_NAME);
}

uint16_t kvlif_base_port(unsigned sub) { return sub < SUB_MAX ? kBasePorts[sub] : 0; }

bool kvlif_make_local_server_name(char* out, const char* base, int port) {
  if (!base || strlen(base) >= KVLIF_BASE_NAME_LIMIT) return false;
  int n = snprintf(out, KVLIF_NAME_MAX, "%s.%d", base, port);
  return n > 0 && n < KVLIF_NAME_MAX;
}

bool kvlif_abstract_addr(const char* name, sockaddr_un* a, unsigned* len) {
  size_t n = strlen(name);
  if (n + 1 > sizeof(a->sun_path)) return false;
  memset(a, 0, sizeof(*a));
  a->sun_family = AF_UNIX;
  memcpy(a->sun_path + 1, name, n);
  *len = unsigned(offsetof(sockaddr_un, sun_path) + 1 + n);
  return true;
}

std::string kvlif_data_dir(const std::string& base) {
  size_t slash = base.rfind('/');
  if (!base.empty() && base[0] == '/' && slash != std::string::npos) return base.substr(0, slash) + "/kvlif";
  return kvl_dev_path("/dev/socket/kvlif");
}

std::string kvlif_port_path(const char* base, int port) {
  char name[KVLIF_NAME_MAX];
  if (!kvlif_make_local_server_name(name, base, port)) return "";
  const char* leaf = strrchr(name, '/');
  return kvlif_data_dir(base) + "/" + (leaf ? leaf + 1 : name);
}

bool kvlif_port_addr(const char* base, int port, sockaddr_un* a, unsigned* len) {
  char name[KVLIF_NAME_MAX];
  if (!kvlif_make_local_server_name(name, base, port)) return false;
  // The dial-up launcher, a program outside the daemon, is handed its data
  // port's abstract name. The control port is a file in the folder as the
  // data ports are: no other user can take its name first.
  const int dun = kvlif_base_port(SUB_DUN);
  if (port >= dun && port < dun + KVLIF_DUN_PORTS) return kvlif_abstract_addr(name, a, len);
  const std::string path = kvlif_port_path(base, port);
  if (path.size() + 1 > sizeof(a->sun_path)) return false;
  memset(a, 0, sizeof(*a));
  a->sun_family = AF_UNIX;
  memcpy(a->sun_path, path.c_str(), path.size() + 1);
  *len = unsigned(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

size_t kvlif_build_frame(std::span<uint8_t> out, uint16_t id, uint16_t sub, std::span<const uint8_t> payload) {
  if (payload.size() > KVLIF_PAYLOAD_MAX) return 0;
  kvl::ByteWriter w(out);
  w.u16le(id).u16le(uint16_t(payload.size() + 2)).u16le(sub).bytes(payload.data(), payload.size());
  return w.ok() ? w.size() : 0;
}

void KvlIfFrameReader::reset() {
  state_ = kInHeader;
  have_ = excess_ = discard_ = 0;
  declared_ = 0;
  hdr_ = {};
}

size_t KvlIfFrameReader::want() const {
  switch (state_) {
    case kInHeader:
      return KVLIF_HDR_ID_LEN - have_;
    case kInBody:
      return KVLIF_HDR_ID_LEN + hdr_.len - have_;
    case kDiscard:
      return discard_;
  }
  return 0;
}

KvlIfFrameReader::Result KvlIfFrameReader::feed(std::span<const uint8_t> in, size_t* used) {
  *used = 0;
  if (state_ == kDiscard) {
    size_t n = std::min(in.size(), discard_);
    discard_ -= n;
    *used = n;
    if (discard_) return kMore;
    state_ = kInHeader;
    have_ = 0;
    return kMore;
  }
  size_t n = std::min(in.size(), want());
  std::memcpy(buf_ + have_, in.data(), n);
  have_ += n;
  *used = n;
  if (state_ == kInHeader) {
    if (have_ < KVLIF_HDR_ID_LEN) return kMore;
    kvl::ByteReader r(buf_, KVLIF_HDR_ID_LEN);
    hdr_.id = r.u16le();
    declared_ = r.u16le();
    excess_ = declared_ > KVLIF_BODY_MAX ? declared_ - KVLIF_BODY_MAX : 0;
    hdr_.len = uint16_t(declared_ - excess_);
    hdr_.sub = 0;
    // The frame as handed on carries the length that was kept.
    kvl::ByteWriter(buf_ + 2, 2).u16le(hdr_.len);
    state_ = kInBody;
    if (hdr_.len == 0) {  // no sub-system field: an empty body
      state_ = kInHeader;
      have_ = 0;
      return kFrame;
    }
    return kHeader;
  }
  if (have_ < KVLIF_HDR_ID_LEN + size_t(hdr_.len)) return kMore;
  kvl::ByteReader r(buf_ + KVLIF_HDR_ID_LEN, hdr_.len);
  hdr_.sub = hdr_.len >= 2 ? r.u16le() : 0;
  if (excess_) {
    state_ = kDiscard;
    discard_ = excess_;
  } else {
    state_ = kInHeader;
    have_ = 0;
  }
  return kFrame;
}

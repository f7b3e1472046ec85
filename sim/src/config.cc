/*
 * Builds the list of controller configurations from the command line and an optional scenario
 * file. Key and value pairs from both sources go through apply_setting, which checks the text,
 * stores it in one ControllerConfig and writes an error text when it refuses. parse_options runs
 * first to last: it settles the default root, loads the scenario, then lays the command line's
 * settings over the result, so the command line wins. The controller list grows on demand as an
 * index moves forward, and each new entry starts from the default root. The hex helpers at the top
 * also serve code outside the configuration.
 */
#include "config.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kvlsim {

// Gives two lowercase digits per byte, high half first, with no separators: 0x5A becomes "5a".
// from_hex reads the result back unchanged.
std::string to_hex(std::span<const uint8_t> b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  s.reserve(b.size() * 2);
  for (uint8_t c : b) {
    s.push_back(d[c >> 4]);
    s.push_back(d[c & 15]);
  }
  return s;
}

// Empty text succeeds with an empty result, so a caller that needs a certain length has to check
// it. After a failure, out holds the bytes decoded so far.
bool from_hex(const std::string& text, Bytes* out) {
  out->clear();
  // The first digit of an unfinished pair, or -1 between pairs.
  int hi = -1;
  for (char ch : text) {
    if (ch == ' ' || ch == ':' || ch == '-') {
      // Separators may stand between pairs but not inside one: "1a:2b" is two bytes, "1 a" is
      // refused.
      if (hi >= 0) return false;
      continue;
    }
    int v;
    if (ch >= '0' && ch <= '9') v = ch - '0';
    else if (ch >= 'a' && ch <= 'f') v = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
    else return false;
    if (hi < 0) {
      hi = v;
    } else {
      out->push_back(uint8_t(hi << 4 | v));
      hi = -1;
    }
  }
  // A digit still waiting for its partner means an odd count, as in "1a2".
  return hi < 0;
}

namespace {

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// Base 0 lets the prefix choose the radix: "0x10" is 16, "10" is ten and "010" is eight. out is
// written only on success.
bool parse_uint(const std::string& v, unsigned long max, unsigned long* out) {
  if (v.empty()) return false;
  char* end = nullptr;
  // strtoul reports overflow through errno and does not clear it on success, so a value left by an
  // earlier call would look like a failure.
  errno = 0;
  unsigned long r = std::strtoul(v.c_str(), &end, 0);
  // The end check refuses trailing text such as "12ms". strtoul accepts a minus sign and wraps the
  // result into a large positive number, hence the look at the first character.
  if (errno != 0 || *end != '\0' || r > max || v[0] == '-') return false;
  *out = r;
  return true;
}

// The signed counterpart of parse_uint, with both bounds inclusive and the same radix prefixes.
bool parse_int(const std::string& v, long lo, long hi, long* out) {
  if (v.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long r = std::strtol(v.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || r < lo || r > hi) return false;
  *out = r;
  return true;
}

// N comes from the destination array, so the text must give exactly that many bytes. They are
// stored in the order typed, and the array stays untouched when the length or a digit is wrong.
template <size_t N>
bool parse_fixed_hex(const std::string& v, std::array<uint8_t, N>* out) {
  Bytes b;
  if (!from_hex(v, &b) || b.size() != N) return false;
  std::copy(b.begin(), b.end(), out->begin());
  return true;
}

// Decodes \xNN, \\ and \s (space) in a name given on one line.
bool unescape(const std::string& v, Bytes* out) {
  out->clear();
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\') {
      out->push_back(uint8_t(v[i]));
      continue;
    }
    // A backslash at the very end has nothing to escape.
    if (i + 1 >= v.size()) return false;
    char c = v[++i];
    if (c == '\\') {
      out->push_back('\\');
    } else if (c == 's') {
      out->push_back(' ');
    } else if (c == 'x' && i + 2 < v.size()) {
      Bytes b;
      if (!from_hex(v.substr(i + 1, 2), &b)) return false;
      out->push_back(b[0]);
      // i stands on the 'x' here; this steps over the two digits and the loop's own increment
      // moves past the second. "a\x20b" therefore yields the bytes 61 20 62.
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

bool parse_probability(const std::string& v, double* out) {
  if (v.empty()) return false;
  char* end = nullptr;
  double d = std::strtod(v.c_str(), &end);
  // Written as a negated range test so that NaN, which strtod accepts and which fails every
  // comparison, is refused too.
  if (*end != '\0' || !(d >= 0 && d <= 1)) return false;
  *out = d;
  return true;
}

}  // namespace

// Sets one fault of the simulated air. "delay" takes a probability and a time in milliseconds, so
// "0.25:40" sets delay to 0.25 and delay_ms to 40; the other kinds take a probability alone.
// Returns false for an unknown kind or a bad value.
bool set_air_fault(AirFaults& f, const std::string& kind, const std::string& value) {
  if (kind == "delay") {
    // P:MS
    size_t colon = value.find(':');
    unsigned long ms = 0;
    double p = 0;
    if (colon == std::string::npos || !parse_probability(value.substr(0, colon), &p) ||
        !parse_uint(value.substr(colon + 1), 60000, &ms))
      return false;
    // Both halves have been parsed by now, so a bad time cannot leave a new probability beside the
    // old delay.
    f.delay = p;
    f.delay_ms = int(ms);
    return true;
  }
  double* at = kind == "drop"      ? &f.drop
               : kind == "corrupt" ? &f.corrupt
               : kind == "dup"     ? &f.dup
               : kind == "reorder" ? &f.reorder
                                   : nullptr;
  // An unknown kind leaves the pointer null, and the short circuit keeps it from being written
  // through.
  return at && parse_probability(value, at);
}

// Applies one setting, the single place where key names and their ranges are defined. A false
// return does not promise an unchanged configuration, since some branches write before the whole
// value is checked; the callers here give up at the first failure.
bool apply_setting(ControllerConfig& c, const std::string& key,
                   const std::string& value, std::string* err) {
  Identity& id = c.id;
  unsigned long u = 0;
  long s = 0;
  bool ok = true;
  // Parses value into the shared u, which holds a usable number only after this returns true. The
  // branches therefore test it first and read u after it.
  auto num = [&](unsigned long max) { return parse_uint(value, max, &u); };
  if (key == "root") {
    c.root = value;
  } else if (key == "link") {
    c.link = value;
  } else if (key == "pty_file") {
    c.pty_file = value;
  } else if (key == "btsnoop") {
    c.btsnoop = value;
  } else if (key == "btsnoop_secrets") {
    if ((ok = value == "keep" || value == "blank")) c.btsnoop_secrets = value == "keep";
  } else if (key == "amp_socket") {
    c.amp.socket = value;
  } else if (key == "amp_btsnoop") {
    c.amp.btsnoop = value;
  } else if (key == "amp_max_acl") {
    if ((ok = num(0xFFFF))) c.amp.max_acl = uint16_t(u);
  } else if (key == "amp_block_len") {
    if ((ok = num(0xFFFF))) c.amp.block_len = uint16_t(u);
  } else if (key == "amp_blocks") {
    if ((ok = num(0xFFFF))) c.amp.blocks = uint16_t(u);
  } else if (key == "amp_max_pdu") {
    if ((ok = num(0xFFFFFFFF))) c.amp.max_pdu = uint32_t(u);
  } else if (key == "amp_assoc_len") {
    // The assignment binds more loosely than &&, so ok receives the outcome of both tests: 7
    // parses but falls below the minimum and is refused.
    if ((ok = num(672) && u >= 8)) c.amp.assoc_len = uint16_t(u);
  } else if (key == "amp_assoc_frag") {
    if ((ok = num(248) && u >= 1)) c.amp.assoc_frag = uint16_t(u);
  } else if (key == "amp_chanspec") {
    if ((ok = num(0xFFFF))) c.amp.chanspec = uint16_t(u);
  } else if (key == "amp_oui") {
    Bytes b;
    ok = from_hex(value, &b) && b.size() == 3;
    if (ok) std::copy(b.begin(), b.end(), c.amp.oui.begin());
  } else if (key == "amp_air_ms") {
    if ((ok = num(60000))) c.amp.air_ms = int(u);
  } else if (key == "amp_accept_timeout_ms") {
    if ((ok = num(600000))) c.amp.accept_timeout_ms = int(u);
  } else if (key == "tunnel_port") {
    if ((ok = num(65535))) c.tunnel_port = int(u);
  } else if (key == "address") {
    Bytes b;
    ok = from_hex(value, &b) && b.size() == 6;
    if (ok) std::copy(b.begin(), b.end(), id.address.begin());
  } else if (key == "name") {
    Bytes b;
    // The limit counts decoded bytes, not typed characters: "\x41" is four characters but one
    // byte.
    ok = unescape(value, &b) && b.size() <= 248;
    if (ok) id.name = b;
  } else if (key == "hci_version") {
    if ((ok = num(255))) id.hci_version = uint8_t(u);
  } else if (key == "hci_revision") {
    if ((ok = num(0xFFFF))) id.hci_revision = uint16_t(u);
  } else if (key == "lmp_version") {
    if ((ok = num(255))) id.lmp_version = uint8_t(u);
  } else if (key == "lmp_subversion") {
    if ((ok = num(0xFFFF))) id.lmp_subversion = uint16_t(u);
  } else if (key == "manufacturer") {
    if ((ok = num(0xFFFF))) id.manufacturer = uint16_t(u);
  } else if (key == "maker_id") {
    if ((ok = num(0xFFFF))) id.maker_id = uint16_t(u);
  } else if (key == "features") {
    ok = parse_fixed_hex(value, &id.features);
  } else if (key == "features_page1") {
    ok = parse_fixed_hex(value, &id.features_page1);
  } else if (key == "vendor_features") {
    ok = parse_fixed_hex(value, &id.vendor_features);
  } else if (key == "pcm_params") {
    ok = parse_fixed_hex(value, &id.pcm_params);
  } else if (key == "cfg_version") {
    Bytes b;
    ok = unescape(value, &b) && b.size() <= 250;
    if (ok) id.cfg_version.assign(b.begin(), b.end());
  } else if (key == "class") {
    ok = parse_fixed_hex(value, &id.device_class);
  } else if (key == "acl_len") {
    if ((ok = num(0xFFFF) && u > 0)) id.acl_len = uint16_t(u);
  } else if (key == "sco_len") {
    if ((ok = num(255))) id.sco_len = uint8_t(u);
  } else if (key == "acl_num") {
    if ((ok = num(0xFFFF) && u > 0)) id.acl_num = uint16_t(u);
  } else if (key == "sco_num") {
    if ((ok = num(0xFFFF))) id.sco_num = uint16_t(u);
  } else if (key == "credits") {
    if ((ok = num(255))) id.credits = uint8_t(u);
  } else if (key == "inq_tx_power") {
    if ((ok = parse_int(value, -70, 20, &s))) id.inq_tx_power = int8_t(s);
  } else if (key == "rssi") {
    if ((ok = parse_int(value, -128, 127, &s))) id.rssi = int8_t(s);
  } else if (key == "link_quality") {
    if ((ok = num(255))) id.link_quality = uint8_t(u);
  } else if (key == "encr_key_size") {
    if ((ok = num(16) && u >= 1)) id.encr_key_size = uint8_t(u);
  } else if (key == "pace") {
    // Switches are numeric: 0 and 1 are taken, words such as "true" are not.
    if ((ok = num(1))) c.pace = u != 0;
  } else if (key == "link_fault") {
    // OPCODE:STATUS[,OPCODE:STATUS...], hex
    std::stringstream ss(value);
    std::string item;
    // Entries add to the map, so repeating the setting keeps earlier opcodes and a repeated opcode
    // takes the last status. The loop stops at the first malformed item.
    while (ok && std::getline(ss, item, ',')) {
      size_t colon = item.find(':');
      unsigned long op = 0, st = 0;
      // The hex prefix is supplied here, so items are written bare: "0405:0c" maps opcode 0x0405
      // to status 0x0c. An item that brings its own prefix becomes "0x0x0405" and is refused.
      ok = colon != std::string::npos && parse_uint("0x" + trim(item.substr(0, colon)), 0xFFFF, &op) &&
           parse_uint("0x" + trim(item.substr(colon + 1)), 0xFF, &st);
      if (ok) id.link_faults[uint16_t(op)] = uint8_t(st);
    }
  } else if (key == "behaviour") {
    ok = value == "accept" || value == "reject" || value == "ignore";
    c.script.behaviour = value == "accept"   ? Script::kAccept
                         : value == "reject" ? Script::kReject
                                             : Script::kIgnore;
  } else if (key == "pin") {
    ok = unescape(value, &c.script.pin) && !c.script.pin.empty() && c.script.pin.size() <= 16;
  } else if (key == "passkey") {
    if ((ok = num(999999))) c.script.passkey = uint32_t(u);
  } else if (key == "io_capability") {
    if ((ok = num(255))) c.script.io = uint8_t(u);
  } else if (key == "oob") {
    if ((ok = num(255))) c.script.oob = uint8_t(u);
  } else if (key == "auth_req") {
    if ((ok = num(255))) c.script.auth_req = uint8_t(u);
  } else if (key == "debug_key") {
    if ((ok = num(1))) c.script.debug_key = u != 0;
  } else if (key == "ssp") {
    if ((ok = num(1))) c.script.ssp = u != 0;
  } else if (key == "eir") {
    ok = from_hex(value, &c.script.eir) && c.script.eir.size() <= 240;
  } else if (key == "disconnect_after") {
    if ((ok = num(1000000))) c.script.disconnect_after = int(u);
  } else if (key == "link_policy") {
    if ((ok = num(0x000F))) c.script.link_policy = uint16_t(u);
  } else if (key == "accept_timeout") {
    if ((ok = num(0xB540) && u >= 1)) c.script.accept_timeout = int(u);
  } else if (key == "seed") {
    if ((ok = num(0xFFFFFFFF))) id.seed = uint32_t(u);
  } else if (key == "air_rate") {
    if ((ok = num(100000000) && u >= 1000)) id.air_rate = uint32_t(u);
  } else if (key == "time_scale") {
    char* end = nullptr;
    double d = std::strtod(value.c_str(), &end);
    // The lower bound keeps the scale above zero, and the comparisons also turn away NaN.
    ok = !value.empty() && *end == '\0' && d >= 0.0001 && d <= 100;
    if (ok) id.time_scale = d;
  } else if (key.rfind("air_", 0) == 0 && key != "air_rate") {
    // Drops the "air_" prefix, so air_drop arrives as "drop". air_rate shares the prefix but is a
    // plain number, handled by its own branch above.
    ok = set_air_fault(id.air_faults, key.substr(4), value);
  } else if (key == "core_event_mask") {
    if ((ok = num(1))) id.core_event_mask = u != 0;
  } else if (key == "strict") {
    if ((ok = num(1))) id.strict = u != 0;
  } else if (key == "gps_echo") {
    if ((ok = num(1))) id.gps_echo = u != 0;
  } else if (key == "crossed_pages") {
    ok = value == "both" || value == "one";
    if (ok) id.crossed_pages_one = value == "one";
  } else {
    *err = "unknown setting '" + key + "'";
    return false;
  }
  if (!ok) *err = "bad value '" + value + "' for " + key;
  return ok;
}

// Reads settings line by line into o, stopping at the first error with the path and line number in
// err. Controllers set up before the error stay in o.
bool load_scenario(const std::string& path, Options& o, const std::string& root,
                   std::string* err) {
  std::ifstream in(path);
  if (!in) {
    *err = "cannot open scenario " + path;
    return false;
  }
  std::string line;
  size_t index = 0;
  bool seen_section = false;
  int lineno = 0;
  while (std::getline(in, line)) {
    ++lineno;
    std::string t = trim(line);
    // A '#' starts a comment only at the beginning of a line; after a value it is part of the
    // value.
    if (t.empty() || t[0] == '#') continue;
    auto where = [&] { return path + ":" + std::to_string(lineno) + ": "; };
    if (t.front() == '[') {
      if (t != "[controller]" && t != "[remote]") {
        *err = where() + "unknown section " + t;
        return false;
      }
      // The first section names controller 0; each further one the next.
      if (seen_section) ++index;
      // Set after the test above, so the first header keeps index 0 and only later ones advance
      // it.
      seen_section = true;
      // Growing the list at the header means a section without any settings still creates a
      // controller.
      while (o.controllers.size() <= index) {
        ControllerConfig c;
        c.root = root;
        o.controllers.push_back(c);
      }
      o.controllers[index].scripted = t == "[remote]";
      continue;
    }
    // The split is at the first '=', so a value may contain more of them. Both sides are trimmed
    // afterwards, so an outer space in a name has to be written as \s.
    size_t eq = t.find('=');
    if (eq == std::string::npos) {
      *err = where() + "expected key = value";
      return false;
    }
    // Settings placed before any section header go to controller 0, which may not exist yet.
    while (o.controllers.size() <= index) {
      ControllerConfig c;
      c.root = root;
      o.controllers.push_back(c);
    }
    std::string e;
    if (!apply_setting(o.controllers[index], trim(t.substr(0, eq)),
                       trim(t.substr(eq + 1)), &e)) {
      *err = where() + e;
      return false;
    }
  }
  return true;
}

namespace {
void usage() {
  std::fprintf(stderr,
               "usage: kvlsim [--root DIR] [--scenario FILE] [--control PATH]\n"
               "              [--link PATH] [--pty-file FILE] [--btsnoop FILE]\n"
               "              [--tunnel-port N] [--pace 0|1] [--set KEY=VALUE]...\n"
               "              [--controller [per-controller options]]...\n");
}
}  // namespace

// Returns false after printing a message for bad input, and also after printing the help text. On
// success o holds at least one controller.
bool parse_options(int argc, char** argv, Options& o) {
  std::string root;
  // The environment gives the default root, --root overrides it, and "/" is used when both are
  // empty.
  if (const char* r = std::getenv("KVL_DEVICE_ROOT")) root = r;
  std::string scenario;
  // First pass: the options every controller shares.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // A --root after this point belongs to one controller and must not change the shared default.
    if (a == "--controller") break;
    if ((a == "--root" || a == "--scenario") && i + 1 < argc) {
      (a == "--root" ? root : scenario) = argv[++i];
    }
  }
  if (root.empty()) root = "/";
  std::string err;
  // Loaded before the second pass, so command line settings overwrite those of the file, and after
  // the root is settled, because new controllers copy it.
  if (!scenario.empty() && !load_scenario(scenario, o, root, &err)) {
    std::fprintf(stderr, "kvlsim: %s\n", err.c_str());
    return false;
  }
  size_t index = 0;
  // Returns the configuration the options currently apply to, creating entries up to index.
  // Controllers the scenario already made are reused, so the first block on the command line
  // adjusts the scenario's first controller.
  auto cur = [&]() -> ControllerConfig& {
    while (o.controllers.size() <= index) {
      ControllerConfig c;
      c.root = root;
      o.controllers.push_back(c);
    }
    return o.controllers[index];
  };
  bool any_before_block = false;  // per-controller options before --controller
  bool seen_block = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--controller") {
      // Options before the first --controller belong to controller 0; so
      // does a first --controller that comes before any of them.
      if (seen_block || any_before_block) ++index;
      seen_block = true;
      cur();
      continue;
    }
    if (a == "--help" || a == "-h") {
      usage();
      return false;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "kvlsim: option %s needs a value\n", a.c_str());
      usage();
      return false;
    }
    std::string v = argv[++i];
    std::string key, value = v;
    if (a == "--scenario") continue;
    if (a == "--root" && !seen_block) continue;  // the shared default, taken above
    if (a == "--control") {
      // The control path belongs to the whole process, so it leaves any_before_block alone and
      // does not claim controller 0.
      o.control = v;
      continue;
    }
    if (a == "--root") {
      key = "root";
    } else if (a == "--link") {
      key = "link";
    } else if (a == "--pty-file") {
      key = "pty_file";
    } else if (a == "--btsnoop") {
      key = "btsnoop";
    } else if (a == "--tunnel-port") {
      key = "tunnel_port";
    } else if (a == "--pace") {
      key = "pace";
    } else if (a == "--address") {
      key = "address";
    } else if (a == "--name") {
      key = "name";
    } else if (a == "--set") {
      // Only the first '=' separates, and nothing is trimmed here, unlike in a scenario file.
      size_t eq = v.find('=');
      if (eq == std::string::npos) {
        std::fprintf(stderr, "kvlsim: --set needs KEY=VALUE\n");
        return false;
      }
      key = v.substr(0, eq);
      value = v.substr(eq + 1);
    } else {
      std::fprintf(stderr, "kvlsim: unknown option %s\n", a.c_str());
      usage();
      return false;
    }
    if (!seen_block) any_before_block = true;
    if (!apply_setting(cur(), key, value, &err)) {
      std::fprintf(stderr, "kvlsim: %s\n", err.c_str());
      return false;
    }
  }
  // Ensures one controller with default settings when neither the scenario nor the options created
  // any.
  cur();
  return true;
}

}  // namespace kvlsim

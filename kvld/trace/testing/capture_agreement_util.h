// Agreement of the protocol decoders with tshark on a whole capture: every
// ACL packet that holds a complete L2CAP frame is decoded by our decoder of
// its channel (signalling, SDP, RFCOMM, AVDTP, AVCTP, BNEP; capture_channels.h) and the
// fields both name (command codes, identifiers, PSMs, channel ids, SDP
// PDU ids and transactions, DLCIs and credits, AVDTP signal ids and
// SEIDs, the RTP sequence numbers of AVDTP media, AVCTP labels, packet
// types, C/R bits and profile ids, BNEP
// packet types, control types and protocols) are compared with tshark's,
// packet by packet.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "trace/testing/btsnoop_test_util.h"
#include "trace/capture_channels.h"
#include "trace/trace_api.h"
#include "trace/testing/trace_test_util.h"
#include "trace/testing/tshark_test_util.h"

namespace kvl::test {

// Frames compared, by protocol.
struct AgreementCounts {
  size_t signalling = 0, sdp = 0, rfcomm = 0, avdtp = 0, avctp = 0, bnep = 0;
  size_t avdtp_media = 0, avdtp_reporting = 0;  // AVDTP transport frames
};

namespace agreement {

// Numbers as both sides print them ("0x40", "64"), one list per field.
using Values = std::vector<unsigned long>;

inline Values numbers(const std::string& aggregated) {
  Values out;
  for (const std::string& v : split(aggregated, ','))
    if (!v.empty()) out.push_back(std::strtoul(v.c_str(), nullptr, 0));
  return out;
}

inline Values all_matches(const Lines& lines, const std::regex& re, int base = 16) {
  Values out;
  std::smatch m;
  for (const std::string& l : lines)
    for (auto it = std::sregex_iterator(l.begin(), l.end(), re); it != std::sregex_iterator(); ++it)
      out.push_back(std::strtoul((*it)[1].str().c_str(), nullptr, base));
  return out;
}

enum Field {
  kCode, kIdent, kPsm, kScid, kDcid, kPdu, kTid, kDlci, kCredits, kSignal, kAcpSeid,
  kAvctLabel, kAvctType, kAvctCr, kAvctPid, kBnepType, kBnepExt, kBnepControl, kBnepProtocol, kRtpSeq, kFields
};
const char* const kTsharkField[kFields] = {
    "btl2cap.cmd_code", "btl2cap.cmd_ident", "btl2cap.psm",   "btl2cap.scid",      "btl2cap.dcid",
    "btsdp.pdu",        "btsdp.tid",         "btrfcomm.dlci", "btrfcomm.credits", "btavdtp.signal_id",
    "btavdtp.acp_seid", "btavctp.transaction", "btavctp.packet_type", "btavctp.cr", "btavctp.pid",
    "btbnep.bnep_type", "btbnep.extension_flag", "btbnep.control_type", "btbnep.type", "rtp.seq"};

struct Row {
  Values v[kFields];
  std::string malformed, text;
};

// tshark's fields of every frame, by frame number.
inline std::map<size_t, Row> tshark_frames(const std::string& file) {
  std::string cmd = "tshark -r '" + file + "' -T fields -E separator='|' -E occurrence=a -E aggregator=, -e frame.number";
  for (const char* f : kTsharkField) cmd += std::string(" -e ") + f;
  cmd += " -e _ws.malformed -e _ws.col.Info 2>/dev/null";
  std::map<size_t, Row> rows;
  for (const std::string& line : split(run(cmd), '\n')) {
    std::vector<std::string> f = split(line, '|');
    if (f.size() < kFields + 3) continue;  // (the Info column may hold '|')
    Row r;
    for (int i = 0; i < kFields; ++i) r.v[i] = numbers(f[size_t(i) + 1]);
    r.malformed = f[kFields + 1];
    r.text = line;
    rows[std::strtoul(f[0].c_str(), nullptr, 10)] = r;
  }
  return rows;
}

}  // namespace agreement

inline AgreementCounts expect_capture_agrees(const std::string& file) {
  using namespace agreement;
  AgreementCounts counts;
  SnoopFile snoop = parse_snoop(read_file(file));
  EXPECT_TRUE(snoop.well_formed) << file;
  std::map<size_t, Row> rows = tshark_frames(file);
  EXPECT_FALSE(rows.empty()) << "tshark read nothing from " << file;
  CaptureChannels channels;
  for (size_t i = 0; i < snoop.records.size(); ++i) {
    const std::vector<UINT8>& d = snoop.records[i].data;
    if (d.empty() || d[0] != 0x02) continue;
    L2capFrame f;
    // Fragmented frames are left out: tshark shows them on the last fragment.
    if (!channels.frame(d.data() + 1, d.size() - 1, snoop.records[i].flags & 1, f)) continue;
    const bool received = f.received;
    const std::vector<UINT8> acl(d.begin() + 1, d.end());
    const std::vector<UINT8> payload(f.payload, f.payload + f.len);
    const size_t frame = i + 1;
    auto row_it = rows.find(frame);
    if (row_it == rows.end()) {
      ADD_FAILURE() << "frame " << frame << " missing in tshark's output";
      continue;
    }
    const Row& row = row_it->second;
    SCOPED_TRACE("frame " + std::to_string(frame) + ": " + row.text);
    EXPECT_TRUE(row.malformed.empty());

    if (f.cid == 0x0001) {
      Lines lines = lines_of_decode(acl, [&](BT_HDR* h) { RPC_DispL2CCmd(h, received); }, 0);
      EXPECT_EQ(all_matches(lines, std::regex("Name: .* \\(0x([0-9a-f]{2})\\) ID")), row.v[kCode]);
      EXPECT_EQ(all_matches(lines, std::regex("\\) ID:? 0x([0-9a-f]{2}),")), row.v[kIdent]);
      // tshark also names the PSM of a known channel in its other commands;
      // the PSM is compared where a request carries it.
      bool requests = false;
      for (unsigned long c : row.v[kCode]) requests = requests || c == 0x02 || c == 0x0C;
      if (requests) {
        EXPECT_EQ(all_matches(lines, std::regex("^ *PSM : 0x([0-9a-f]+)$")), row.v[kPsm]);
      }
      EXPECT_EQ(all_matches(lines, std::regex("^ *Source CID : (?:\\d+ \\()?0x([0-9a-f]+)")), row.v[kScid]);
      EXPECT_EQ(all_matches(lines, std::regex("^ *Destination CID : (?:\\d+ \\()?0x([0-9a-f]+)")),
                row.v[kDcid]);
      ++counts.signalling;
      continue;
    }
    const unsigned psm = channels.psm(f);
    if (psm == kPsmSdp) {
      Lines lines = lines_of_decode(payload, [&](BT_HDR* h) { RPC_DispSdp(h, received, FALSE); }, 0);
      EXPECT_EQ(all_matches(lines, std::regex("PDU Id: .*\\(Hex: 0x([0-9a-f]{2})\\)")), row.v[kPdu]);
      EXPECT_EQ(all_matches(lines, std::regex("\\) Trans: (\\d+) "), 10), row.v[kTid]);
      ++counts.sdp;
    } else if (psm == kPsmRfcomm) {
      Lines lines = lines_of_decode(payload, [&](BT_HDR* h) { RPC_DispRFCOMMFrame(h, received); }, 0);
      EXPECT_EQ(all_matches(lines, std::regex("^RFCOMM .* dlci: *(\\d+) "), 10), row.v[kDlci]);
      EXPECT_EQ(all_matches(lines, std::regex("^RFCOMM .* credit:(\\d+)"), 10), row.v[kCredits]);
      ++counts.rfcomm;
    } else if (psm == kPsmAvdtp && channels.avdtp_kind(f) == 0) {
      Lines lines = lines_of_decode(payload, [&](BT_HDR* h) { RPC_DispAvdtMsg(h, received); }, 0);
      EXPECT_EQ(all_matches(lines, std::regex("\\((\\d+)\\) signal"), 10), row.v[kSignal]);
      EXPECT_EQ(all_matches(lines, std::regex("ACP SEID(?:\\[\\d+\\]: seid)?:0x([0-9a-f]+)")), row.v[kAcpSeid]);
      ++counts.avdtp;
    } else if (psm == kPsmAvdtp && channels.avdtp_kind(f) == 1) {
      // A media channel: tshark, which follows the signalling itself,
      // reads the same RTP sequence number.
      Lines lines = lines_of_decode(payload, [&](BT_HDR* h) { RPC_DispAvdtMsg(h, received); }, 1);
      EXPECT_EQ(all_matches(lines, std::regex("- seq:0x([0-9a-f]{4}) ")), row.v[kRtpSeq]);
      EXPECT_FALSE(row.v[kRtpSeq].empty());
      ++counts.avdtp_media;
    } else if (psm == kPsmAvdtp && channels.avdtp_kind(f) == 2) {
      EXPECT_TRUE(row.v[kRtpSeq].empty());  // no media packet
      ++counts.avdtp_reporting;
    } else if (psm == kPsmAvctp || psm == kPsmAvctpBrowsing) {
      Lines lines = lines_of_decode(payload, [&](BT_HDR* h) { RPC_DispAvct(h, received); }, psm == kPsmAvctp ? 1 : 2);
      EXPECT_EQ(all_matches(lines, std::regex("^AVCTP .* label:(\\d+) "), 10), row.v[kAvctLabel]);
      EXPECT_EQ(all_matches(lines, std::regex("^AVCTP .* type:(\\d+) "), 10), row.v[kAvctType]);
      EXPECT_EQ(all_matches(lines, std::regex("^AVCTP .* c/r:(\\d+) "), 10), row.v[kAvctCr]);
      EXPECT_EQ(all_matches(lines, std::regex("^ *pid : 0x([0-9a-f]{4})$")), row.v[kAvctPid]);
      ++counts.avctp;
    } else if (psm == kPsmBnep) {
      Lines lines = lines_of_decode(payload, [&](BT_HDR* h) { RPC_DispBnep(h, received); }, 0);
      EXPECT_EQ(all_matches(lines, std::regex("^BNEP .* Packet: .* \\(0x([0-9a-f]{2})\\)  Ext")), row.v[kBnepType]);
      // tshark 4.0 names a control message inside an extension header
      // control type 0: control types are compared without extensions.
      const bool ext = !row.v[kBnepExt].empty() && row.v[kBnepExt][0] != 0;
      if (!ext) {
        EXPECT_EQ(all_matches(lines, std::regex("^ *Command : .* \\((\\d+)\\)$"), 10), row.v[kBnepControl]);
      }
      const Values ours = all_matches(lines, std::regex("^ *Protocol : 0x([0-9a-f]{4})  "));
      const Values& theirs = row.v[kBnepProtocol];
      EXPECT_EQ(ours.empty() ? Values() : Values{ours[0]}, theirs.empty() ? Values() : Values{theirs[0]});
      ++counts.bnep;
    }
  }
  // A copy for the decode benchmark, when asked for.
  if (const char* dir = std::getenv("KVL_CAPTURE_COPY_DIR")) {
    const std::string to = std::string(dir) + "/" + std::to_string(counts.signalling) + "_" +
                           file.substr(file.find_last_of('/') + 1);
    EXPECT_EQ(0, std::system(("cp '" + file + "' '" + to + "'").c_str()));
  }
  std::printf(
      "decoders agree with tshark on %s: %zu signalling, %zu SDP, %zu RFCOMM, %zu AVDTP (and %zu media, %zu "
      "reporting), %zu AVCTP, %zu BNEP frames\n",
      file.c_str(), counts.signalling, counts.sdp, counts.rfcomm, counts.avdtp, counts.avdtp_media,
      counts.avdtp_reporting, counts.avctp, counts.bnep);
  return counts;
}

}  // namespace kvl::test

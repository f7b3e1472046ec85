// Every imaging XML object the engine builds (the three descriptors, and
// the listing, properties and capabilities joined from their packets)
// passes xmllint, a host tool used as a black box.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gki/gki.h"
#include "platform/testing/kvl_test_util.h"
#include "stack/bip/bip_int.h"
#include "platform/testing/oracle_test_util.h"

namespace {

// The body parts of one object, joined (packets of the smallest size).
template <typename F>
std::string joined(F build) {
  void* cont = nullptr;
  std::string all;
  for (int i = 0; i < 100; ++i) {
    BT_HDR* p = OBX_HdrInit(0, 255);
    UINT8 r = build(p, &cont, i == 0);
    UINT8* body;
    UINT16 len;
    BOOLEAN end;
    if (OBX_ReadBodyHdr(p, &body, &len, &end)) all.append(reinterpret_cast<char*>(body), len);
    GKI_freebuf(p);
    if (r != OBX_RSP_CONTINUE) break;
  }
  return all;
}

TEST(BipXmllint, BuiltObjectsAreWellFormed) {
  if (!kvl::test::have_tool("xmllint")) GTEST_SKIP() << "xmllint missing";
  GKI_init();
  kvl_test::TempDeviceRoot tmp;
  std::vector<std::string> docs;
  char buf[2048];
  UINT8 r;
  tBIP_IMAGE_DESC d{};
  std::strcpy(d.encoding, "JPEG");
  d.width = 640, d.width2 = 1280, d.height2 = 960, d.size = 12345, d.transform = 1;
  docs.emplace_back(buf, bip_xml_img_descriptor(buf, sizeof buf, &d, 7, &r));
  tBIP_ATTACH_DESC a{};
  a.mask = BIP_ATT_NAME | BIP_ATT_CONTENT_TYPE;
  std::strcpy(a.content_type, "text/plain");
  std::strcpy(a.name, "a<b>&\"c\".txt");
  docs.emplace_back(buf, bip_xml_att_desc(buf, sizeof buf, &a));
  tBIP_HANDLES_DESC f{};
  f.mask = BIP_FILTER_CREATED | BIP_FILTER_PIXEL | BIP_FILTER_ENCODING;
  std::strcpy(f.created_from, "20260101T000000");
  std::strcpy(f.encoding, "JPEG");
  f.width = 640, f.width2 = 1280, f.height2 = 960;
  docs.emplace_back(buf, bip_xml_img_hdl_desc(buf, sizeof buf, &f));
  std::vector<tBIP_LIST_ENTRY> e(30);
  for (int i = 0; i < 30; ++i) std::snprintf(e[i].handle, BIP_HANDLE_SIZE, "%07d", i % 100), std::strcpy(e[i].created, "20260102T030405Z");
  tBIP_LIST_RSP l{};
  l.nb_ret_hdl = 30, l.p_entries = e.data();
  docs.push_back(joined([&](BT_HDR* p, void** c, bool first) { return bip_bld_img_list(p, c, first ? &l : nullptr); }));
  tBIP_ATTACH_PROP ap{};
  std::strcpy(ap.content_type, "text/plain"), std::strcpy(ap.name, "x&y.txt");
  tBIP_IMAGE_PROPS pr{};
  std::strcpy(pr.handle, "1000001"), std::strcpy(pr.friendly_name, "'quoted'");
  std::strcpy(pr.native.encoding, "JPEG"), pr.native.width = 10, pr.native.height = 20;
  pr.p_variants = &d, pr.num_variants = 1, pr.p_attachments = &ap, pr.num_attachments = 1;
  docs.push_back(joined([&](BT_HDR* p, void** c, bool first) { return bip_bld_img_props(p, c, first ? &pr : nullptr); }));
  tBIP_IMAGE_DESC fmts[3] = {};
  for (auto& x : fmts) std::strcpy(x.encoding, "PNG"), x.width = 1, x.height = 2;
  tBIP_ATTACH_FMT af{"text/plain", "UTF-8"};
  tBIP_IMAGING_CAPS c{};
  c.mask = BIP_CAPS_PREFERRED | BIP_CAPS_FILTERING | BIP_CAPS_DPOF;
  c.preferred = d;
  c.p_img_fmts = fmts, c.num_img_fmts = 3, c.p_att_fmts = &af, c.num_att_fmts = 1;
  c.filter_created = 1, c.dpof_num_sets = 2, c.dpof_trimming = 1;
  docs.push_back(joined([&](BT_HDR* p, void** cc, bool first) { return bip_bld_img_caps(p, cc, first ? &c : nullptr); }));
  for (size_t i = 0; i < docs.size(); ++i) {
    std::string path = tmp.path() + "/obj" + std::to_string(i) + ".xml";
    std::ofstream(path) << docs[i];
    EXPECT_FALSE(docs[i].empty()) << i;
    EXPECT_EQ(0, std::system(("xmllint --noout '" + path + "'").c_str())) << docs[i];
  }
}

}  // namespace

// The printing engine's SOAP messages: requests and responses written by
// the builders read back through the parser whole and cut at every place
// between two packets, the request parser's refusals (operation mismatch,
// a longer operation name, a redeclared prefix, missing mandatory
// elements, records that would overflow), skipped unknown elements, the
// CreateJob attribute order, CONTENT-LENGTH, and the attribute-response
// store; the built messages pass xmllint.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "stack/bpp/bpp_soap.h"
#include "platform/testing/oracle_test_util.h"

namespace {

// Packets carry consecutive pieces of one message, so plain concatenation restores the full text.
// Comparing joined output is how the tests show that the packet size does not change the message.
std::string join(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& p : v) s += p;
  return s;
}

// What the printer's or the sender's callback was given.
struct Report {
  UINT8 event = 0;
  std::vector<UINT8> ids;
  // Copied out as text, so the expected values in a test can be written as plain strings. For
  // example "27:1:300" is id 27, type 1, value 300.
  std::vector<std::string> entries;  // "id:type:value"
  UINT32 job_id = 0;
  UINT8 complete = 0;
  tBPP_JOB_ATTR_RSP job_attr{};
  // This is the pointer as delivered, not a copy. A test may read through it only while the store
  // behind it is alive and has not been filled again by another parse.
  tBPP_PR_ATTRS* pr = nullptr;
  tBPP_JOB_RSP job{};
};
// The callbacks take no context argument, so what they record has to go into a global. Each test
// clears it before a parse whose reports it counts; otherwise reports from an earlier parse would
// be included.
std::vector<Report> g_reports;

// Callback for the sender's side, which parses responses. It keeps the pointer for printer
// attributes and just the event code for anything else; the job response test installs its own
// callback to see a tBPP_JOB_RSP.
void cback(UINT8, UINT8, UINT8 event, void* p) {
  Report r;
  r.event = event;
  switch (event) {
    case BPP_GET_PR_ATTRS:
      if (g_reports.size() > 1000) break;
      r.pr = static_cast<tBPP_PR_ATTRS*>(p);
      break;
    default: break;
  }
  g_reports.push_back(r);
}

// Callback for the printer's side, which parses requests. The event decides which record type `p`
// points to, so each case casts before reading. Ids and entries are copied out, and a Report
// therefore does not depend on the parser's record after the call returns.
void req_cback(UINT8, UINT8, UINT8 event, void* p) {
  Report r;
  r.event = event;
  switch (event) {
    case BPP_GET_PR_ATTRS: {
      auto* q = static_cast<tBPP_PR_ATTR_REQ*>(p);
      r.ids.assign(q->ids, q->ids + q->num);
      r.complete = q->complete;
      break;
    }
    case BPP_GET_JOB_ATTRS: {
      auto* q = static_cast<tBPP_JOB_ATTR_REQ*>(p);
      r.ids.assign(q->ids, q->ids + q->num);
      r.job_id = q->job_id;
      r.complete = q->complete;
      break;
    }
    case BPP_CANCEL_JOB:
    case BPP_GET_EVENT: {
      auto* q = static_cast<tBPP_JOB_ID_REQ*>(p);
      r.job_id = q->job_id;
      r.complete = q->complete;
      break;
    }
    // The remaining operations report a list of attribute entries. A null record is tolerated and
    // gives a Report with no entries and `complete` left at 0.
    default: {
      auto* q = static_cast<tBPP_JOB_REQ*>(p);
      for (UINT8 i = 0; q && i < q->num; i++) {
        // String values are taken by length, not up to a terminator, since `len` is what bounds
        // the text. Other types are printed from the numeric member of the union.
        const tBPP_ATTR& a = q->entries[i];
        r.entries.push_back(std::to_string(a.id) + ":" + std::to_string(a.type) + ":" +
                            (a.type == BPP_ATTR_STR ? std::string(a.value.str, a.len) : std::to_string(a.value.num)));
      }
      if (q) r.complete = q->complete;
      break;
    }
  }
  g_reports.push_back(r);
}

// Parses a request given as packets; returns each packet's code.
std::vector<UINT8> parse_req(const std::vector<std::string>& pkts) {
  // The state is static and reused by each call, so bpp_isp_init_state must run before the first
  // packet. It must not run again between packets, because the position inside a split element is
  // carried from one packet to the next.
  static tBPP_SOAP_STATE st;
  st.p_cback = req_cback;
  bpp_isp_init_state(&st, &bpp_psp_tbls);
  std::vector<UINT8> codes;
  for (size_t i = 0; i < pkts.size(); i++) {
    // The parser gets a writable copy of the packet. The terminator pushed behind it lies outside
    // the range given in `d`, which ends at the packet's own size.
    std::vector<char> buf(pkts[i].begin(), pkts[i].end());
    buf.push_back('\0');
    tBPP_SOAP_DATA d{buf.data(), buf.data() + pkts[i].size()};
    // The last packet alone is marked final. For a request in two packets the flag is 0 and then
    // 1, and the tests expect the codes 0x10 and then 0x20; a refused request gives 0x40.
    st.final = i + 1 == pkts.size();
    codes.push_back(bpp_psp_parse(&st, &d, 1, 1));
  }
  return codes;
}

// A request text written by hand: the header lines and the envelope
// around `inner`, with the SOAP action `action`.
std::string request(const std::string& action, const std::string& op_elem, const std::string& inner,
                    const std::string& u_decl = "xmlns:u=\"" BPP_PRINTER_NS "\"") {
  // The action in the header and the element in the body are separate arguments so that a test can
  // make them disagree, and `u_decl` lets it replace the namespace declaration. CONTENT-LENGTH
  // stays 0 whatever the body holds, and requests built here are still accepted, so the parser's
  // verdict does not depend on that count.
  return "CONTENT-LENGTH: 0    \r\nCONTENT-TYPE: text/xml;charset=\"utf-8\"     \r\nSOAPACTION: \"" BPP_PRINTER_NS "#" +
         action + "\"\r\n\r\n<s:Envelope xmlns:s=\"" BPP_SOAP_ENV_NS "\" s:encodingStyle=\"" BPP_SOAP_ENC_NS
         "\">\n<s:Body><u:" +
         op_elem + " " + u_decl + ">\n" + inner + "</u:" + op_elem + ">\n</s:Body>\n</s:Envelope>\n";
}

// Each row gives one complete request, its expected code and the entries of its first report. A
// refused row expects 0x40 and no report at all, so the application does not see half a request.
// Some values show the edges: 4294967296 is one more than 32 bits can hold and is refused instead
// of wrapping to 0, and of the CancelOnLostLink values "TRUE", "t" and "no" the first two give an
// entry with value 1 while "no" adds none.
TEST(BppSoapParse, RequestTable) {
  struct Case {
    const char* what;
    std::string text;
    UINT8 code;
    int reports;  // -1: any
    std::vector<std::string> entries;
  } cases[] = {
      {"job name and copies 300", request("CreateJob", "CreateJob", "<JobName>a b</JobName>\n<Copies>300</Copies>\n"),
       0x20, 1, {"24:3:a b", "27:1:300"}},
      {"operation mismatch", request("CreateJob", "GetEvent", "<JobId>5</JobId>\n"), 0x40, 0, {}},
      {"CreateJobX", request("CreateJobX", "CreateJob", ""), 0x40, 0, {}},
      {"u redeclared with another namespace", request("CreateJob", "CreateJob", "", "xmlns:u=\"urn:other\""), 0x40, 0,
       {}},
      {"a third declaration", request("CreateJob", "CreateJob", "", "xmlns:u=\"" BPP_PRINTER_NS "\" xmlns:s=\"" BPP_SOAP_ENV_NS "\""),
       0x40, 0, {}},
      {"unknown element skipped with its subtree",
       request("CreateJob", "CreateJob", "<Foo a=\"1\"><JobName>no</JobName><Bar/></Foo>\n<NumberUp>2</NumberUp>\n"),
       0x20, 1, {"29:1:2"}},
      {"CancelOnLostLink TRUE, t and no",
       request("CreateJob", "CreateJob",
               "<CancelOnLostLink>TRUE</CancelOnLostLink><CancelOnLostLink>t</CancelOnLostLink>"
               "<CancelOnLostLink>no</CancelOnLostLink>"),
       0x20, 1, {"34:2:1", "34:2:1"}},
      {"GetMargins with only MediaSize", request("GetMargins", "GetMargins", "<MediaSize>iso_a4</MediaSize>"), 0x40, 0,
       {}},
      {"GetMargins with both", request("GetMargins", "GetMargins", "<MediaType>roll</MediaType><MediaSize>a4</MediaSize>"),
       0x20, 1, {"33:11:34", "31:3:a4"}},
      {"CancelJob without JobId", request("CancelJob", "CancelJob", ""), 0x40, 0, {}},
      {"a number that is not one", request("CreateJob", "CreateJob", "<Copies>3x</Copies>"), 0x40, 0, {}},
      {"a number beyond 32 bits", request("CreateJob", "CreateJob", "<Copies>4294967296</Copies>"), 0x40, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_reports.clear();
    EXPECT_EQ(std::vector<UINT8>{c.code}, parse_req({c.text}));
    // The size is asserted, not just expected, so that a wrong number of reports stops the test
    // here with the row's name in the trace.
    if (c.reports >= 0) {
      ASSERT_EQ(size_t(c.reports), g_reports.size());
    }
    if (!g_reports.empty()) {
      EXPECT_EQ(c.entries, g_reports[0].entries);
    }
  }
}

// More items than a record takes must refuse the whole request with 0x40 and without a report.
// Repeating one name is enough, because each occurrence uses a place: 20 times PrinterName
// overfills the id list and 13 times Copies overfills the job entries.
TEST(BppSoapParse, RecordsAreNeverOverfilled) {
  std::string many;
  for (int i = 0; i < 20; i++) many += "<PrinterAttribute>PrinterName</PrinterAttribute>";
  std::string entries;
  for (int i = 0; i < 13; i++) entries += "<Copies>1</Copies>";
  // A list whose single name is unknown is still a valid request. The outcome is the same as with
  // no list, the id 36 alone.
  std::string deep = request("GetPrinterAttributes", "GetPrinterAttributes",
                             "<RequestedPrinterAttributes><PrinterAttribute>x</PrinterAttribute>"
                             "</RequestedPrinterAttributes>");
  for (const std::string& t :
       {request("GetPrinterAttributes", "GetPrinterAttributes",
                "<RequestedPrinterAttributes>" + many + "</RequestedPrinterAttributes>"),
        request("CreateJob", "CreateJob", entries)}) {
    g_reports.clear();
    EXPECT_EQ(std::vector<UINT8>{0x40}, parse_req({t}));
    EXPECT_TRUE(g_reports.empty());
  }
  g_reports.clear();
  EXPECT_EQ(std::vector<UINT8>{0x20}, parse_req({deep}));
  ASSERT_EQ(1u, g_reports.size());
  EXPECT_EQ(std::vector<UINT8>{36}, g_reports[0].ids);  // an unknown name appends nothing
}

TEST(BppSoapParse, GetPrinterAttributesWithoutListAsksForId36AndItemsSplitAnywhere) {
  g_reports.clear();
  EXPECT_EQ(std::vector<UINT8>{0x20}, parse_req({request("GetPrinterAttributes", "GetPrinterAttributes", "")}));
  ASSERT_EQ(1u, g_reports.size());
  EXPECT_EQ(std::vector<UINT8>{36}, g_reports[0].ids);
  EXPECT_EQ(1, g_reports[0].complete);

  // The builder's request, cut in two at every place: the packets'
  // reports together name the same attributes, the last one complete.
  tBPP_SOAP_REQ req;
  req.op = BPP_GET_PR_ATTRS;
  // A mask bit stands three places above the attribute's id: bit 4 gives id 1, bit 5 gives id 2
  // and bit 22 gives id 19. These are the ids expected after parsing below.
  req.mask = 0x10 | 0x20 | (1u << 22);  // PrinterName, PrinterLocation, PrinterGeneralCurrentOperator
  UINT8 sts;
  std::string text = join(bpp_soap_build_req(req, 8000, &sts));
  ASSERT_EQ(BPP_SOAP_DONE, sts);
  // The cut runs from 1 to one less than the size, so neither part is empty. It falls inside
  // header lines, tags and names alike, and the first part must answer 0x10 wherever it ends.
  for (size_t cut = 1; cut < text.size(); cut++) {
    SCOPED_TRACE(cut);
    g_reports.clear();
    std::vector<UINT8> codes = parse_req({text.substr(0, cut), text.substr(cut)});
    ASSERT_EQ(0x10, codes[0]);
    ASSERT_EQ(0x20, codes[1]);
    std::vector<UINT8> ids;
    // A cut inside the list spreads the ids over two reports, for example {1} and {2, 19}.
    // Appending them in order has to give the full list without a loss or a repeat.
    for (const Report& r : g_reports) ids.insert(ids.end(), r.ids.begin(), r.ids.end());
    // If the first packet ends before an item was read, its report carries the default id 36, and
    // the real ids follow with the second packet. That leading 36 is removed before the
    // comparison; a 36 anywhere else would still fail.
    if (ids == std::vector<UINT8>{36, 1, 2, 19}) ids.erase(ids.begin());  // first packet held no item
    EXPECT_EQ((std::vector<UINT8>{1, 2, 19}), ids);
    EXPECT_EQ(1, g_reports.back().complete);
  }
}

TEST(BppSoapBuild, CreateJobCarriesTheAttributesInOrderAndParsesBack) {
  tBPP_JOB_ATTRS a{};
  a.p_job_name = "my job name";
  a.p_user_name = "kim";
  a.p_doc_format = "text/plain";
  a.p_media_size = "iso_a4_210x297mm";
  a.copies = 300;
  a.number_up = 2;
  a.sides = 2;
  a.orientation = 1;
  a.quality = 3;
  a.media_type = 34;
  a.cancel_on_lost_link = 1;
  std::vector<std::string> store;
  // The builder is given `store` next to the attributes, and the entries it returns may refer to
  // text kept there. `store` therefore has to stay in scope as long as `list` is used.
  std::vector<tBPP_ATTR> list = bpp_build_soap_req(a, &store);
  std::vector<UINT8> ids;
  for (const tBPP_ATTR& e : list) ids.push_back(e.id);
  // The order is fixed and is not the order of the ids: the numeric attributes come first, the
  // texts follow, and the media size is last. The entries parsed back further down are expected in
  // this same order.
  EXPECT_EQ((std::vector<UINT8>{27, 29, 28, 30, 32, 33, 34, 24, 25, 26, 31}), ids);

  tBPP_SOAP_REQ req;
  req.op = BPP_CREATE_JOB;
  req.p_attrs = list.data();
  req.num_attrs = UINT8(list.size());
  UINT8 sts;
  std::string one = join(bpp_soap_build_req(req, 8000, &sts));
  ASSERT_EQ(BPP_SOAP_DONE, sts);
  // Spaces in the job name are written as underscores, so "my job name" does not come back
  // unchanged from the round trip; the parsed entry below is "24:3:my_job_name".
  EXPECT_NE(std::string::npos, one.find("<JobName>my_job_name</JobName>\n"));
  EXPECT_NE(std::string::npos, one.find("<Copies>300</Copies>\n<NumberUp>2</NumberUp>\n<Sides>two-sided-long-edge</Sides>\n"));
  EXPECT_NE(std::string::npos, one.find("<CancelOnLostLink>true</CancelOnLostLink>\n"));
  // Any packet size gives the same text once joined.
  for (UINT16 room : {97, 150, 255, 400}) {
    // Sizes that cut the text at unrelated places must neither drop nor repeat a character, and no
    // packet may exceed its room. The request is built anew for each size, so no builder progress
    // is carried over.
    std::vector<std::string> pkts = bpp_soap_build_req(req, room, &sts);
    ASSERT_EQ(BPP_SOAP_DONE, sts) << room;
    EXPECT_EQ(one, join(pkts)) << room;
    for (const std::string& p : pkts) EXPECT_LE(p.size(), room);
  }
  g_reports.clear();
  EXPECT_EQ(std::vector<UINT8>{0x20}, parse_req({one}));
  ASSERT_EQ(1u, g_reports.size());
  // Enumerated values travel as words and return as their numbers: Sides went out as
  // "two-sided-long-edge" and is read back as 2, and media type 34 comes back as 34.
  EXPECT_EQ((std::vector<std::string>{"27:1:300", "29:1:2", "28:8:2", "30:9:1", "32:10:3", "33:11:34", "34:2:1",
                                      "24:3:my_job_name", "25:3:kim", "26:3:text/plain", "31:3:iso_a4_210x297mm"}),
            g_reports[0].entries);

  // Nothing given: an operation element with no content.
  tBPP_JOB_ATTRS none{};
  // Zero is a real value for this field, meaning false, so leaving it zeroed would not mean that
  // it was not given. The value 2 does, while zero or null serves that purpose for the other
  // fields.
  none.cancel_on_lost_link = 2;
  EXPECT_TRUE(bpp_build_soap_req(none, &store).empty());
}

TEST(BppSoapBuild, HeaderLinesAndContentLengthCountTheBodyOnly) {
  tBPP_SOAP_REQ req;
  req.op = BPP_CANCEL_JOB;
  req.job_id = 5;
  UINT8 sts;
  std::string t = join(bpp_soap_build_req(req, 8000, &sts));
  size_t env = t.find("<s:Envelope");
  ASSERT_NE(std::string::npos, env);
  // Searching backwards from position 0 can match only at the start of the text, so a result of 0
  // means "starts with". The count covers the bytes from the envelope to the end, without the
  // header lines in front.
  EXPECT_EQ(0u, t.rfind("CONTENT-LENGTH: " + std::to_string(t.size() - env), 0)) << t;
  EXPECT_NE(std::string::npos, t.find("charset=\"utf-8\"     \r\nSOAPACTION: \"" BPP_PRINTER_NS "#CancelJob\"\r\n\r\n<s:"));
  EXPECT_NE(std::string::npos, t.find("<JobId>5</JobId>\n</u:CancelJob>\n</s:Body>\n</s:Envelope>\n"));

  tBPP_SOAP_RSP rsp;
  rsp.op = BPP_CREATE_JOB;
  rsp.job_id = 77;
  rsp.op_status = 0;
  std::string r = join(bpp_soap_build_rsp(rsp, 8000, &sts));
  env = r.find("<s:Envelope");
  // The space after the number closes the comparison. Without it an expected 400 would also match
  // a line that says 4001.
  EXPECT_EQ(0u, r.rfind("CONTENT-LENGTH: " + std::to_string(r.size() - env) + " ", 0)) << r;
  EXPECT_NE(std::string::npos, r.find("charset=\"utf-8\"\r\n<s:Envelope"));
  EXPECT_NE(std::string::npos, r.find("<JobId>77</JobId>\n<OperationStatus>0x0000</OperationStatus>\n"));
  // Over several packets the count is still the whole envelope's.
  std::vector<std::string> pkts = bpp_soap_build_rsp(rsp, 70, &sts);
  // With a room of 70 the header line leaves in an early packet, long before the envelope is
  // finished. The equality below shows that the count in it is nevertheless the one for the whole
  // envelope.
  ASSERT_GT(pkts.size(), 3u);
  EXPECT_EQ(r, join(pkts));
}

TEST(BppSoapBuild, RequestRefusalsAndElementForms) {
  UINT8 sts = 0;
  tBPP_SOAP_REQ req;
  req.op = BPP_GET_PR_ATTRS;
  // The bits 0 to 3 name no printer attribute, so a mask made of them alone is refused. A mask of
  // 0 is different: it asks for no particular attribute and gives a request without the list
  // element.
  req.mask = 0x0F;
  EXPECT_TRUE(bpp_soap_build_req(req, 8000, &sts).empty());
  EXPECT_EQ(BPP_SOAP_BAD_REQ, sts);
  req.mask = 0;
  EXPECT_EQ(std::string::npos, join(bpp_soap_build_req(req, 8000, &sts)).find("Requested"));
  req.op = BPP_GET_JOB_ATTRS;
  // The same mask is tried first without and then with a job id. The first try yields no packets
  // and BPP_SOAP_BAD_REQ, which shows that the missing job is what refuses it.
  req.mask = 0x60;
  EXPECT_TRUE(bpp_soap_build_req(req, 8000, &sts).empty());
  EXPECT_EQ(BPP_SOAP_BAD_REQ, sts);
  req.job_id = 5;
  std::string t = join(bpp_soap_build_req(req, 8000, &sts));
  EXPECT_NE(std::string::npos, t.find("<JobId>5</JobId>\n<RequestedJobAttributes><JobAttribute>JobState</JobAttribute>\n"
                                      "<JobAttribute>JobMediaSheetsCompleted</JobAttribute>\n</RequestedJobAttributes>\n"));
  // The request is reset so that the mask and job id from the steps above cannot influence the
  // margins case. There a media size without a media type is refused with its own status,
  // BPP_SOAP_NO_MEDIA.
  req = {};
  req.op = BPP_GET_MARGINS;
  req.p_media_size = "a4";
  EXPECT_TRUE(bpp_soap_build_req(req, 8000, &sts).empty());
  EXPECT_EQ(BPP_SOAP_NO_MEDIA, sts);

  tBPP_ATTR attrs[5] = {};
  // In the set types the names start at bit 4. 0x30 has bits 4 and 5 set and gives the first two
  // sides values, while 0x0F in the orientation entry below has just lower bits and gives an empty
  // element.
  attrs[0].id = 8, attrs[0].type = BPP_ATTR_SIDES_SET, attrs[0].value.num = 0x30;
  // A comma separates the items of a list, so "a,b" becomes two DocumentFormat elements. The
  // boolean after it shows that a value of 2 is written as false.
  attrs[1].id = 5, attrs[1].type = BPP_ATTR_STR, attrs[1].value.str = "a,b", attrs[1].len = 3;
  attrs[2].id = 6, attrs[2].type = BPP_ATTR_BOOL, attrs[2].value.num = 2;
  attrs[3].id = 10, attrs[3].type = BPP_ATTR_ORIEN_SET, attrs[3].value.num = 0x0F;
  attrs[4].id = 3, attrs[4].type = BPP_ATTR_PR_STATE, attrs[4].value.num = 9;  // beyond: nothing
  tBPP_SOAP_RSP rsp;
  rsp.op = BPP_GET_PR_ATTRS;
  rsp.p_attrs = attrs;
  rsp.num_attrs = 5;
  rsp.op_status = 0x400;
  std::string r = join(bpp_soap_build_rsp(rsp, 8000, &sts));
  EXPECT_NE(std::string::npos, r.find("<SidesSupported><Sides>one-sided</Sides>\n<Sides>two-sided-long-edge</Sides>\n"
                                      "</SidesSupported>\n<DocumentFormatsSupported><DocumentFormat>a</DocumentFormat>\n"
                                      "<DocumentFormat>b</DocumentFormat>\n</DocumentFormatsSupported>\n"
                                      "<ColorSupported>false</ColorSupported>\n<OrientationsSupported></OrientationsSupported>\n"
                                      "<OperationStatus>0x0400</OperationStatus>\n</u:GetPrinterAttributesResponse>"))
      << r;
}

// A GetPrinterAttributes response of many packets with elements split
// between them, read by the sender into the store.
TEST(BppSoapParse, PrinterAttributesResponseIntoTheStore) {
  // Ten loaded media are sent although the record keeps eight, so the surplus has to be read and
  // dropped without disturbing what follows. Index 1 is named "iso_a4" to match an entry of the
  // media size list; the others are m0, m2, m3 and so on.
  std::vector<tBPP_MEDIA_LOADED> media(10);
  for (size_t i = 0; i < media.size(); i++) {
    std::snprintf(media[i].size, sizeof media[i].size, i == 1 ? "iso_a4" : "m%zu", i);
    media[i].type = UINT16(i + 1);
  }
  // The name is longer than its field. 63 of the 100 characters are expected afterwards, which
  // leaves room for the terminator in a 64-byte text.
  std::string long_name(100, 'n');
  tBPP_ATTR attrs[7] = {};
  attrs[0].id = 1, attrs[0].type = BPP_ATTR_STR, attrs[0].value.str = long_name.c_str(), attrs[0].len = 100;
  attrs[1].id = 2, attrs[1].type = BPP_ATTR_STR, attrs[1].value.str = "hall", attrs[1].len = 4;
  attrs[2].id = 19, attrs[2].type = BPP_ATTR_STR, attrs[2].value.str = "operator", attrs[2].len = 8;
  attrs[3].id = 11, attrs[3].type = BPP_ATTR_STR, attrs[3].value.str = "iso_a4,letter", attrs[3].len = 13;
  attrs[4].id = 12, attrs[4].type = BPP_ATTR_STR, attrs[4].value.str = "roll,stationery", attrs[4].len = 15;
  attrs[5].id = 13, attrs[5].type = BPP_ATTR_MEDIA_LOADED, attrs[5].value.med = media.data(), attrs[5].len = 10;
  attrs[6].id = 7, attrs[6].type = BPP_ATTR_UINT, attrs[6].value.num = 300;
  tBPP_SOAP_RSP rsp;
  rsp.op = BPP_GET_PR_ATTRS;
  rsp.p_attrs = attrs;
  rsp.num_attrs = 7;
  rsp.op_status = 0x400;
  UINT8 sts;
  std::vector<std::string> pkts = bpp_soap_build_rsp(rsp, 120, &sts);
  ASSERT_EQ(BPP_SOAP_DONE, sts);
  ASSERT_GT(pkts.size(), 10u);

  tBPP_ATTR_STORE store;
  tBPP_SOAP_STATE st;
  st.p_store = &store;
  st.p_cback = cback;
  g_reports.clear();
  for (size_t i = 0; i < pkts.size(); i++) {
    // Initialising belongs to the first packet. Doing it again for a later one would lose the
    // element that the previous packet left open.
    if (i == 0) bpp_isp_init_state(&st, &bpp_ssp_tbls);
    std::vector<char> buf(pkts[i].begin(), pkts[i].end());
    tBPP_SOAP_DATA d{buf.data(), buf.data() + buf.size()};
    st.final = i + 1 == pkts.size();
    EXPECT_EQ(st.final ? 0x20 : 0x10, bpp_ssp_parse(&st, &d, 4, 1)) << i;
  }
  // However many packets the response takes, the sender is told once, when the final one has been
  // parsed.
  ASSERT_EQ(1u, g_reports.size());
  tBPP_PR_ATTRS* r = g_reports[0].pr;
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(std::string(63, 'n'), r->printer_name);
  EXPECT_STREQ("hall", r->printer_location);  // the current operator has its own field
  EXPECT_STREQ("operator", r->current_operator);
  EXPECT_EQ(300u, r->max_copies);
  EXPECT_EQ(0x400, r->op_status);
  EXPECT_EQ(8u, r->num_loaded_media);
  // Each media type sets bit (code - 1) in an array of 32-bit words. For 34 that is bit 33, which
  // is bit 1 of word 1 and so the value 2.
  EXPECT_EQ(2u, r->media_types[1]);  // roll (34): bit 33
  EXPECT_EQ(1u, r->media_types[0]);  // stationery (1): bit 0
  ASSERT_NE(nullptr, r->p_media_sizes);
  EXPECT_STREQ("iso_a4", r->p_media_sizes->p_str);
  // The pointers are compared, not the text: a loaded size that is also in the supported list
  // shares that entry's string. "m0" is not in the list, so its text is checked by content.
  EXPECT_EQ(r->p_media_sizes->p_str, r->loaded[1].p_size);  // points at the list's text
  EXPECT_STREQ("m0", r->loaded[0].p_size);
  EXPECT_EQ(8, r->loaded[7].type);

  // The same response cut in two at every place reads the same.
  std::string text = join(pkts);
  // The cut moves on by three characters at a time. The same store is filled again in each round,
  // so this also shows that nothing from the round before remains, for example in the count of
  // loaded media.
  for (size_t cut = 1; cut < text.size(); cut += 3) {
    SCOPED_TRACE(cut);
    g_reports.clear();
    bpp_isp_init_state(&st, &bpp_ssp_tbls);
    std::string parts[2] = {text.substr(0, cut), text.substr(cut)};
    for (int i = 0; i < 2; i++) {
      std::vector<char> buf(parts[i].begin(), parts[i].end());
      tBPP_SOAP_DATA d{buf.data(), buf.data() + buf.size()};
      st.final = i == 1;
      ASSERT_EQ(i ? 0x20 : 0x10, bpp_ssp_parse(&st, &d, 4, 1));
    }
    ASSERT_EQ(1u, g_reports.size());
    r = g_reports[0].pr;
    ASSERT_NE(nullptr, r);
    EXPECT_STREQ("hall", r->printer_location);
    EXPECT_EQ(8u, r->num_loaded_media);
    EXPECT_EQ(r->p_media_sizes->p_str, r->loaded[1].p_size);
    EXPECT_EQ(0x400, r->op_status);
  }
  // Done last, because the record in `r` and its strings belong to the store.
  bpp_free_attr_resp_buffer(&store);
}

TEST(BppSoapParse, JobResponsesAndMandatoryElements) {
  tBPP_SOAP_STATE st;
  tBPP_JOB_RSP got{};
  // A lambda converts to a plain function pointer only if it captures nothing. It can still use a
  // static variable, so the callback reaches the local `got` through this one.
  static tBPP_JOB_RSP* s_got;
  s_got = &got;
  st.p_cback = [](UINT8, UINT8, UINT8, void* p) { *s_got = *static_cast<tBPP_JOB_RSP*>(p); };
  auto parse = [&](const std::string& text) {
    bpp_isp_init_state(&st, &bpp_ssp_tbls);
    std::vector<char> buf(text.begin(), text.end());
    tBPP_SOAP_DATA d{buf.data(), buf.data() + buf.size()};
    st.final = 1;
    return bpp_ssp_parse(&st, &d, 4, 1);
  };
  tBPP_SOAP_RSP rsp;
  rsp.op = BPP_CANCEL_JOB;
  rsp.job_id = 9;
  rsp.op_status = 0x0400;
  UINT8 sts;
  std::string t = join(bpp_soap_build_rsp(rsp, 8000, &sts));
  EXPECT_EQ(0x20, parse(t));
  EXPECT_EQ(9u, got.job_id);
  EXPECT_EQ(0x400, got.op_status);
  std::string no_id = t;
  // Cutting the JobId element out of a response that was just accepted leaves the rest unchanged.
  // The refusal with 0x40 can then come only from the missing element.
  no_id.erase(no_id.find("<JobId>"), std::string("<JobId>9</JobId>\n").size());
  EXPECT_EQ(0x40, parse(no_id));
}

TEST(BppSoapBuild, MessagesPassXmllint) {
  if (!kvl::test::have_tool("xmllint")) GTEST_SKIP() << "xmllint missing";
  tBPP_JOB_ATTRS a{};
  // These characters have a meaning in XML. Written unescaped into JobName they would make the
  // document malformed and xmllint would fail.
  a.p_job_name = "a&b <c>";
  a.copies = 1;
  a.cancel_on_lost_link = 0;
  std::vector<std::string> store;
  std::vector<tBPP_ATTR> list = bpp_build_soap_req(a, &store);
  tBPP_SOAP_REQ req;
  req.op = BPP_CREATE_JOB;
  req.p_attrs = list.data();
  req.num_attrs = UINT8(list.size());
  tBPP_SOAP_RSP rsp;
  rsp.op = BPP_GET_MARGINS;
  rsp.p_margins = "1 2 3 4";
  UINT8 sts;
  int n = 0;
  for (const std::string& msg : {join(bpp_soap_build_req(req, 100, &sts)), join(bpp_soap_build_rsp(rsp, 100, &sts))}) {
    // The process id and a running number keep the file names apart when several test processes
    // share the temporary directory.
    std::string f = ::testing::TempDir() + "/bpp_soap_" + std::to_string(getpid()) + "_" + std::to_string(n++) + ".xml";
    // The header lines are not XML, so the file starts at the envelope. The stream is a temporary
    // that closes at the end of this statement, so the text is on disk before xmllint runs.
    std::ofstream(f) << msg.substr(msg.find("<s:Envelope"));
    EXPECT_EQ(0, std::system(("xmllint --noout '" + f + "'").c_str())) << msg;
    std::remove(f.c_str());
  }
}

}  // namespace

// Fuzz target: SOAP requests and responses from a peer, cut into packets
// and parsed by the printer's and the sender's parser. The first byte
// chooses the side and the number of packets; each packet lies in a
// buffer of its own exact size, so a read past it is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "stack/bpp/bpp_soap.h"

namespace {
void cback(UINT8, UINT8, UINT8 event, void* p) {
  // Touch what the callback is given, as an application would.
  if (!p) return;
  volatile UINT8 sink = 0;
  if (event == BPP_CREATE_JOB || event == BPP_CREATE_PRECISE_JOB || event == BPP_GET_MARGINS) {
    // request record of a printer, or a sender's response record
    sink = *static_cast<UINT8*>(p);
  }
  (void)sink;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool response = data[0] & 1;
  const size_t pieces = 1 + ((data[0] >> 1) & 7);
  data++, size--;
  tBPP_ATTR_STORE store;
  tBPP_SOAP_STATE st;
  st.p_store = &store;
  st.p_cback = cback;
  bpp_isp_init_state(&st, response ? &bpp_ssp_tbls : &bpp_psp_tbls);
  size_t from = 0;
  for (size_t i = 0; i < pieces; i++) {
    size_t n = i + 1 == pieces ? size - from : (size - from) / (pieces - i);
    std::unique_ptr<char[]> buf(new char[n ? n : 1]);
    if (n) std::memcpy(buf.get(), data + from, n);
    from += n;
    tBPP_SOAP_DATA d{buf.get(), buf.get() + n};
    st.final = i + 1 == pieces;
    if (response) {
      if (bpp_ssp_parse(&st, &d, 4, 1) == 0x40) break;
    } else if (bpp_psp_parse(&st, &d, 1, 1) == 0x40) {
      break;
    }
  }
  bpp_free_attr_resp_buffer(&store);
  return 0;
}

// AVRCP service records of kvl_stack_peer with a chosen profile version
// and supported features, so that a peer's reading of them can be tried
// against every version a device may publish (the stack's own record
// builder always says 1.0). Delete a record with sdp_del_record.
//
//   avrc_record tg|ct <version> <features>   ->  OK avrc_record <handle>
//
// A target record has class 0x110C; a controller record 0x110E, and from
// version 1.4 on 0x110F as well. Both carry L2CAP on PSM 0x17 and AVCTP
// (1.0 up to AVRCP 1.3, 1.3 later), the profile 0x110E with the version,
// the features as a 16-bit integer (0x0311) and the public browse group.
#include <string>

#include "peer_args.h"
#include "peer_commands.h"
#include "stack/avct/avct_api.h"
#include "stack/avrc/avrc_api.h"
#include "stack/sdp/sdp_api.h"

namespace kvl_peer {
namespace {

constexpr UINT16 kAvrcCtrlClass = 0x110F;  // the controller's second class from 1.4 on

bool cmd_record(const Args& a, std::string* reply) {
  unsigned long version = 0, features = 0;
  if (a.size() != 3 || (a[0] != "tg" && a[0] != "ct")) return arg_fail(reply, "want tg|ct <version> <features>");
  if (!arg_num(a, 1, 0xFFFF, &version, reply) || !arg_num(a, 2, 0xFFFF, &features, reply)) return false;
  const bool target = a[0] == "tg";
  const UINT32 h = SDP_CreateRecord();
  if (h == 0) return arg_fail(reply, "no record");
  const UINT16 classes[2] = {target ? UINT16(UUID_SERVCLASS_AV_REM_CTRL_TARGET) : UINT16(UUID_SERVCLASS_AV_REMOTE_CONTROL),
                             kAvrcCtrlClass};
  const UINT16 n_classes = (!target && version >= 0x0104) ? 2 : 1;
  tSDP_PROTO_ELEMENT pe[2]{};
  pe[0].proto_uuid = UUID_PROTOCOL_L2CAP;
  pe[0].param_count = 1;
  pe[0].params[0] = AVCT_PSM;
  pe[1].proto_uuid = UUID_PROTOCOL_AVCTP;
  pe[1].param_count = 1;
  pe[1].params[0] = version >= 0x0104 ? 0x0103 : 0x0100;
  const UINT8 be[2] = {UINT8(features >> 8), UINT8(features)};
  const UINT16 browse = UUID_SERVCLASS_PUBLIC_BROWSE_GROUP;
  const bool ok = SDP_AddServiceClassIdList(h, n_classes, classes) && SDP_AddProtocolList(h, 2, pe) &&
                  SDP_AddProfileDescriptorList(h, UUID_SERVCLASS_AV_REMOTE_CONTROL, UINT16(version)) &&
                  SDP_AddAttribute(h, ATTR_ID_SUPPORTED_FEATURES, UINT_DESC_TYPE, 2, be) &&
                  SDP_AddUuidSequence(h, ATTR_ID_BROWSE_GROUP_LIST, 1, &browse);
  if (!ok) {
    SDP_DeleteRecord(h);
    return arg_fail(reply, "attributes");
  }
  *reply = hex(h);
  return true;
}

const Registrar kAvrcSdp({{"avrc_record", "tg|ct <version> <features>", cmd_record}});

}  // namespace
}  // namespace kvl_peer

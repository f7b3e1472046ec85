// The protocol-trace gates the HCI transport offers its packets to.
#pragma once

#include "platform/gki/bt_types.h"

void DispHciCmd(BT_HDR* p_buf);
void DispHciEvt(BT_HDR* p_buf);
void DispHciAclData(BT_HDR* p_buf, BOOLEAN is_rcvd);
void DispHciScoData(BT_HDR* p_buf, BOOLEAN is_rcvd);
void DispL2CCmd(BT_HDR* p_buf, BOOLEAN is_rcvd);
void DispLMDiagEvent(BT_HDR* p_buf);

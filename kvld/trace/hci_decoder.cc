// HCI command and event decoders, with the Command Complete return
// parameters: a header line, one line per parameter by a layout chosen
// by opcode or event code, and a check that the layout used up exactly
// the stated parameter length.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/log/kvl_trace.h"
#include "trace/hci_printers.h"
#include "trace/trace_api.h"

namespace {

// Field kinds of a parameter layout.
enum class F : UINT8 {
  // Field's default kind is END, so every slot a table row leaves out reads as the end of the
  // layout. Rows therefore need no explicit terminator, and an empty field list prints no
  // parameters at all.
  END = 0,
  NUM1, SNUM1, NUM2, NUM4, ADDR, COD, LAP, HEX8, HEX10,
  KEY16,            // 16-byte secret, masked
  SECRET4,          // 4-byte secret (a passkey or the compared number), masked
  PIN,              // 16 bytes; shows the counted PIN length, masked
  NAME, ACL_TYPES, SYNC_TYPES, POLICY, FILTER, FLOWSPEC_TX, FLOWSPEC_RX,
  IOCAP, MITM, KEYPRESS, STATUS, MODE, LMP_FEATURES,
  EXT_FEATURES,     // page from the last PAGE1 field
  EXT_FEATURES_P1,  // page 1
  COMPANY, AMP_STATUS, AMP_TYPE, LOSS_REASON, KEY_TYPE, SUPP_CMDS,
  COUNT1, COUNT2,   // a number that later fields use as their count
  PAGE1,            // a number that names the feature page
  KEY_BYTES,        // counted secret bytes, masked
  BYTES_COUNT248,   // counted bytes, at most 248
  GROUP,            // the next `arg` fields repeat count times
  REASON,           // a reason byte and its name on its own line
  CMD_CODE,         // an opcode and the command's name
  CMD_COMPLETE,     // Command Complete parameters
  EIR_REST,         // extended inquiry response over L - arg bytes
  BYTES_REST,       // the remaining L - arg bytes
};

// One step of a layout: which printer to run, the text to print beside the value, and a small
// number whose meaning depends on the kind. Rows are written as aggregates, so {F::LAP, "LAP"}
// leaves arg at 0. Reordering the members would change the meaning of every row in the three
// tables.
struct Field {
  F kind = F::END;
  // May be null where the printer takes no label, as with FILTER, the two FLOWSPEC kinds,
  // CMD_COMPLETE and EIR_REST. Fields inside a GROUP must have a label, because group_label
  // searches the text for "%d". STATUS, AMP_STATUS, AMP_TYPE and KEY_TYPE rows carry a label that
  // print_field does not pass on.
  const char* label = nullptr;
  // For GROUP it is the number of following fields that repeat. For EIR_REST and BYTES_REST it is
  // the number of parameter bytes that come before the field, counted from the start of the event
  // parameters. The other kinds ignore it.
  UINT8 arg = 0;
};

// The longest row, the return parameters of HCI_Read_Local_AMP_Info, uses 11 slots. A row with
// more than 12 fields does not compile. A row with exactly 12 would have no END slot, which is why
// run_layout also stops on this number.
constexpr size_t kMaxFields = 12;
// Tested only by RPC_DispHciCmd, which then skips run_layout but still shows the row's name in the
// header line. Setting it on a row of kEvents or kReturns has no effect, since neither of those
// paths looks at this bit.
constexpr UINT8 kNoLayout = 0x01;  // named, but its parameters are not known
// For rows whose fields describe just the start of the parameters, or none of them. It switches
// off the comparison of the final read position alone: a packet that ends too early or a group
// count that is too large is still reported.
constexpr UINT8 kNoCheck = 0x02;   // the parameter length is not checked

// A row shared by the command, event and return parameter tables. The fields are read in order
// from the first parameter byte, so each row must list them in wire order, and a wrong kind shifts
// every field after it.
struct Layout {
  // kCommands and kReturns are searched by this value and must stay sorted by it. In kEvents it
  // plays no part in the lookup, as the event code is used directly as the index there.
  UINT16 code = 0;
  const char* name = nullptr;
  // Order matters beyond the wire position: COUNT1 or COUNT2 must come before the PIN, KEY_BYTES,
  // BYTES_COUNT248 or GROUP that uses the count, and PAGE1 before EXT_FEATURES. The count and page
  // are kept in the context, so other fields may stand in between, as Link Key Type does in
  // HCI_Create_Physical_Link.
  Field f[kMaxFields];
  // A bit set of kNoLayout and kNoCheck. The default 0 means that the layout describes all the
  // parameters, so a row such as HCI_Reset with an empty list expects a parameter length of 0.
  UINT8 flags = 0;
};

// Commands by opcode, in opcode order.
const Layout kCommands[] = {
    {0x0000, "HCI No Operation", {}, kNoLayout},
    {0x0401, "HCI_Inquiry", {{F::LAP, "LAP"}, {F::NUM1, "Inquiry Length (units 1.28 secs)"}, {F::NUM1, "Number of Responses"}}},
    {0x0402, "HCI_Inquiry_Cancel", {}},
    {0x0403, "HCI_Periodic_Inquiry_Mode", {{F::NUM2, "Max Period Length (units 1.28 secs)"}, {F::NUM2, "Min Period Length (units 1.28 secs)"}, {F::LAP, "LAP"}, {F::NUM1, "Inquiry Length (units 1.28 secs)"}, {F::NUM1, "Number of Responses"}}},
    {0x0404, "HCI_Exit_Periodic_Inquiry_Mode", {}},
    {0x0405, "HCI_Create_Connection", {{F::ADDR, "BD_ADDR of remote device"}, {F::ACL_TYPES, "Packet Types Supported"}, {F::NUM1, "Page Scan Repetition Mode"}, {F::NUM1, "Page Scan Mode(BT1.1) / Reserved(BT1.2)"}, {F::NUM2, "Clock Offset"}, {F::NUM1, "Allow Role Switch"}}},
    {0x0406, "HCI_Disconnect", {{F::NUM2, "Connection Handle"}, {F::NUM1, "Reason"}}},
    {0x0407, "HCI_Add_SCO_Connection", {{F::NUM2, "Connection Handle"}, {F::ACL_TYPES, "Packet Type"}}},
    {0x0408, "HCI_Create_Connection_Cancel", {{F::ADDR, "BD_ADDR of remote device"}}},
    {0x0409, "HCI_Accept_Connection_Request", {{F::ADDR, "BD_ADDR of remote device"}, {F::NUM1, "Role (0 = master, 1 = slave)"}}},
    {0x040A, "HCI_Reject_Connection_Request", {{F::ADDR, "BD_ADDR of remote device"}, {F::NUM1, "Reason"}}},
    {0x040B, "HCI_Link_Key_Request_Reply", {{F::ADDR, "BD_ADDR of link key device"}, {F::KEY16, "Link Key"}}},
    {0x040C, "HCI_Link_Key_Request_Negative_Reply", {{F::ADDR, "BD_ADDR of link key device"}}},
    {0x040D, "HCI_Pin_Code_Request_Reply", {{F::ADDR, "BD_ADDR of pin code device"}, {F::COUNT1, "PIN Length"}, {F::PIN, "PIN Code"}}},
    {0x040E, "HCI_Pin_Code_Request_Negative_Reply", {{F::ADDR, "BD_ADDR of pin code device"}}},
    {0x040F, "HCI_Change_Connection_Packet_Type", {{F::NUM2, "Connection Handle"}, {F::ACL_TYPES, "Packet Type"}}},
    {0x0411, "HCI_Authentication_Requested", {{F::NUM2, "Connection Handle"}}},
    {0x0413, "HCI_Set_Connection_Encryption", {{F::NUM2, "Connection Handle"}, {F::NUM1, "Encryption Enable"}}},
    {0x0415, "HCI_Change_Connection_Link_Key", {{F::NUM2, "Connection Handle"}}},
    {0x0417, "HCI_Master_Link_Key", {{F::NUM1, "Key Flag"}}},
    {0x0419, "HCI_Remote_Name_Request", {{F::ADDR, "BD_ADDR of remote"}, {F::NUM1, "Page Scan Repetition Mode"}, {F::NUM1, "Page Scan Mode(BT1.1) / Reserved(BT1.2)"}, {F::NUM2, "Clock Offset"}}},
    {0x041A, "HCI_Remote_Name_Request_Cancel", {{F::ADDR, "BD_ADDR of remote"}}},
    {0x041B, "HCI_Read_Remote_Supported_Features", {{F::NUM2, "Connection Handle"}}},
    {0x041C, "HCI_Read_Remote_Extended_Features", {{F::NUM2, "Connection Handle"}, {F::NUM1, "Page Number"}}},
    {0x041D, "HCI_Read_Remote_Version_Information", {{F::NUM2, "Connection Handle"}}},
    {0x041F, "HCI_Read_Clock_Offset", {{F::NUM2, "Connection Handle"}}},
    {0x0420, "HCI_Read_LMP_Handle", {{F::NUM2, "Connection Handle"}}},
    {0x0428, "HCI_Setup_Synchronous_Connection", {{F::NUM2, "Connection Handle"}, {F::NUM4, "Transmit Bandwidth"}, {F::NUM4, "Receive Bandwidth"}, {F::NUM2, "Maximum Latency"}, {F::NUM2, "Voice Settings"}, {F::NUM1, "Retransmission Effort"}, {F::SYNC_TYPES, "Packet Types"}}},
    {0x0429, "HCI_Accept_Synchronous_Connection_Request", {{F::ADDR, "BD_ADDR of remote"}, {F::NUM4, "Transmit Bandwidth"}, {F::NUM4, "Receive Bandwidth"}, {F::NUM2, "Maximum Latency"}, {F::NUM2, "Content Format"}, {F::NUM1, "Retransmission Effort"}, {F::SYNC_TYPES, "Packet Types"}}},
    {0x042A, "HCI_Reject_Synchronous_Connection_Request", {{F::ADDR, "BD_ADDR of remote"}, {F::NUM1, "Reason"}}},
    {0x042B, "HCI_IO_Capability_Response", {{F::ADDR, "BD_ADDR of remote"}, {F::IOCAP, "IO Capability"}, {F::NUM1, "OOB Data Present Flag"}, {F::MITM, "MITM Protection Flag"}}},
    {0x042C, "HCI_User_Confirmation_Request_Reply", {{F::ADDR, "BD_ADDR of remote"}}},
    {0x042D, "HCI_User_Confirmation_Request_Neg_Reply", {{F::ADDR, "BD_ADDR of remote"}}},
    {0x042E, "HCI_User_Passkey_Request_Reply", {{F::ADDR, "BD_ADDR of remote"}, {F::SECRET4, "Numeric Value"}}},
    {0x042F, "HCI_User_Passkey_Request_Neg_Reply", {{F::ADDR, "BD_ADDR of remote"}}},
    {0x0430, "HCI_Remote_OOB_Data_Request_Reply", {{F::ADDR, "BD_ADDR of remote"}, {F::KEY16, "Hash C"}, {F::KEY16, "Randomizer R"}}},
    {0x0433, "HCI_Remote_OOB_Data_Request_Negative_Reply", {{F::ADDR, "BD_ADDR of remote"}}},
    {0x0434, "HCI_IO_Capability_Request_Negative_Reply", {{F::ADDR, "BD_ADDR of remote"}, {F::NUM1, "Reason"}}},
    {0x0435, "HCI_Create_Physical_Link", {{F::NUM1, "Physical Link Handle"}, {F::COUNT1, "Link Key Length"}, {F::NUM1, "Link Key Type"}, {F::KEY_BYTES, "Link Key"}}},
    {0x0436, "HCI_Accept_Physical_Link", {{F::NUM1, "Physical Link Handle"}, {F::COUNT1, "Link Key Length"}, {F::NUM1, "Link Key Type"}, {F::KEY_BYTES, "Link Key"}}},
    {0x0437, "HCI_Disconnect_Physical_Link", {{F::NUM1, "Physical Link Handle"}, {F::NUM1, "Reason"}}},
    {0x0438, "HCI_Create_Logical_Link", {{F::NUM1, "Physical Link Handle"}, {F::FLOWSPEC_TX, nullptr}, {F::FLOWSPEC_RX, nullptr}}},
    {0x0439, "HCI_Accept_Logical_Link", {{F::NUM1, "Physical Link Handle"}, {F::FLOWSPEC_TX, nullptr}, {F::FLOWSPEC_RX, nullptr}}},
    {0x043A, "HCI_Disconnect_Logical_Link", {{F::NUM2, "Logical Link Handle"}}},
    {0x043B, "HCI_Logical_Link_Cancel", {{F::NUM1, "Physical Link Handle"}, {F::NUM1, "TX Flow Spec ID"}}},
    {0x043C, "HCI_Flow_Spec_Modify", {{F::NUM2, "Connection/Logical Link Handle"}, {F::FLOWSPEC_TX, nullptr}, {F::FLOWSPEC_RX, nullptr}}},
    {0x0801, "HCI_Hold_Mode", {{F::NUM2, "Connection Handle"}, {F::NUM2, "Max Interval"}, {F::NUM2, "Min Interval"}}},
    {0x0803, "HCI_Sniff_Mode", {{F::NUM2, "Connection Handle"}, {F::NUM2, "Max Interval"}, {F::NUM2, "Min Interval"}, {F::NUM2, "Attempt (in 625us slots)"}, {F::NUM2, "Timeout (in 625us slots)"}}},
    {0x0804, "HCI_Exit_Sniff_Mode", {{F::NUM2, "Connection Handle"}}},
    {0x0805, "HCI_Park_Mode\\HCI_Park_State", {{F::NUM2, "Connection Handle"}, {F::NUM2, "Beacon Max Interval"}, {F::NUM2, "Beacon Min Interval"}}},
    {0x0806, "HCI_Exit_Park_Mode\\HCI_Exit_Park_State", {{F::NUM2, "Connection Handle"}}},
    {0x0807, "HCI_QoS_Setup", {{F::NUM2, "Connection Handle"}, {F::NUM1, "Flags (reserved)"}, {F::NUM1, "Service Type"}, {F::NUM4, "Token Rate"}, {F::NUM4, "Peak Bandwidth"}, {F::NUM4, "Latency"}, {F::NUM4, "Delay Variation"}}},
    {0x0809, "HCI_Role_Discovery", {{F::NUM2, "Connection Handle"}}},
    {0x080B, "HCI_Switch_Role", {{F::ADDR, "BD_ADDR of remote"}, {F::NUM1, "Role (0 = master, 1 = slave)"}}},
    {0x080C, "HCI_Read_Link_Policy_Settings", {{F::NUM2, "Connection Handle"}}},
    {0x080D, "HCI_Write_Link_Policy_Settings", {{F::NUM2, "Connection Handle"}, {F::POLICY, "Link Policy Settings"}}},
    {0x080E, "HCI_Read_Default_Link_Policy_Settings", {}},
    {0x080F, "HCI_Write_Default_Link_Policy_Settings", {{F::POLICY, "Default Link Policy Settings"}}},
    {0x0810, "HCI_Flow_Specification", {{F::NUM2, "Connection Handle"}, {F::NUM1, "Flags (reserved)"}, {F::NUM1, "Flow Direction"}, {F::NUM1, "Service Type"}, {F::NUM4, "Token Rate"}, {F::NUM4, "Token Bucket Size"}, {F::NUM4, "Peak Bandwidth"}, {F::NUM4, "Access Latency"}}},
    {0x0811, "HCI_Sniff_Subrating", {{F::NUM2, "Connection Handle"}, {F::NUM2, "Max Latency"}, {F::NUM2, "Min Remote Timeout"}, {F::NUM2, "Min Local Timeout"}}},
    {0x0C01, "HCI_Set_Event_Mask", {{F::HEX8, "Event Mask"}}},
    {0x0C03, "HCI_Reset", {}},
    {0x0C05, "HCI_Set_Event_Filter", {{F::FILTER, nullptr}}},
    {0x0C08, "HCI_Flush", {{F::NUM2, "Connection Handle"}}},
    {0x0C09, "HCI_Read_Pin_Type", {}},
    {0x0C0A, "HCI_Write_Pin_Type", {{F::NUM1, "Pin Type (0 = variable, 1 = fixed)"}}},
    {0x0C0B, "HCI_Create_New_Unit_Key", {}},
    {0x0C0D, "HCI_Read_Stored_Link_Key", {{F::ADDR, "BD_ADDR of remote"}, {F::NUM1, "Read All FLag (1 = all)"}}},
    {0x0C11, "HCI_Write_Stored_Link_Key", {{F::COUNT1, "Num Keys"}, {F::GROUP, nullptr, 2}, {F::ADDR, "BD Addr [%d]"}, {F::KEY16, "Link Key[%d]"}}},
    {0x0C12, "HCI_Delete_Stored_Link_Key", {{F::ADDR, "BD_ADDR of remote"}, {F::NUM1, "Delete All Flag (1 = all)"}}},
    {0x0C13, "HCI_Change_Local_Name\\HCI_Write_Local_Name", {{F::NAME, "Local Name"}}},
    {0x0C14, "HCI_Read_Local_Name", {}},
    {0x0C15, "HCI_Read_Connection_Accept_Timeout", {}},
    {0x0C16, "HCI_Write_Connection_Accept_Timeout", {{F::NUM2, "Timeout (625us units)"}}},
    {0x0C17, "HCI_Read_Page_Timeout", {}},
    {0x0C18, "HCI_Write_Page_Timeout", {{F::NUM2, "Timeout (625us units)"}}},
    {0x0C19, "HCI_Read_Scan_Enable", {}},
    {0x0C1A, "HCI_Write_Scan_Enable", {{F::NUM1, "Scan Enable"}}},
    {0x0C1B, "HCI_Read_PageScan_Activity", {}},
    {0x0C1C, "HCI_Write_PageScan_Activity", {{F::NUM2, "Page Scan Interval (625us units)"}, {F::NUM2, "Page Scan Window (625us units)"}}},
    {0x0C1D, "HCI_Read_InquiryScan_Activity", {}},
    {0x0C1E, "HCI_Write_InquiryScan_Activity", {{F::NUM2, "Inquiry Scan Interval (625us units)"}, {F::NUM2, "Inquiry Scan Window (625us units)"}}},
    {0x0C1F, "HCI_Read_Authentication_Enable", {}},
    {0x0C20, "HCI_Write_Authentication_Enable", {{F::NUM1, "Enabled (1 = enabled)"}}},
    {0x0C21, "HCI_Read_Encryption_Mode", {}},
    {0x0C22, "HCI_Write_Encryption_Mode", {{F::NUM1, "Enabled (1 = enabled)"}}},
    {0x0C23, "HCI_Read_Class_Of_Device", {}},
    {0x0C24, "HCI_Write_Class_Of_Device", {{F::COD, "Device Class"}}},
    {0x0C25, "HCI_Read_Voice_Settings", {}},
    {0x0C26, "HCI_Write_Voice_Settings", {{F::NUM2, "Voice Settings"}}},
    {0x0C27, "HCI_Read_Automatic_Flush_Timeout", {{F::NUM2, "Connection Handle"}}},
    {0x0C28, "HCI_Write_Automatic_Flush_Timeout", {{F::NUM2, "Connection Handle"}, {F::NUM2, "Timeout (625us units)"}}},
    {0x0C29, "HCI_Read_Num_Broadcast_Retransmissions", {}},
    {0x0C2A, "HCI_Write_Num_Broadcast_Retransmissions", {{F::NUM1, "Number"}}},
    {0x0C2B, "HCI_Read_Hold_Mode_Activity", {}},
    {0x0C2C, "HCI_Write_Hold_Mode_Activity", {{F::NUM1, "Activity"}}},
    {0x0C2D, "HCI_Read_Transmit_Power_Level", {{F::NUM2, "Connection Handle"}, {F::NUM1, "Type (0 = current, 1 = max)"}}},
    {0x0C2E, "HCI_Read_SCO_Flow_Control_Enable", {}},
    {0x0C2F, "HCI_Write_SCO_Flow_Control_Enable", {{F::NUM1, "Enabled (1 = enabled)"}}},
    {0x0C31, "HCI_Set_Host_Controller_To_Host_Flow_Control", {{F::NUM1, "Value (0 = off, 1 = ACL on, 2 = SCO on, 3 = Both on)"}}},
    {0x0C33, "HCI_Host_Buffer_Size", {{F::NUM2, "Host ACL Pkt Len"}, {F::NUM1, "Host SCO Pkt Len"}, {F::NUM2, "Host Num ACL Pkts"}, {F::NUM2, "Host Num SCO Pkts"}}},
    {0x0C35, "HCI_Host_Num_Of_Completed_Packets", {{F::COUNT1, "Num Handles"}, {F::GROUP, nullptr, 2}, {F::NUM2, "Connection Handle [%d]"}, {F::NUM2, "Num Completed Pkts [%d]"}}},
    {0x0C36, "HCI_Read_Link_Supervision_Timeout", {{F::NUM2, "Connection/Physical Link Handle"}}},
    {0x0C37, "HCI_Write_Link_Supervision_Timeout", {{F::NUM2, "Connection/Physical Link Handle"}, {F::NUM2, "Timeout (625us units)"}}},
    {0x0C38, "HCI_Read_Number_Of_Supported_IAC", {}},
    {0x0C39, "HCI_Read_Current_IAC_LAP", {}},
    {0x0C3A, "HCI_Write_Current_IAC_LAP", {{F::COUNT1, "Num IAC"}, {F::GROUP, nullptr, 1}, {F::LAP, "LAP [%d]"}}},
    {0x0C3B, "HCI_Read_Page_Scan_Period_Mode", {}},
    {0x0C3C, "HCI_Write_Page_Scan_Period_Mode", {{F::NUM1, "Mode (P0, P1, P2)"}}},
    {0x0C3D, "HCI_Read_Page_Scan_Mode", {}},
    {0x0C3E, "HCI_Write_Page_Scan_Mode", {{F::NUM1, "Page Scan Mode"}}},
    {0x0C3F, "HCI_Set_AFH_Host_Channel_Classification", {{F::HEX10, "AFH Host Channel Classification"}}},
    {0x0C42, "HCI_Read_Inquiry_Scan_Type", {}},
    {0x0C43, "HCI_Write_Inquiry_Scan_Type", {{F::NUM1, "Inquiry Scan Type"}}},
    {0x0C44, "HCI_Read_Inquiry_Mode", {}},
    {0x0C45, "HCI_Write_Inquiry_Mode", {{F::NUM1, "Inquiry Mode"}}},
    {0x0C46, "HCI_Read_Page_Scan_Type", {}},
    {0x0C47, "HCI_Write_Page_Scan_Type", {{F::NUM1, "Page Scan Type"}}},
    {0x0C48, "HCI_Read_AFH_Channel_Assessment_Mode", {}},
    {0x0C49, "HCI_Write_AFH_Channel_Assessment_Mode", {{F::NUM1, "Channel Assessment Mode"}}},
    {0x0C51, "HCI_Read_Extended_Inquiry_Result", {}},
    {0x0C52, "HCI_Write_Extended_Inquiry_Result", {{F::NUM1, "FEC Required"}}, kNoCheck},
    {0x0C53, "Refresh_Encryption_Key", {{F::NUM2, "Connection Handle"}}},
    {0x0C55, "HCI_Read_Simple_Pairing_Mode", {}},
    {0x0C56, "HCI_Write_Simple_Pairing_Mode", {{F::NUM1, "Simple Pairing Mode"}}},
    {0x0C57, "HCI_Read_Local_OOB_Data", {}},
    {0x0C58, "HCI_Read_Inquiry_Response_Tx_Power_Level", {}},
    {0x0C59, "HCI_Write_Inquiry_Tx_Power_Level", {{F::SNUM1, "Tx Power"}}},
    {0x0C5F, "HCI_Enhanced_Flush", {{F::NUM2, "Connection Handle"}, {F::NUM1, "Packet Type"}}},
    {0x0C60, "HCI_Send_Keypress_Notification", {{F::ADDR, "BD_ADDR of remote"}, {F::KEYPRESS, "Notification Type"}}},
    {0x0C61, "HCI_Read_Logical_Link_Accept_Timeout", {}},
    {0x0C62, "HCI_Write_Logical_Link_Accept_Timeout", {{F::NUM2, "Accept Timeout"}}},
    {0x0C63, "HCI_Set_Event_Mask_Page_2", {{F::HEX8, "Event Mask Page 2"}}},
    {0x0C64, "HCI_Read_Location_Data", {}},
    {0x0C65, "HCI_Write_Location_Data", {{F::NUM1, "Location Domain Aware"}, {F::NUM2, "Location Domain CC"}, {F::NUM1, "Location Domain CC Suffix"}, {F::NUM1, "Location Options"}}},
    {0x0C66, "HCI_Read_Flow_Control_Mode", {}},
    {0x0C67, "HCI_Write_Flow_Control_Mode", {{F::NUM1, "Flow Control Mode"}}},
    {0x0C69, "HCI_Read_BE_Flush_Tout", {}, kNoLayout},
    {0x0C6A, "HCI_Write_BE_Flush_Tout", {}, kNoLayout},
    {0x0C6B, "HCI_Short_Range_Mode", {}, kNoLayout},
    {0x1001, "HCI_Read_Local_Version_Info", {}},
    {0x1002, "HCI_Read_Local_Supported_Commands", {}},
    {0x1003, "HCI_Read_Local_Supported_Features", {}},
    {0x1004, "HCI_Read_Local_Extended_Features", {{F::NUM1, "Page Number"}}},
    {0x1005, "HCI_Read_Buffer_Size", {}},
    {0x1007, "HCI_Read_Country_Code", {}},
    {0x1009, "HCI_Read_BD_Addr", {}},
    {0x100A, "HCI_Read_Data_Block_Size", {}},
    {0x1401, "HCI_Read_Failed_Contact_Counter", {{F::NUM2, "Connection Handle"}}},
    {0x1402, "HCI_Reset_Failed_Contact_Counter", {{F::NUM2, "Connection Handle"}}},
    {0x1403, "HCI_Get_Link_Quality\\HCI_Read_Link_Quality", {{F::NUM2, "Connection Handle"}}},
    {0x1405, "HCI_Read_RSSI", {{F::NUM2, "Connection Handle"}}},
    {0x1406, "HCI_Read_AFH_Channel_Map", {{F::NUM2, "Connection Handle"}}},
    {0x1407, "HCI_Read_Clock", {{F::NUM2, "Connection Handle"}, {F::NUM1, "Which Clock"}}},
    {0x1409, "HCI_Read_Local_AMP_Info", {}},
    {0x140A, "HCI_Read_Local_AMP_Assoc", {{F::NUM1, "Physical Link Handle"}, {F::NUM2, "Length So Far"}, {F::NUM2, "Max Remote Assoc Length"}}},
    {0x140B, "HCI_Write_Remote_AMP_Assoc", {{F::NUM1, "Physical Link Handle"}, {F::NUM2, "Length So Far"}, {F::COUNT2, "AMP Assoc Remaining Length"}, {F::BYTES_COUNT248, "Association Data Fragment"}}},
    {0x1801, "HCI_Read_Loopback_Mode", {}},
    {0x1802, "HCI_Write_Loopback_Mode", {{F::NUM1, "New Mode"}}},
    {0x1803, "HCI_Enable_Device_Under_Test_Mode", {}},
    {0x1804, "HCI_Write_Simple_Pairing_Debug_Mode", {{F::NUM1, "Debug Mode"}}},
};

// Events by code: the row index is the event code.
const Layout kEvents[] = {
    {0x00, "??? Unknown event ???", {}},
    {0x01, "HCI_Inquiry_Complete", {{F::STATUS, "Status"}}},
    {0x02, "HCI_Inquiry_Result", {{F::COUNT1, "Num Responses"}, {F::GROUP, nullptr, 6}, {F::ADDR, "Responder [%d] BD Addr"}, {F::NUM1, "Responder [%d] Page Scan Rep. Mode"}, {F::NUM1, "Responder [%d] Page Scan Period Mode"}, {F::NUM1, "Page Scan Mode(BT1.1) / Reserved(BT1.2)"}, {F::COD, "Responder [%d] Class of Device"}, {F::NUM2, "Responder [%d] Clock Offset"}}},
    {0x03, "HCI_Connection_Complete", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}, {F::ADDR, "BD_ADDR of remote"}, {F::NUM1, "Link Type"}, {F::NUM1, "Encryption Mode"}}},
    {0x04, "HCI_Connection_Request", {{F::ADDR, "BD_ADDR of remote"}, {F::COD, "Class of Device of remote"}, {F::NUM1, "Link Type"}}},
    {0x05, "HCI_Disconnection_Complete", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}, {F::REASON, "Reason"}}},
    {0x06, "HCI_Authentication_Complete", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}}},
    {0x07, "HCI_Remote_Name_Request_Complete", {{F::STATUS, "Status"}, {F::ADDR, "BD_ADDR of remote"}, {F::NAME, "Remote Name"}}},
    {0x08, "HCI_Encryption_Change", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}, {F::NUM1, "Encryption Enable"}}},
    {0x09, "HCI_Change_Connection_Link_Key_Complete", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}}},
    {0x0A, "HCI_Master_Link_Key_Complete", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}, {F::NUM1, "Key Flag"}}},
    {0x0B, "HCI_Read_Remote_Supported_Features_Complete", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}, {F::LMP_FEATURES, "LMP Features"}}},
    {0x0C, "HCI_Read_Remote_Version_Information_Complete", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}, {F::NUM1, "LMP Version"}, {F::COMPANY, "Manufacturer Name"}, {F::NUM2, "LMP Subversion"}}},
    {0x0D, "HCI_QoS_Setup_Complete", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}, {F::NUM1, "Flags (reserved)"}, {F::NUM1, "Service Type"}, {F::NUM4, "Token Rate"}, {F::NUM4, "Peak Bandwidth"}, {F::NUM4, "Latency"}, {F::NUM4, "Delay Variation"}}},
    {0x0E, "HCI_Command_Complete", {{F::CMD_COMPLETE, nullptr}}},
    {0x0F, "HCI_Command_Status", {{F::STATUS, "Status"}, {F::NUM1, "Num HCI Cmd Packets"}, {F::CMD_CODE, "Cmd Code"}}},
    {0x10, "HCI_Hardware_Error", {{F::NUM1, "Hardware Error Code"}}},
    {0x11, "HCI_Flush_Occurred", {{F::NUM2, "Connection Handle"}}},
    {0x12, "HCI_Role_Change", {{F::STATUS, "Status"}, {F::ADDR, "BD_ADDR of remote"}, {F::NUM1, "New Role (0 = master, 1 = slave)"}}},
    {0x13, "HCI_Number_Of_Completed_Packets", {{F::COUNT1, "Num Handles"}, {F::GROUP, nullptr, 2}, {F::NUM2, "Handle [%d]"}, {F::NUM2, "Num Completed Pkts [%d]"}}},
    {0x14, "HCI_Mode_Change", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}, {F::MODE, "Current Mode"}, {F::NUM2, "Interval (625us units)"}}},
    {0x15, "HCI_Return_Link_Keys", {{F::COUNT1, "Num Keys"}, {F::GROUP, nullptr, 2}, {F::ADDR, "BD Address [%d]"}, {F::KEY16, "Link Key [%d]"}}},
    {0x16, "HCI_PIN_Code_Request", {{F::ADDR, "BD_ADDR of remote"}}},
    {0x17, "HCI_Link_Key_Request", {{F::ADDR, "BD_ADDR of remote"}}},
    {0x18, "HCI_Link_Key_Notification", {{F::ADDR, "BD_ADDR of remote"}, {F::KEY16, "Link Key"}, {F::KEY_TYPE, "Key Type"}}},
    {0x19, "HCI_Loopback_Command", {}, kNoCheck},
    {0x1A, "HCI_Data_Buffer_Overflow", {{F::NUM1, "Link Type"}}},
    {0x1B, "HCI_Max_Slots_Changed", {{F::NUM2, "Connection Handle"}, {F::NUM1, "LMP Max Slots"}}},
    {0x1C, "HCI_Read_Clock_Offset_Complete", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}, {F::NUM2, "Clock Offset"}}},
    {0x1D, "HCI_Connection_Packet_Type_Changed", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}, {F::ACL_TYPES, "Packet Type"}}},
    {0x1E, "HCI_QOS_Violation", {{F::NUM2, "Connection Handle"}}},
    {0x1F, "HCI_Page_Scan_Mode_Change", {{F::ADDR, "BD_ADDR of remote"}, {F::NUM1, "Page Scan Mode"}}},
    {0x20, "HCI_Page_Scan_Repetition_Mode_Change", {{F::ADDR, "BD_ADDR of remote"}, {F::NUM1, "Page Scan Repetition Mode"}}},
    {0x21, "HCI_Flow_Specification_Complete", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}, {F::NUM1, "Flags (reserved)"}, {F::NUM1, "Flow Direction"}, {F::NUM1, "Service Type"}, {F::NUM4, "Token Rate"}, {F::NUM4, "Token Bucket Size"}, {F::NUM4, "Peak Bandwidth"}, {F::NUM4, "Access Latency"}}},
    {0x22, "HCI_Inquiry_Result_with_RSSI", {{F::COUNT1, "Num Responses"}, {F::GROUP, nullptr, 6}, {F::ADDR, "Responder [%d] BD Addr"}, {F::NUM1, "Responder [%d] Page Scan Rep. Mode"}, {F::NUM1, "Responder [%d] Page Scan Period Mode"}, {F::COD, "Responder [%d] Class of Device"}, {F::NUM2, "Responder [%d] Clock Offset"}, {F::SNUM1, "Responder [%d] RSSI"}}},
    {0x23, "HCI_Read_Remote_Extended_Features_Complete", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}, {F::PAGE1, "Page Number"}, {F::NUM1, "Maximum Page Number"}, {F::EXT_FEATURES, "Extended LMP Features"}}},
    {0x24, "Reserved (0x24)", {}},
    {0x25, "Reserved (0x25)", {}},
    {0x26, "Reserved (0x26)", {}},
    {0x27, "Reserved (0x27)", {}},
    {0x28, "Reserved (0x28)", {}},
    {0x29, "Reserved (0x29)", {}},
    {0x2A, "Reserved (0x2A)", {}},
    {0x2B, "Reserved (0x2B)", {}},
    {0x2C, "HCI_Synchronous_Connection_Complete", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}, {F::ADDR, "BD_ADDR of remote"}, {F::NUM1, "Link Type (0=SCO, 2=eSCO)"}, {F::NUM1, "Transmission Interval"}, {F::NUM1, "Retransmission Window"}, {F::NUM2, "RX Packet Length"}, {F::NUM2, "TX Packet Length"}, {F::NUM1, "Air Mode"}}},
    {0x2D, "HCI_Synchronous_Connection_Changed", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}, {F::NUM1, "Transmission Interval"}, {F::NUM1, "Retransmission Window"}, {F::NUM2, "RX Packet Length"}, {F::NUM2, "TX Packet Length"}}},
    {0x2E, "HCI_Sniff_Subrating", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}, {F::NUM2, "Max Transmit Latency"}, {F::NUM2, "Max Receive Latency"}, {F::NUM2, "Min Remote Timeout"}, {F::NUM2, "Min Local Timeout"}}},
    {0x2F, "HCI_Extended_Inquiry_Result", {{F::NUM1, "Num Responses"}, {F::ADDR, "Responder BD Addr"}, {F::NUM1, "Responder Page Scan Rep. Mode"}, {F::NUM1, "Responder Reserved"}, {F::COD, "Responder Class of Device"}, {F::NUM2, "Responder Clock Offset"}, {F::SNUM1, "Responder RSSI"}}, kNoCheck},
    {0x30, "HCI_Encryption_Key_Refresh_Complete", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}}},
    {0x31, "HCI_IO_Capability_Request", {{F::ADDR, "BD_ADDR of remote"}}},
    {0x32, "HCI_IO_Capability_Response", {{F::ADDR, "BD_ADDR of remote"}, {F::IOCAP, "IO Capability"}, {F::NUM1, "OOB Data Present Flag"}, {F::MITM, "MITM Protection Flag"}}},
    {0x33, "HCI_User_Confirmation_Request", {{F::ADDR, "BD_ADDR of remote"}, {F::SECRET4, "Numeric Value"}}},
    {0x34, "HCI_User_Passkey_Request", {{F::ADDR, "BD_ADDR of remote"}}},
    {0x35, "HCI_Remote_OOB_Data_Request", {{F::ADDR, "BD_ADDR of remote"}}},
    {0x36, "HCI_Simple_Pairing_Complete", {{F::STATUS, "Status"}, {F::ADDR, "BD_ADDR of remote"}}},
    {0x37, "Reserved (0x37)", {}},
    {0x38, "HCI_Link_Supervision_Timeout_Changed", {{F::NUM2, "Connection Handle"}, {F::NUM2, "Link Supervision Timeout"}}},
    {0x39, "HCI_Enhanced_Flush_Complete", {{F::NUM2, "Connection Handle"}}},
    {0x3A, "Reserved (0x3a)", {}},
    {0x3B, "HCI_User_Passkey_Notification", {{F::ADDR, "BD_ADDR of remote"}, {F::SECRET4, "Passkey"}}},
    {0x3C, "HCI_Keypress_Notification", {{F::ADDR, "BD_ADDR of remote"}, {F::KEYPRESS, "Notification Type"}}},
    {0x3D, "Remote_Host_Supported_Features_Notification", {{F::ADDR, "BD_ADDR of remote"}, {F::EXT_FEATURES_P1, "Extended LMP Features"}}},
    {0x3E, "HCI_BLE_Event", {}},
    {0x3F, "Reserved (0x3F)", {}},
    {0x40, "HCI_Physical_Link_Complete", {{F::STATUS, "Status"}, {F::NUM1, "Physical Link Handle"}}},
    {0x41, "HCI_Channel_Selected", {{F::NUM1, "Physical Link Handle"}}},
    {0x42, "HCI_Disc_Physical_Link_Complete", {{F::STATUS, "Status"}, {F::NUM1, "Physical Link Handle"}, {F::NUM1, "Link Loss Reason"}}},
    {0x43, "HCI_Phy_Link_Loss_Early_Warning", {{F::NUM1, "Physical Link Handle"}, {F::LOSS_REASON, "Reason"}}},
    {0x44, "HCI_Phy_Link_Recovery", {{F::NUM1, "Physical Link Handle"}}},
    {0x45, "HCI_Logical_Link_Complete", {{F::STATUS, "Status"}, {F::NUM2, "Logical Link Handle"}, {F::NUM1, "Physical Link Handle"}, {F::NUM1, "Tx Flow Spec ID"}}},
    {0x46, "HCI_Disc_Logical_Link_Complete", {{F::STATUS, "Status"}, {F::NUM2, "Logical Link Handle"}, {F::NUM1, "Reason"}}},
    {0x47, "HCI_Flow_Spec_Modify_Complete", {{F::STATUS, "Status"}, {F::NUM2, "Handle"}}},
    {0x48, "HCI_Num_Compl_Data_Blocks", {{F::NUM2, "Total Num Data Blocks"}, {F::COUNT1, "Num Handles"}, {F::GROUP, nullptr, 3}, {F::NUM2, "Handle [%d]"}, {F::NUM2, "Num Completed Pkts [%d]"}, {F::NUM2, "Num Completed Blocks [%d]"}}},
    {0x49, "Reserved (0x49)", {}},
    {0x4A, "Reserved (0x4A)", {}},
    {0x4B, "Reserved (0x4B)", {}},
    {0x4C, "HCI_Short_Range_Mode_Complete", {{F::STATUS, "Status"}, {F::NUM1, "Physical Link Handle"}, {F::NUM1, "Short Range State"}}},
    {0x4D, "HCI_Amp_Status_Change", {{F::STATUS, "Status"}, {F::AMP_STATUS, "Controller Status"}}},
    {0x4E, "Reserved (0x4E)", {}},
};

// Command Complete return parameters by opcode, in opcode order.
const Layout kReturns[] = {
    {0x0000, "HCI No Operation", {}},
    {0x0401, "HCI_Inquiry", {}},
    {0x0402, "HCI_Inquiry_Cancel", {{F::STATUS, "Status"}}},
    {0x0403, "HCI_Periodic_Inquiry_Mode", {{F::STATUS, "Status"}}},
    {0x0404, "HCI_Exit_Periodic_Inquiry_Mode", {{F::STATUS, "Status"}}},
    {0x0405, "HCI_Create_Connection", {}},
    {0x0406, "HCI_Disconnect", {}},
    {0x0407, "HCI_Add_SCO_Connection", {}},
    {0x0408, "HCI_Create_Connection_Cancel", {{F::STATUS, "Status"}, {F::ADDR, "BD_ADDR of link key device"}}},
    {0x0409, "HCI_Accept_Connection_Request", {}},
    {0x040A, "HCI_Reject_Connection_Request", {}},
    {0x040B, "HCI_Link_Key_Request_Reply", {{F::STATUS, "Status"}, {F::ADDR, "BD_ADDR of link key device"}}},
    {0x040C, "HCI_Link_Key_Request_Negative_Reply", {{F::STATUS, "Status"}, {F::ADDR, "BD_ADDR of link key device"}}},
    {0x040D, "HCI_Pin_Code_Request_Reply", {{F::STATUS, "Status"}, {F::ADDR, "BD_ADDR of pin code device"}}},
    {0x040E, "HCI_Pin_Code_Request_Negative_Reply", {{F::STATUS, "Status"}, {F::ADDR, "BD_ADDR of pin code device"}}},
    {0x040F, "HCI_Change_Connection_Packet_Type", {{F::STATUS, "Status"}}},
    {0x0411, "HCI_Authentication_Requested", {}},
    {0x0413, "HCI_Set_Connection_Encryption", {}},
    {0x0415, "HCI_Change_Connection_Link_Key", {}},
    {0x0417, "HCI_Master_Link_Key", {}},
    {0x0419, "HCI_Remote_Name_Request", {}},
    {0x041A, "HCI_Remote_Name_Request_Cancel", {{F::STATUS, "Status"}, {F::ADDR, "BD_ADDR of Remote Name"}}},
    {0x041B, "HCI_Read_Remote_Supported_Features", {}},
    {0x041D, "HCI_Read_Remote_Version_Information", {}},
    {0x041F, "HCI_Read_Clock_Offset", {}},
    {0x0420, "HCI_Read_LMP_Handle", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}, {F::NUM1, "LMP_Handle"}, {F::NUM4, "Reserved"}}},
    {0x042B, "HCI_IO_Capability_Response", {{F::STATUS, "Status"}, {F::ADDR, "BD_ADDR in simple pairing process"}}},
    {0x042C, "HCI_User_Confirmation_Request_Reply", {{F::STATUS, "Status"}, {F::ADDR, "BD_ADDR in simple pairing process"}}},
    {0x042D, "HCI_User_Confirmation_Request_Neg_Reply", {{F::STATUS, "Status"}, {F::ADDR, "BD_ADDR in simple pairing process"}}},
    {0x042E, "HCI_User_Passkey_Request_Reply", {{F::STATUS, "Status"}, {F::ADDR, "BD_ADDR in simple pairing process"}}},
    {0x042F, "HCI_User_Passkey_Request_Neg_Reply", {{F::STATUS, "Status"}, {F::ADDR, "BD_ADDR in simple pairing process"}}},
    {0x0430, "HCI_Remote_OOB_Data_Request_Reply", {{F::STATUS, "Status"}, {F::ADDR, "BD_ADDR in simple pairing process"}}},
    {0x0433, "HCI_Remote_OOB_Data_Request_Negative_Reply", {{F::STATUS, "Status"}, {F::ADDR, "BD_ADDR in simple pairing process"}}},
    {0x0434, "HCI_IO_Capability_Request_Negative_Reply", {{F::STATUS, "Status"}, {F::ADDR, "BD_ADDR in simple pairing process"}}},
    {0x043B, "HCI_Logical_Link_Cancel", {{F::STATUS, "Status"}, {F::NUM1, "AMP Physical Link Handle"}, {F::NUM1, "Tx Flow Spec ID"}}},
    {0x0801, "HCI_Hold_Mode", {}},
    {0x0803, "HCI_Sniff_Mode", {}},
    {0x0804, "HCI_Exit_Sniff_Mode", {}},
    {0x0805, "HCI_Park_Mode\\HCI_Park_State", {}},
    {0x0806, "HCI_Exit_Park_Mode\\HCI_Exit_Park_State", {}},
    {0x0807, "HCI_QoS_Setup", {}},
    {0x0809, "HCI_Role_Discovery", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}, {F::NUM1, "Role (0 = master, 1 = slave)"}}},
    {0x080B, "HCI_Switch_Role", {}},
    {0x080C, "HCI_Read_Link_Policy_Settings", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}, {F::POLICY, "Link Policy Settings"}}},
    {0x080D, "HCI_Write_Link_Policy_Settings", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}}},
    {0x080E, "HCI_Read_Default_Link_Policy_Settings", {{F::STATUS, "Status"}, {F::POLICY, "Default Link Policy Settings"}}},
    {0x080F, "HCI_Write_Default_Link_Policy_Settings", {{F::STATUS, "Status"}}},
    {0x0810, "HCI_Flow_Specification", {}},
    {0x0811, "HCI_Sniff_Subrating", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}}},
    {0x0C01, "HCI_Set_Event_Mask", {{F::STATUS, "Status"}}},
    {0x0C03, "HCI_Reset", {{F::STATUS, "Status"}}},
    {0x0C05, "HCI_Set_Event_Filter", {{F::STATUS, "Status"}}},
    {0x0C08, "HCI_Flush", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}}},
    {0x0C09, "HCI_Read_Pin_Type", {{F::STATUS, "Status"}, {F::NUM1, "Pin Type (0 = variable, 1 = fixed)"}}},
    {0x0C0A, "HCI_Write_Pin_Type", {{F::STATUS, "Status"}}},
    {0x0C0B, "HCI_Create_New_Unit_Key", {{F::STATUS, "Status"}}},
    {0x0C0D, "HCI_Read_Stored_Link_Key", {{F::STATUS, "Status"}, {F::NUM2, "Max Num of Link Keys"}, {F::NUM2, "Num Link Keys Read"}}},
    {0x0C11, "HCI_Write_Stored_Link_Key", {{F::STATUS, "Status"}, {F::NUM1, "Num of Keys Written"}}},
    {0x0C12, "HCI_Delete_Stored_Link_Key", {{F::STATUS, "Status"}, {F::NUM2, "Num of Keys Deleted"}}},
    {0x0C13, "HCI_Change_Local_Name\\HCI_Write_Local_Name", {{F::STATUS, "Status"}}},
    {0x0C14, "HCI_Read_Local_Name", {{F::STATUS, "Status"}, {F::NAME, "Local Name"}}},
    {0x0C15, "HCI_Read_Connection_Accept_Timeout", {{F::STATUS, "Status"}, {F::NUM2, "Timeout (625us units)"}}},
    {0x0C16, "HCI_Write_Connection_Accept_Timeout", {{F::STATUS, "Status"}}},
    {0x0C17, "HCI_Read_Page_Timeout", {{F::STATUS, "Status"}, {F::NUM2, "Timeout (625us units)"}}},
    {0x0C18, "HCI_Write_Page_Timeout", {{F::STATUS, "Status"}}},
    {0x0C19, "HCI_Read_Scan_Enable", {{F::STATUS, "Status"}, {F::NUM1, "Scan Enable"}}},
    {0x0C1A, "HCI_Write_Scan_Enable", {{F::STATUS, "Status"}}},
    {0x0C1B, "HCI_Read_PageScan_Activity", {{F::STATUS, "Status"}, {F::NUM2, "Page Scan Interval (625us units)"}, {F::NUM2, "Page Scan Window (625us units)"}}},
    {0x0C1C, "HCI_Write_PageScan_Activity", {{F::STATUS, "Status"}}},
    {0x0C1D, "HCI_Read_InquiryScan_Activity", {{F::STATUS, "Status"}, {F::NUM2, "Inquiry Scan Interval (625us units)"}, {F::NUM2, "Inquiry Scan Window (625us units)"}}},
    {0x0C1E, "HCI_Write_InquiryScan_Activity", {{F::STATUS, "Status"}}},
    {0x0C1F, "HCI_Read_Authentication_Enable", {{F::STATUS, "Status"}, {F::NUM1, "Enabled (1 = enabled)"}}},
    {0x0C20, "HCI_Write_Authentication_Enable", {{F::STATUS, "Status"}}},
    {0x0C21, "HCI_Read_Encryption_Mode", {{F::STATUS, "Status"}, {F::NUM1, "Enabled (1 = enabled)"}}},
    {0x0C22, "HCI_Write_Encryption_Mode", {{F::STATUS, "Status"}}},
    {0x0C23, "HCI_Read_Class_Of_Device", {{F::STATUS, "Status"}, {F::COD, "Device Class"}}},
    {0x0C24, "HCI_Write_Class_Of_Device", {{F::STATUS, "Status"}}},
    {0x0C25, "HCI_Read_Voice_Settings", {{F::STATUS, "Status"}, {F::NUM2, "Voice Settings"}}},
    {0x0C26, "HCI_Write_Voice_Settings", {{F::STATUS, "Status"}}},
    {0x0C27, "HCI_Read_Automatic_Flush_Timeout", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}, {F::NUM2, "Timeout (625us units)"}}},
    {0x0C28, "HCI_Write_Automatic_Flush_Timeout", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}}},
    {0x0C29, "HCI_Read_Num_Broadcast_Retransmissions", {{F::STATUS, "Status"}, {F::NUM1, "Number"}}},
    {0x0C2A, "HCI_Write_Num_Broadcast_Retransmissions", {{F::STATUS, "Status"}}},
    {0x0C2B, "HCI_Read_Hold_Mode_Activity", {{F::STATUS, "Status"}, {F::NUM1, "Activity"}}},
    {0x0C2C, "HCI_Write_Hold_Mode_Activity", {{F::STATUS, "Status"}}},
    {0x0C2D, "HCI_Read_Transmit_Power_Level", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}, {F::NUM1, "Power Level"}}},
    {0x0C2E, "HCI_Read_SCO_Flow_Control_Enable", {{F::STATUS, "Status"}, {F::NUM1, "Enabled (1 = enabled)"}}},
    {0x0C2F, "HCI_Write_SCO_Flow_Control_Enable", {{F::STATUS, "Status"}}},
    {0x0C31, "HCI_Set_Host_Controller_To_Host_Flow_Control", {{F::STATUS, "Status"}}},
    {0x0C33, "HCI_Host_Buffer_Size", {{F::STATUS, "Status"}}},
    {0x0C35, "HCI_Host_Num_Of_Completed_Packets", {}},
    {0x0C36, "HCI_Read_Link_Supervision_Timeout", {{F::STATUS, "Status"}, {F::NUM2, "Connection/Physical Link Handle"}, {F::NUM2, "Timeout (625us units)"}}},
    {0x0C37, "HCI_Write_Link_Supervision_Timeout", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}}},
    {0x0C38, "HCI_Read_Number_Of_Supported_IAC", {{F::STATUS, "Status"}, {F::NUM1, "Num Supported IAC"}}},
    {0x0C39, "HCI_Read_Current_IAC_LAP", {{F::STATUS, "Status"}, {F::COUNT1, "Num IAC"}, {F::GROUP, nullptr, 1}, {F::LAP, "LAP [%d]"}}},
    {0x0C3A, "HCI_Write_Current_IAC_LAP", {{F::STATUS, "Status"}}},
    {0x0C3B, "HCI_Read_Page_Scan_Period_Mode", {{F::STATUS, "Status"}, {F::NUM1, "Mode (P0, P1, P2)"}}},
    {0x0C3C, "HCI_Write_Page_Scan_Period_Mode", {{F::STATUS, "Status"}}},
    {0x0C3D, "HCI_Read_Page_Scan_Mode", {{F::STATUS, "Status"}, {F::NUM1, "Page Scan Mode"}}},
    {0x0C3E, "HCI_Write_Page_Scan_Mode", {{F::STATUS, "Status"}}},
    {0x0C3F, "HCI_Set_AFH_Host_Channel_Classification", {{F::STATUS, "Status"}}},
    {0x0C42, "HCI_Read_Inquiry_Scan_Type", {{F::STATUS, "Status"}, {F::NUM1, "Inquiry Scan Type"}}},
    {0x0C43, "HCI_Write_Inquiry_Scan_Type", {{F::STATUS, "Status"}}},
    {0x0C44, "HCI_Read_Inquiry_Mode", {{F::STATUS, "Status"}, {F::NUM1, "Inquiry Mode"}}},
    {0x0C45, "HCI_Write_Inquiry_Mode", {{F::STATUS, "Status"}}},
    {0x0C46, "HCI_Read_Page_Scan_Type", {{F::STATUS, "Status"}, {F::NUM1, "Page Scan Type"}}},
    {0x0C47, "HCI_Write_Page_Scan_Type", {{F::STATUS, "Status"}}},
    {0x0C48, "HCI_Read_AFH_Channel_Assessment_Mode", {{F::STATUS, "Status"}, {F::NUM1, "Channel Assessment Mode"}}},
    {0x0C49, "HCI_Write_AFH_Channel_Assessment_Mode", {{F::STATUS, "Status"}}},
    {0x0C51, "HCI_Read_Extended_Inquiry_Result", {{F::STATUS, "Status"}, {F::NUM1, "FEC Required"}, {F::EIR_REST, nullptr, 5}}},
    {0x0C52, "HCI_Write_Extended_Inquiry_Result", {{F::STATUS, "Status"}}},
    {0x0C53, "Refresh_Encryption_Key", {{F::STATUS, "Status"}}},
    {0x0C55, "HCI_Read_Simple_Pairing_Mode", {{F::STATUS, "Status"}, {F::NUM1, "Simple Pairing Mode"}}},
    {0x0C56, "HCI_Write_Simple_Pairing_Mode", {{F::STATUS, "Status"}}},
    {0x0C57, "HCI_Read_Local_OOB_Data", {{F::STATUS, "Status"}, {F::KEY16, "Hash C"}, {F::KEY16, "Randomizer R"}}},
    {0x0C58, "HCI_Read_Inquiry_Response_Tx_Power_Level", {{F::STATUS, "Status"}, {F::SNUM1, "Tx Power"}}},
    {0x0C59, "HCI_Write_Inquiry_Tx_Power_Level", {{F::STATUS, "Status"}}},
    {0x0C60, "HCI_Send_Keypress_Notification", {{F::STATUS, "Status"}, {F::ADDR, "BD_ADDR in simple pairing process"}}},
    {0x0C61, "HCI_Read_Logical_Link_Accept_Timeout", {{F::STATUS, "Status"}, {F::NUM2, "Timeout (625us units)"}}},
    {0x0C62, "HCI_Write_Logical_Link_Accept_Timeout", {{F::STATUS, "Status"}}},
    {0x0C63, "HCI_Set_Event_Mask_Page_2", {{F::STATUS, "Status"}}},
    {0x0C64, "HCI_Read_Location_Data", {{F::STATUS, "Status"}, {F::NUM1, "Location Domain Aware"}, {F::NUM2, "Location Domain CC"}, {F::NUM1, "Location Domain CC Suffix"}, {F::NUM1, "Location Options"}}},
    {0x0C66, "HCI_Read_Flow_Control_Mode", {{F::STATUS, "Status"}, {F::NUM1, "Flow Control Mode"}}},
    {0x0C67, "HCI_Write_Flow_Control_Mode", {{F::STATUS, "Status"}}},
    {0x0C69, "HCI_Read_BE_Flush_Tout", {{F::STATUS, "Status"}, {F::NUM4, "Best Effort Timeout"}}},
    {0x0C6A, "HCI_Write_BE_Flush_Tout", {{F::STATUS, "Status"}}},
    {0x1001, "HCI_Read_Local_Version_Info", {{F::STATUS, "Status"}, {F::NUM1, "HCI Version"}, {F::NUM2, "HCI Revision"}, {F::NUM1, "LMP Version"}, {F::COMPANY, "Manufacturer Name"}, {F::NUM2, "LMP Subversion"}}},
    {0x1002, "HCI_Read_Local_Supported_Commands", {{F::STATUS, "Status"}, {F::SUPP_CMDS, "Supported Commands"}}},
    {0x1003, "HCI_Read_Local_Supported_Features", {{F::STATUS, "Status"}, {F::LMP_FEATURES, "LMP Features"}}},
    {0x1004, "HCI_Read_Local_Extended_Features", {{F::STATUS, "Status"}, {F::PAGE1, "Page Number"}, {F::NUM1, "Maximum Page Number"}, {F::EXT_FEATURES, "Extended LMP Features"}}},
    {0x1005, "HCI_Read_Buffer_Size", {{F::STATUS, "Status"}, {F::NUM2, "HC ACL Data Packet Length"}, {F::NUM1, "HC Synchronous Data Packet Length"}, {F::NUM2, "HC Total Num ACL Data Packets"}, {F::NUM2, "HC Total Num Synchronous Data Packets"}}},
    {0x1007, "HCI_Read_Country_Code", {{F::STATUS, "Status"}, {F::NUM1, "Country Code"}}},
    {0x1009, "HCI_Read_BD_Addr", {{F::STATUS, "Status"}, {F::ADDR, "BD Addr"}}},
    {0x100A, "HCI_Read_Data_Block_Size", {{F::STATUS, "Status"}, {F::NUM2, "Max ACL Data Packet Length"}, {F::NUM2, "Data Block Length"}, {F::NUM2, "Total Num Data Blocks"}}},
    {0x1401, "HCI_Read_Failed_Contact_Counter", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}, {F::NUM2, "Failed Contact Counter"}}},
    {0x1402, "HCI_Reset_Failed_Contact_Counter", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}}},
    {0x1403, "HCI_Get_Link_Quality\\HCI_Read_Link_Quality", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}, {F::NUM1, "Link Quality"}}},
    {0x1405, "HCI_Read_RSSI", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}, {F::SNUM1, "RSSI"}}},
    {0x1406, "HCI_Read_AFH_Channel_Map", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}, {F::NUM1, "AFH Mode"}, {F::HEX10, "AFH Channel Map"}}},
    {0x1407, "HCI_Read_Clock", {{F::STATUS, "Status"}, {F::NUM2, "Connection Handle"}, {F::NUM4, "Clock"}, {F::NUM2, "Accuracy"}}},
    {0x1409, "HCI_Read_Local_AMP_Info", {{F::STATUS, "Status"}, {F::AMP_STATUS, "Controller Status"}, {F::NUM4, "Total Bandwidth"}, {F::NUM4, "Max Guaranteed Bandwidth"}, {F::NUM4, "Min Latency"}, {F::NUM4, "Max PDU Size"}, {F::AMP_TYPE, "AMP Type"}, {F::NUM2, "PAL Capabilities"}, {F::NUM2, "AMP_ASSOC_len"}, {F::NUM4, "Max Flush Timeout"}, {F::NUM4, "Best Effort Flush Timeout"}}},
    {0x140A, "HCI_Read_Local_AMP_Assoc", {{F::STATUS, "Status"}, {F::NUM1, "AMP Physical Link Handle"}, {F::NUM2, "AMP_ASSOC_Remaining_Length"}, {F::BYTES_REST, "AMP_ASSOC_Fragment", 7}}},
    {0x140B, "HCI_Write_Remote_AMP_Assoc", {{F::STATUS, "Status"}, {F::NUM1, "AMP Physical Link Handle"}}},
    {0x1801, "HCI_Read_Loopback_Mode", {{F::STATUS, "Status"}, {F::NUM1, "Mode"}}},
    {0x1802, "HCI_Write_Loopback_Mode", {{F::STATUS, "Status"}}},
    {0x1803, "HCI_Enable_Device_Under_Test_Mode", {{F::STATUS, "Status"}}},
    {0x1804, "HCI_Write_Simple_Pairing_Debug_Mode", {{F::STATUS, "Status"}}},
};

}  // namespace

namespace {

// Catches a row lost or added by accident, but not a row in the wrong place. Whoever adds a
// command must raise this number and also put the row at its sorted position, because find depends
// on the order.
static_assert(std::size(kCommands) == 161, "every named command");
// The code is the index, so a missing row would give every later event the name and layout of its
// neighbour. The assertion guards the number of rows only; unused codes need their "Reserved" rows
// to keep the rest in position.
static_assert(std::size(kEvents) == 0x4F, "event names 0x00 to 0x4E");

// The last code that RPC_DispHciEvt decodes through kEvents. It must stay below the table size,
// because the table is indexed with no other check. The row for 0x4E lies past this limit:
// hcidisp_evt_name returns its name, while the decoder sends that code to its unknown event
// branch.
constexpr UINT8 kLastEventCode = 0x4D;

// Binary search over the rows from begin up to but not including end, shared by the command and
// return tables. The rows must be in ascending order of code; in an unsorted table the search
// could miss a row that is there.
const Layout* find(const Layout* begin, const Layout* end, UINT16 code) {
  // lower_bound stops at the first row whose code is not less than the wanted one, which need not
  // be a match. Looking up 0x0410 in kCommands, for instance, lands on the row for 0x0411.
  const Layout* it =
      std::lower_bound(begin, end, code, [](const Layout& l, UINT16 c) { return l.code < c; });
  // The end test must come first, since a code above the last row yields end, which must not be
  // dereferenced. The equality test then turns a near hit, such as 0x0411 for 0x0410, into
  // nullptr.
  return (it != end && it->code == code) ? it : nullptr;
}

// Gives the layout of the parameters sent with a command and is also the source of command names.
// The result points into a constant table, so the caller neither frees it nor has to copy it;
// nullptr means that the opcode has no row.
const Layout* find_command(UINT16 opcode) {
  return find(std::begin(kCommands), std::end(kCommands), opcode);
}

// Gives the layout of what comes back in a Command Complete event. The same opcode has different
// fields here than in kCommands: HCI_Read_BD_Addr sends nothing but returns a status and an
// address. The two tables are separate, so a new command may need a row in both.
const Layout* find_return(UINT16 opcode) {
  return find(std::begin(kReturns), std::end(kReturns), opcode);
}

// Asks for the trace word anew for every logged line instead of keeping a copy.
UINT32 tw() { return hci_trace_word(); }

// A label of a repeated group with its group number in place of "%d".
const char* group_label(const char* label, int index, char* buf, size_t size) {
  // Needs a label that is not null. Only the first "%d" is replaced, and the label is never used
  // as a format string itself, so other text in it is copied as it stands.
  const char* mark = std::strstr(label, "%d");
  // A label without the mark is returned unchanged and buf is left untouched. HCI_Inquiry_Result
  // has such a field in its group, "Page Scan Mode(BT1.1) / Reserved(BT1.2)", which prints the
  // same text for every responder.
  if (!mark) return label;
  // Joins the text before the mark, the number and the text after the mark. For "Handle [%d]" and
  // index 2 the first part is 8 characters long, mark + 2 points at "]", and the result is "Handle
  // [2]". A result too long for buf is cut and still terminated.
  std::snprintf(buf, size, "%.*s%d%s", int(mark - label), label, index, mark + 2);
  // The result lives in the caller's buffer, so it must be used before that buffer goes out of
  // scope.
  return buf;
}

// Declared early because the calls form a circle: print_field calls this for CMD_COMPLETE, this
// calls run_layout, and run_layout calls print_field. No row of kReturns contains CMD_COMPLETE, so
// the circle is entered once per event.
void HCIDispCmdCompl(HciCtx& c, int L);

// Bytes one field takes, 0 for a field whose width varies.
size_t fixed_width(F kind) {
  // The widths must agree with what the printers in print_field read, since run_layout adds them
  // up to decide whether one more group fits. A number too large would drop a valid last group.
  switch (kind) {
    case F::NUM1:
    case F::SNUM1:
    case F::COUNT1:
    case F::PAGE1: return 1;
    case F::NUM2:
    case F::COUNT2: return 2;
    case F::NUM4: return 4;
    case F::COD:
    case F::LAP: return 3;
    case F::ADDR: return 6;
    case F::KEY16: return 16;
    // Also covers kinds that no group uses at present, STATUS and HEX8 among them. If such a kind
    // is put into a group, run_layout loses the width of the whole group and checks the position
    // only, so its width should be added above.
    default: return 0;
  }
}

// Prints one field at the current read position and leaves the position after it, which the next
// field and the final length check both build on. The label is passed apart from f because a field
// in a group gets a numbered copy. L is the full stated parameter length and matters only to
// CMD_COMPLETE, EIR_REST and BYTES_REST.
void print_field(HciCtx& c, const Field& f, const char* label, int L) {
  switch (f.kind) {
    case F::END:
    // Neither kind has bytes of its own. run_layout handles GROUP itself, so a GROUP nested inside
    // another group would end up here and print nothing.
    case F::GROUP: break;
    case F::NUM1: HCIDisp1(c, label); break;
    case F::SNUM1: HCIDispI1(c, label); break;
    case F::NUM2: HCIDisp2(c, label); break;
    case F::NUM4: HCIDisp4(c, label); break;
    case F::ADDR: HCIDispBdAddr(c, label); break;
    case F::COD: HCIDispDevClass(c, label); break;
    case F::LAP: HCIDispLap(c, label); break;
    case F::HEX8: HCIDispArray8(c, label); break;
    case F::HEX10: HCIDispArray10(c, label); break;
    // The last argument asks for masking, as it does for SECRET4 and KEY_BYTES. It must be kept on
    // these calls, because link keys, pairing hashes and passkeys go through them and would
    // otherwise appear in the log.
    case F::KEY16: HCIDispArray16(c, label, true); break;
    case F::SECRET4: HCIDispArrayRev(c, label, 4, true); break;
    // Uses the count left by the COUNT1 field before it. The field itself is 16 bytes on the wire
    // whatever the PIN length is, so the count affects what is shown and not where the next field
    // starts.
    case F::PIN: HCIDispPinCode(c, label, c.count); break;
    case F::NAME: HCIDispName(c, label); break;
    case F::ACL_TYPES: HCIDispPktType(c, label); break;
    case F::SYNC_TYPES: HCIDispEscoPktType(c, label); break;
    case F::POLICY: HCIDispLinkPolicySetting(c, label); break;
    case F::FILTER: HCIDispEvtFilter(c); break;
    // The second argument tells the two directions apart, 1 for transmit here and 0 for receive
    // below. In the tables the transmit specification comes first.
    case F::FLOWSPEC_TX: HCIDispExtFlowSpec(c, 1); break;
    case F::FLOWSPEC_RX: HCIDispExtFlowSpec(c, 0); break;
    case F::IOCAP: HCIDispIOCap(c, label); break;
    case F::MITM: HCIDispMitm(c, label); break;
    case F::KEYPRESS: HCIDispKeypress(c, label); break;
    case F::STATUS: HCIDispStatus(c); break;
    case F::MODE: HCIDispMode(c, label); break;
    case F::LMP_FEATURES: HCIDispLmpFeature(c, label); break;
    // c.page was set by the PAGE1 field earlier in the same row. In the reply to
    // HCI_Read_Local_Extended_Features the maximum page number lies between the two, so the page
    // has to be remembered across a field.
    case F::EXT_FEATURES: HCIDispExtLmpFeature(c, label, c.page); break;
    // The page is fixed because the only row that uses this kind,
    // Remote_Host_Supported_Features_Notification, has an address and the features but no page
    // number.
    case F::EXT_FEATURES_P1: HCIDispExtLmpFeature(c, label, 1); break;
    case F::COMPANY: HCIDispMfr(c, label); break;
    case F::AMP_STATUS: HCIDispAMPStatus(c); break;
    case F::AMP_TYPE: HCIDispAMPCtrlType(c); break;
    case F::LOSS_REASON: HCIDispEarlyLossReason(c, label); break;
    case F::KEY_TYPE: HCIDispLinkKeyType(c); break;
    case F::SUPP_CMDS: HCIDispLocalSuppCommands(c, label); break;
    case F::COUNT1:
      // Peeks at the byte without moving, because HCIDisp1 on the next line reads the same byte in
      // order to print it. Swapping the two would take the count from the byte after it. With no
      // byte left the count becomes 0, so a group that follows prints nothing instead of using an
      // old count.
      c.count = c.need(1) ? *c.r.cur() : 0;
      HCIDisp1(c, label);
      break;
    case F::COUNT2:
      // Builds the number from two bytes, low byte first: 0x2C 0x01 gives 0x012C, which is 300. As
      // with COUNT1, this happens before the printer moves past the bytes, and a missing byte
      // makes the count 0.
      c.count = c.need(2) ? UINT32(c.r.cur()[0] | (c.r.cur()[1] << 8)) : 0;
      HCIDisp2(c, label);
      break;
    case F::PAGE1:
      // Keeps the page for a later EXT_FEATURES field and falls back to page 0 when the byte is
      // missing. It must run before HCIDisp1 consumes the byte.
      c.page = c.need(1) ? *c.r.cur() : 0;
      HCIDisp1(c, label);
      break;
    // The count comes from a one-byte COUNT1 field, so it is at most 255. For
    // HCI_Create_Physical_Link with a key length of 32 the fields take 1 + 1 + 1 + 32 = 35 bytes.
    case F::KEY_BYTES: HCIDispArray1(c, label, int(c.count), true); break;
    // The count is what remains of the whole association and can exceed one command. With 300
    // bytes remaining, 248 are printed; with the 1 + 2 + 2 bytes before them that makes 253, which
    // is also the parameter length of such a command, so the length check holds.
    case F::BYTES_COUNT248: HCIDispArray1(c, label, int(std::min<UINT32>(c.count, 248))); break;
    case F::REASON: {
      if (!c.need(1)) break;
      // Taken before HCIDisp1 moves on, so that the value is still at hand for the name lookup.
      unsigned v = *c.r.cur();
      HCIDisp1(c, label);
      const char* name = hcidisp_status_name(v);
      // The 43 blanks are the width of the "%40s : " column used for the opcode lines here, 40 for
      // the label and 3 for " : ", which puts the name under the values. The lookup can return
      // null, so a substitute text is needed for "%s".
      ScrLog(tw(), "%43s%s", "", name ? name : "?? Unknown ??");
      break;
    }
    case F::CMD_CODE: {
      if (!c.need(2)) break;
      // Unlike the count fields, this read does move the position, so no printer may follow for
      // the same bytes. The bytes 0x03 0x0C give opcode 0x0C03, shown as HCI_Reset.
      UINT16 opcode = c.r.u16le();
      ScrLog(tw(), "%40s : 0x%04x  (%s)", label, unsigned(opcode), hci_cmd_display_name(opcode));
      break;
    }
    case F::CMD_COMPLETE: HCIDispCmdCompl(c, L); break;
    // In the reply to HCI_Read_Extended_Inquiry_Result arg is 5: one byte for the packet count,
    // two for the opcode, one for the status and one for the FEC flag. With L = 245 that leaves
    // 240 bytes of response data.
    case F::EIR_REST: HCIDispEIR(c, L - f.arg); break;
    // For HCI_Read_Local_AMP_Assoc arg is 7, made up of the 3 bytes ahead of the return
    // parameters, the status, the link handle and the two-byte remaining length. With L = 57 the
    // fragment is 50 bytes long. Adding a field before this one means raising arg by its width.
    case F::BYTES_REST: HCIDispArray1(c, label, L - f.arg); break;
  }
}

// Walks a row from left to right and hands each field to print_field, repeating the fields of a
// GROUP as often as the last count says. It reports nothing itself: the callers judge the result
// by the read position, c.truncated and c.groups_cut. c.end must be set beforehand, because the
// groups are measured against it.
void run_layout(HciCtx& c, const Layout& layout, int L) {
  const Field* f = layout.f;
  // There are three ways to stop: a full row of 12 fields, the first END slot, or a packet that
  // ran out of bytes. In the last case the remaining fields are left out, since there is no data
  // for them.
  for (size_t i = 0; i < kMaxFields && f[i].kind != F::END && !c.truncated; ++i) {
    if (f[i].kind != F::GROUP) {
      print_field(c, f[i], f[i].label, L);
      continue;
    }
    // The fields to repeat start right after the GROUP entry, and the count has already been read
    // by an earlier field of the row.
    size_t first = i + 1;
    // Limits the group to the slots that exist, so an arg that is too large cannot make the loops
    // below read past the end of f.
    size_t n = std::min<size_t>(f[i].arg, kMaxFields - first);
    // Groups are printed only while a whole group lies inside the stated
    // parameters; the packet's end stops them too (truncated).
    size_t width = 0;
    // Adds up the bytes of one repetition. A responder in HCI_Inquiry_Result takes 6 + 1 + 1 + 1 +
    // 3 + 2 = 14 bytes.
    for (size_t k = first; k < first + n; ++k) {
      const size_t w = fixed_width(f[k].kind);
      if (!w) {
        // Drops the partial sum, because a width that covers only some of the fields would let
        // through a group that does not fit. 0 doubles as the sign for "unknown" in group_fits.
        width = 0;  // the position alone is checked
        break;
      }
      width += w;
    }
    // Evaluated again before each group, as the position moves. The test pos < c.end comes first
    // because the numbers are unsigned: with pos beyond c.end the subtraction would wrap to a huge
    // value and every group would seem to fit.
    auto group_fits = [&] {
      const size_t pos = c.r.pos();
      return pos < c.end && (width == 0 || width <= c.end - pos);
    };
    // Counts from 1, so the labels read [1], [2] and so on. Example for
    // HCI_Host_Num_Of_Completed_Packets with L = 9: c.end is 12 and the position after the count
    // is 4. Two groups of 4 bytes take it to 12, and a count of 3 would stop there.
    for (UINT32 g = 1; g <= c.count && !c.truncated; ++g) {
      if (!group_fits()) {
        // Records that the count promised more groups than the stated length holds. The position
        // alone may not show this: in a command with L = 9 and a count of 3 handles, reading ends
        // exactly at 12 = 3 + 9, so without the flag the packet would pass as correct.
        c.groups_cut = true;
        break;
      }
      for (size_t k = first; k < first + n; ++k) {
        // A fresh buffer for each field, which only has to last for the one print_field call that
        // uses the label.
        char label[64];
        print_field(c, f[k], group_label(f[k].label, int(g), label, sizeof label), L);
      }
    }
    // Steps over the repeated fields, while the loop's own ++i passes the GROUP entry. Without it
    // they would be printed once more as plain fields, with a raw "%d" in the label. It also
    // applies when the count is 0 and the group never ran.
    i += n;
  }
}

// Prints the fixed head of a Command Complete event, then picks the layout of the rest by the
// opcode found there. L counts all the event parameters, including the 3 bytes of that head.
// Whether the length is checked is decided by the event's row in kEvents, not by flags in
// kReturns.
void HCIDispCmdCompl(HciCtx& c, int L) {
  HCIDisp1(c, "Num HCI Cmd Packets");
  // Leaves before the two-byte read when the opcode is not there in full; with no opcode there is
  // no way to choose a layout for the rest.
  if (!c.need(2)) return;
  UINT16 opcode = c.r.u16le();
  ScrLog(tw(), "%40s : 0x%04x  (%s)", "Cmd Code", unsigned(opcode), hci_cmd_display_name(opcode));
  if (hci_is_vendor_opcode(opcode)) {
    // The 3 bytes taken off are the packet count and the opcode. With L = 10, 7 bytes of return
    // parameters are dumped.
    HCIDispArray1(c, "Return Parameters", L - 3);
  } else if (const Layout* row = find_return(opcode)) {
    // Passes the full L and not L - 3, because the arg values of EIR_REST and BYTES_REST in
    // kReturns already include the 3 bytes of the head.
    run_layout(c, *row, L);
  } else {
    // Reads no further, so any return parameters stay unread. The position then falls short of the
    // stated length, and RPC_DispHciEvt adds its length error to this message.
    ScrLog(tw(), "Error - Unknown HCI command: %u [0x%02x]", unsigned(opcode), unsigned(opcode));
  }
}

// The header line for decoded and vendor events. The free text event and unknown codes do not come
// through here. The values are unsigned and are cast to int to match "%d" in the format.
void HCIDispEvtCode(const char* name, unsigned code, unsigned L, unsigned ctrl) {
  ScrLog(tw(), "RCVD Event from HCI. Name: %s  (Hex Code: 0x%02x  Param Len: %d) Ctrl(%d)", name,
         code, int(L), int(ctrl));
  // An event without parameters gets no "Parameters" heading, since no lines would follow it.
  if (L) ScrLog(tw(), "Parameters");
}

}  // namespace

// Has no descriptions to offer and returns null for every opcode, which hci_cmd_display_name turns
// into a general text.
const char* HCIGetVendorSpecDesc(UINT16) { return nullptr; }

// Returns null for vendor opcodes, as HCIGetVendorSpecDesc does, but a substitute text for any
// other opcode without a row. Code that prints the name with "%s" should call hci_cmd_display_name
// instead.
const char* HCIGetCmdDescr(UINT16 opcode) {
  if (hci_is_vendor_opcode(opcode)) return HCIGetVendorSpecDesc(opcode);
  const Layout* row = find_command(opcode);
  // Rows marked kNoLayout have a name as well, so commands whose parameters are not decoded still
  // appear by name.
  return row ? row->name : "?? Unknown ??";
}

const char* hci_cmd_display_name(UINT16 opcode) {
  const char* name = HCIGetCmdDescr(opcode);
  return name ? name : "Vendor Specific Command";
}

const char* hcidisp_evt_name(unsigned code) {
  // The index is checked against the real table size, so 0x4E still has a name and codes from 0x4F
  // up give null. That includes 0xFF and 0xEF, which RPC_DispHciEvt treats separately. Callers
  // must be ready for null.
  return code < std::size(kEvents) ? kEvents[code].name : nullptr;
}

// Logs one command as a block: header line, parameters, an error line if the length does not add
// up, and a closing "--". The buffer is only read. The opcode and the stated length come from the
// first 3 bytes, and the layout found for the opcode does the rest.
void RPC_DispHciCmd(const BT_HDR* p_buf) {
  // Tested before the lock is taken, so a call with HCI tracing switched off costs no more than
  // this test.
  if (!(ScrProtocolTraceFlag & SCR_PROTO_TRACE_HCI) || !p_buf) return;
  // Held until the function returns by any path, so all the lines of the block are written under
  // one lock. Nothing called from here may need the lock to be free.
  BtDispLogLock lock;
  // The 3 is the size of a command header, a two-byte opcode and a length byte. On false nothing
  // is decoded, so the header reads below are not reached.
  if (!hci_open_block(HCI_TRACE_CMD, p_buf, 3, "command")) return;
  // Two limits apply from here on: the reader is bound to the bytes that the buffer holds, while
  // c.end marks where the stated length says that the parameters stop. They differ when a packet
  // is cut short or carries extra bytes.
  HciCtx c(bt_hdr_data(p_buf), p_buf->len);
  UINT16 opcode = c.r.u16le();
  int L = c.r.u8();
  // An offset from the start of the packet, header included, so that it can be compared with
  // c.r.pos(). For L = 9 it is 12. It must be set before run_layout, whose groups are measured
  // against it.
  c.end = size_t(3 + L);
  ScrLog(tw(), "SENT Command to HCI. Name: %s  (Hex Code: 0x%04x  Param Len: %d) Ctrl(%d)",
         hci_cmd_display_name(opcode), unsigned(opcode), L, int(p_buf->event & 0xFF));
  if (L) ScrLog(tw(), "Parameters");

  // Stays true for a full layout and for vendor commands; the branches below clear it where a
  // match between position and length cannot be expected.
  bool check = true;
  const Layout* row = find_command(opcode);
  // A kNoLayout row has an empty field list, and running it would make any parameters look like a
  // length error. Such commands go on to the last branch instead.
  if (row && !(row->flags & kNoLayout)) {
    run_layout(c, *row, L);
    // HCI_Write_Extended_Inquiry_Result needs this: only its FEC byte is printed, so with L = 241
    // the position ends at 4 and not at 244.
    check = !(row->flags & kNoCheck);
  } else if (hci_is_vendor_opcode(opcode)) {
    HCIDispArray1(c, "Vendor Specific Params", L);
  } else {
    ScrLog(tw(), "Error - Unknown HCI command: %u [0x%02x] Length: %d", unsigned(opcode),
           unsigned(opcode), L);
    // Nothing after the header was read in this branch, so comparing the position would add a
    // second, misleading error about the length.
    check = false;
  }
  // Three separate signs of a bad length: the packet ended too soon, a count asked for more groups
  // than fit, or the layout did not end exactly at the stated length. HCI_Reset with L = 1 shows
  // the last case, where the position is 3 and 4 is expected. The first two are reported even if
  // check is false.
  if (c.truncated || c.groups_cut || (check && c.r.pos() != size_t(3 + L)))
    ScrLog(tw(), "ERROR - parameter length wrong for the command opcode");
  ScrLog(tw(), "--");
}

// The counterpart of RPC_DispHciCmd for received events. Codes up to kLastEventCode are decoded by
// table, 0xFF is dumped as vendor data, 0xEF is printed as text, and the rest are reported as
// unknown. The last two return early and so skip the length check.
void RPC_DispHciEvt(const BT_HDR* p_buf) {
  if (!(ScrProtocolTraceFlag & SCR_PROTO_TRACE_HCI) || !p_buf) return;
  BtDispLogLock lock;
  // An event header is 2 bytes, one for the code and one for the length, which is why 2 stands
  // here and in the sums below where the command path has 3.
  if (!hci_open_block(HCI_TRACE_EVT, p_buf, 2, "event")) return;
  HciCtx c(bt_hdr_data(p_buf), p_buf->len);
  unsigned code = c.r.u8();
  int L = c.r.u8();
  // For HCI_Number_Of_Completed_Packets with one handle L is 5, so the end is 7. The position
  // after the count is 3, which leaves exactly the 4 bytes of one group.
  c.end = size_t(2 + L);
  unsigned ctrl = p_buf->event & 0xFF;
  bool check = true;
  if (code <= kLastEventCode) {
    // Indexed directly, which relies on the test above and on kEvents having a row for every code
    // in order.
    const Layout& row = kEvents[code];
    HCIDispEvtCode(row.name, code, unsigned(L), ctrl);
    run_layout(c, row, L);
    // HCI_Extended_Inquiry_Result shows why this is needed: its layout covers the first 15
    // parameter bytes and leaves the response data unread. With L = 255 the position is 17, far
    // from 257. HCI_Loopback_Command has no fields at all.
    check = !(row.flags & kNoCheck);
  } else if (code == 0xFF) {
    HCIDispEvtCode("HCI_Vendor_Specific", code, unsigned(L), ctrl);
    HCIDispArray1(c, "Parameters", L);
    // The position is not compared for vendor events, but a packet shorter than its stated length
    // can still be reported through c.truncated.
    check = false;
  } else if (code == 0xEF) {
    // Text from the controller: one line, no header and no closing line.
    char text[256];
    // Stays 0 when there is no text to copy, so an empty line is logged in that case.
    size_t n = 0;
    // The first parameter byte is stepped over and not printed, so text needs a length of at least
    // 2. This test also keeps L - 1 from becoming negative before its conversion to size_t.
    if (L > 1 && c.r.skip(1)) {
      // Takes the smaller of the stated length and the bytes really present. L comes from one
      // byte, so at most 254 characters are copied, which leaves room in the 256-byte buffer for
      // the terminator.
      size_t max = std::min(size_t(L - 1), c.r.remaining());
      const UINT8* s = c.r.cur();
      // The length is tested before the byte is read, so the loop does not look past the last
      // byte. A zero byte ends the text early, and whatever follows it is dropped.
      while (n < max && s[n]) {
        text[n] = char(s[n]);
        ++n;
      }
    }
    text[n] = 0;
    // The text is an argument and not the format, so a percent sign sent by the controller is
    // printed as it is and not interpreted.
    ScrLog(tw(), "%s", text);
    return;
  } else {
    // Reached for 0x4E and for the codes above it, apart from 0xEF and 0xFF. The parameters are
    // not dumped; only their length is logged.
    ScrLog(tw(), "Error - Unknown HCI event: %u [0x%02x] Length: %d", code, code, L);
    // The return below skips the common ending, so the closing line has to be written here.
    ScrLog(tw(), "--");
    return;
  }
  // The same three tests as for commands, with a 2-byte header. For a Command Complete event the
  // position covers the return parameters too, so a wrong row in kReturns shows up here as a
  // length error for the event.
  if (c.truncated || c.groups_cut || (check && c.r.pos() != size_t(2 + L)))
    ScrLog(tw(), "ERROR - parameter length wrong for the event code");
  ScrLog(tw(), "--");
}

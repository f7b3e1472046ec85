// Name tables of the HCI field printers.
#include <array>

#include "trace/hci_printers.h"

namespace {

// The array index is the status code, so the order is fixed. Codes 0x2B, 0x31 and 0x33 hold filler
// texts; dropping one would move each later name down by one, and 0x32 would then print the text
// of 0x33.
const char* const kStatus[] = {
    "Success",  // 0x00
    "Unknown HCI Command",  // 0x01
    "Unknown Connection Identifier",  // 0x02
    "Hardware Failure",  // 0x03
    "Page Timeout",  // 0x04
    "Authentication Failure",  // 0x05
    "PIN or Key Missing",  // 0x06
    "Memory Capacity Exceeded",  // 0x07
    "Connection Timeout",  // 0x08
    "Connection Limit Exceeded",  // 0x09
    "Synchronous Connection Limit to a Device Exceeded",  // 0x0A
    "ACL Connection Already Exists",  // 0x0B
    "Command Disallowed",  // 0x0C
    "Connection Rejected due to Limited Resources",  // 0x0D
    "Connection Rejected due to Security Reasons",  // 0x0E
    "Connection Rejected due to Unacceptable BD_ADDR",  // 0x0F
    "Connection Accept Timeout Exceeded",  // 0x10
    "Unsupported Feature or Parameter Value",  // 0x11
    "Invalid HCI Command Parameters",  // 0x12
    "Remote User Terminated Connection",  // 0x13
    "Remote Device Terminated Connection: Low Resources",  // 0x14
    "Remote Device Terminated Connection: Power Off",  // 0x15
    "Connection Terminated by Local Host",  // 0x16
    "Repeated Attempts",  // 0x17
    "Pairing Not Allowed",  // 0x18
    "Unknown LMP PDU",  // 0x19
    "Unsupported Remote Feature/Unsupported LMP Feature",  // 0x1A
    "SCO Offset Rejected",  // 0x1B
    "SCO Interval Rejected",  // 0x1C
    "SCO Air Mode Rejected",  // 0x1D
    "Invalid LMP Parameters",  // 0x1E
    "Unspecified Error",  // 0x1F
    "Unsupported LMP Parameter Value",  // 0x20
    "Role Change Not Allowed",  // 0x21
    "LMP Response Timeout",  // 0x22
    "LMP Error Transaction Collision",  // 0x23
    "LMP PDU Not Allowed",  // 0x24
    "Encryption Mode Not Acceptable",  // 0x25
    "Link Key Cannot Be Changed",  // 0x26
    "Requested QoS Not Supported",  // 0x27
    "Instant Passed",  // 0x28
    "Pairing with Unit Key Not Supported",  // 0x29
    "Different Transaction Collision",  // 0x2A
    "Undefined Error (0x2B)",  // 0x2B
    "QoS Unacceptable Parameter",  // 0x2C
    "QoS Rejected",  // 0x2D
    "Channel Classification Not Supported",  // 0x2E
    "Insufficient Security",  // 0x2F
    "Parameter out of Mandatory Range",  // 0x30
    "Undefined Error (0x31)",  // 0x31
    "Role Switch Pending",  // 0x32
    "Undefined Error (0x33)",  // 0x33
    "Reserved Slot Violation",  // 0x34
    "Role Switch Failed",  // 0x35
    "Inq Rsp Data Too Large",  // 0x36
    "Simple Pairing Not Supported By Host",  // 0x37
    "Host Busy - Pairing",  // 0x38
    "Connection Rejected - No Suitable Channel Found",  // 0x39
};

// Company identifiers 0 to 87 of the Bluetooth SIG list, short forms.
const char* const kMfr[] = {
    "ERICSSON",     "NOKIA",        "INTEL",        "IBM",          "TOSHIBA",
    "3COM",         "MICROSOFT",    "LUCENT",       "MOTOROLA",     "INFINEON",
    "CSR",          "SILICON WAVE", "DIGIANSWER",   "TI",           "PARTHUS",
    "BROADCOM",     "MITEL",        "WIDCOMM",      "ZEEVO",        "ATMEL",
    "MITSUBISHI",   "RTX",          "KC TECHNOLOGY", "NEWLOGIC",    "TRANSILICA",
    "ROHDE & SCHWARZ", "TTPCOM",    "SIGNIA",       "CONEXANT",     "QUALCOMM",
    "INVENTEL",     "AVM BERLIN",   "BANDSPEED",    "MANSELLA",     "NEC",
    "WAVEPLUS",     "ALCATEL",      "PHILIPS",      "C TECHNOLOGIES", "OPEN INTERFACE",
    "RF MICRO",     "HITACHI",      "SYMBOL TECH",  "TENOVIS",      "MACRONIX",
    "GCT SEMI",     "NORWOOD",      "MEWTEL",       "ST MICRO",     "SYNOPSYS",
    "RED-M",        "COMMIL",       "CATC",         "ECLIPSE",      "RENESAS",
    "MOBILIAN",     "TERAX",        "ISSC",         "MATSUSHITA",   "GENNUM",
    "RESEARCH IN MOTION", "IPEXTREME", "SYSTEMS AND CHIPS", "BLUETOOTH SIG", "SEIKO EPSON",
    "ISS TAIWAN",   "CONWISE",      "PARROT",       "SOCKET COMM",  "ATHEROS",
    "MEDIATEK",     "BLUEGIGA",     "MARVELL",      "3DSP",         "ACCEL SEMI",
    "CONTINENTAL",  "APPLE",        "STACCATO",     "AVAGO",        "APT",
    "SIRF",         "TZERO",        "J&M",          "FREE2MOVE",    "3DIJOY",
    "PLANTRONICS",  "SONY ERICSSON", "HARMAN",
};
// Guards the index-to-identifier match. A forgotten comma would silently join two neighbouring
// literals and shift the names after it; the count then falls to 87 and the build stops. Two
// swapped entries keep the count and are not caught.
static_assert(std::size(kMfr) == 88);
// The last code is 0x39, so the table has 0x3A entries. A new code goes at the end, together with
// a new count here.
static_assert(std::size(kStatus) == 0x3A);

// Places a name at one bit of a byte mask. Bit 0 is the least significant, as the printers test it
// with 1u << bit. Rows may come in any order, since bit_table puts each at its own coordinates.
struct BitName {
  UINT8 byte;
  UINT8 bit;
  const char* name;
};

// Names for the features mask, with byte below 8. Bits 4 to 6 of byte 2 have no rows because they
// form one three-bit number, the flow control lag, which feature_lines prints by itself. Other
// bits without a row yield no name, and a set one shows up just in the hex row.
const BitName kLmpFeatures[] = {
    {0, 0, "3 slot packets"},
    {0, 1, "5 slot packets"},
    {0, 2, "Encryption"},
    {0, 3, "Slot offset"},
    {0, 4, "Timing accuracy"},
    {0, 5, "Role switch"},
    {0, 6, "Hold mode"},
    {0, 7, "Sniff mode"},
    {1, 0, "Park State"},
    {1, 1, "Power control requests"},
    {1, 2, "Channel quality driven data rate (CQDDR)"},
    {1, 3, "SCO link"},
    {1, 4, "HV2 packets"},
    {1, 5, "HV3 packets"},
    {1, 6, "u-law log synchronous data"},
    {1, 7, "A-law log synchronous data"},
    {2, 0, "CVSD synchronous data"},
    {2, 1, "Paging parameter negotiation"},
    {2, 2, "Power control"},
    {2, 3, "Transparent synchronous data"},
    {2, 7, "Broadcast encryption"},
    {3, 1, "Enhanced Data Rate ACL 2 Mbps"},
    {3, 2, "Enhanced Data Rate ACL 3 Mbps"},
    {3, 3, "Enhanced inquiry scan"},
    {3, 4, "Interlaced inquiry scan"},
    {3, 5, "Interlaced page scan"},
    {3, 6, "RSSI with inquiry results"},
    {3, 7, "Extended SCO link (EV3 packets)"},
    {4, 0, "EV4 packets"},
    {4, 1, "EV5 packets"},
    {4, 3, "AFH capable slave"},
    {4, 4, "AFH classification slave"},
    {4, 7, "3-Slot Enhanced Data Rate ACL"},
    {5, 0, "5-Slot Enhanced Data Rate ACL"},
    {5, 1, "Sniff Subrating"},
    {5, 2, "Pause Encryption"},
    {5, 3, "AFH capable master"},
    {5, 4, "AFH classification master"},
    {5, 5, "Enhanced Data Rate eSCO 2 Mbps"},
    {5, 6, "Enhanced Data Rate eSCO 3 Mbps"},
    {5, 7, "3-Slot Enhanced Data Rate eSCO"},
    {6, 0, "Extended Inquiry Response"},
    {6, 3, "Secure Simple Pairing"},
    {6, 4, "Encapsulated PDU"},
    {6, 5, "Erroneous Data Reporting"},
    {7, 0, "Link Supervision Timeout Changed Event"},
    {7, 1, "Inquiry Response TX Power Level"},
    {7, 7, "Extended features"},
};

// Names for the 64-byte mask of supported commands. The rows end at byte 20 and leave gaps before
// that, such as byte 4 bit 0; a set bit in a gap gets no line of its own but is still visible in
// the hex rows. To name another bit, add a row; nothing else depends on the number of rows.
const BitName kSupportedCommands[] = {
    {0, 0, "Inquiry"},
    {0, 1, "Inquiry Cancel"},
    {0, 2, "Periodic Inquiry Mode"},
    {0, 3, "Exit Periodic Inquiry Mode"},
    {0, 4, "Create Connection"},
    {0, 5, "Disconnect"},
    {0, 6, "Add SCO Connection"},
    {0, 7, "Cancel Create Connection"},
    {1, 0, "Accept Connection Request"},
    {1, 1, "Reject Connection Request"},
    {1, 2, "Link Key Request Reply"},
    {1, 3, "Link Key Request Negative Reply"},
    {1, 4, "PIN Code Request Reply"},
    {1, 5, "PIN Code Request Negative Reply"},
    {1, 6, "Change Connection Packet Type"},
    {1, 7, "Authentication Request"},
    {2, 0, "Set Connection Encryption"},
    {2, 1, "Change Connection Link Key"},
    {2, 2, "Master Link Key"},
    {2, 3, "Remote Name Request"},
    {2, 4, "Cancel Remote Name Request"},
    {2, 5, "Read Remote Supported Features"},
    {2, 6, "Read Remote Extended Features"},
    {2, 7, "Read Remote Version Information"},
    {3, 0, "Read Clock Offset"},
    {3, 1, "Read LMP Handle"},
    {4, 1, "Hold Mode"},
    {4, 2, "Sniff Mode"},
    {4, 3, "Exit Sniff Mode"},
    {4, 4, "Park State"},
    {4, 5, "Exit Park State"},
    {4, 6, "QoS Setup"},
    {4, 7, "Role Discovery"},
    {5, 0, "Switch Role"},
    {5, 1, "Read Link Policy Settings"},
    {5, 2, "Write Link Policy Settings"},
    {5, 3, "Read Default Link Policy Settings"},
    {5, 4, "Write Default Link Policy Settings"},
    {5, 5, "Flow Specification"},
    {5, 6, "Set Event Mask"},
    {5, 7, "Reset"},
    {6, 0, "Set Event Filter"},
    {6, 1, "Flush"},
    {6, 2, "Read PIN Type"},
    {6, 3, "Write PIN Type"},
    {6, 4, "Create New Unit Key"},
    {6, 5, "Read Stored Link Key"},
    {6, 6, "Write Stored Link Key"},
    {6, 7, "Delete Stored Link Key"},
    {7, 0, "Write Local Name"},
    {7, 1, "Read Local Name"},
    {7, 2, "Read Connection Accept Timeout"},
    {7, 3, "Write Connection Accept Timeout"},
    {7, 4, "Read Page Timeout"},
    {7, 5, "Write Page Timeout"},
    {7, 6, "Read Scan Enable"},
    {7, 7, "Write Scan Enable"},
    {8, 0, "Read Page Scan Activity"},
    {8, 1, "Write Page Scan Activity"},
    {8, 2, "Read Inquiry Scan Activity"},
    {8, 3, "Write Inquiry Scan Activity"},
    {8, 4, "Read Authentication Enable"},
    {8, 5, "Write Authentication Enable"},
    {8, 6, "Read Encryption Mode"},
    {8, 7, "Write Encryption Mode"},
    {9, 0, "Read Class of Device"},
    {9, 1, "Write Class of Device"},
    {9, 2, "Read Voice Setting"},
    {9, 3, "Write Voice Setting"},
    {9, 4, "Read Automatic Flush Timeout"},
    {9, 5, "Write Automatic Flush Timeout"},
    {9, 6, "Read Num Broadcast Retransmissions"},
    {9, 7, "Write Num Broadcast Retransmissions"},
    {10, 0, "Read Hold Mode Activity"},
    {10, 1, "Write Hold Mode Activity"},
    {10, 2, "Read Transmit Power Level"},
    {10, 3, "Read Synchronous Flow Control Enable"},
    {10, 4, "Write Synchronous Flow Control Enable"},
    {10, 5, "Set Host Controller To Host Flow Control"},
    {10, 6, "Host Buffer Size"},
    {10, 7, "Host Number Of Completed Packets"},
    {11, 0, "Read Link Supervision Timeout"},
    {11, 1, "Write Link Supervision Timeout"},
    {11, 2, "Read Number of Supported IAC"},
    {11, 3, "Read Current IAC LAP"},
    {11, 4, "Write Current IAC LAP"},
    {11, 5, "Read Page Scan Period Mode"},
    {11, 6, "Write Page Scan Period Mode"},
    {11, 7, "Read Page Scan Mode"},
    {12, 0, "Write Page Scan Mode"},
    {12, 1, "Set AFH Channel Classification"},
    {12, 4, "Read Inquiry Scan Type"},
    {12, 5, "Write Inquiry Scan Type"},
    {12, 6, "Read Inquiry Mode"},
    {12, 7, "Write Inquiry Mode"},
    {13, 0, "Read Page Scan Type"},
    {13, 1, "Write Page Scan Type"},
    {13, 2, "Read AFH Channel Assessment Mode"},
    {13, 3, "Write AFH Channel Assessment Mode"},
    {14, 3, "Read Local Version Information"},
    {14, 4, "Read Local Supported Commands"},
    {14, 5, "Read Local Supported Features"},
    {14, 6, "Read Local Extended Features"},
    {14, 7, "Read Buffer Size"},
    {15, 0, "Read Country Code"},
    {15, 1, "Read BD Addr"},
    {15, 2, "Read Failed Contact Counter"},
    {15, 3, "Reset Failed Contact Counter"},
    {15, 4, "Get Link Quality"},
    {15, 5, "Read RSSI"},
    {15, 6, "Read AFH Channel Map"},
    {15, 7, "Read BD Clock"},
    {16, 0, "Read Loopback Mode"},
    {16, 1, "Write Loopback Mode"},
    {16, 2, "Enable Device Under Test Mode"},
    {16, 3, "Setup Synchronous Connection"},
    {16, 4, "Accept Synchronous Connection"},
    {16, 5, "Reject Synchronous Connection"},
    {17, 0, "Read Extended Inquiry Response"},
    {17, 1, "Write Extended Inquiry Response"},
    {17, 2, "Refresh Encryption Key"},
    {17, 4, "Sniff Subrating"},
    {17, 5, "Read Simple Pairing Mode"},
    {17, 6, "Write Simple Pairing Mode"},
    {17, 7, "Read Local OOB Data"},
    {18, 0, "Read Inquiry Response Transmit Power"},
    {18, 1, "Write Inquiry Transmit Power Level"},
    {18, 2, "Read Default Erroneous Data Reporting"},
    {18, 3, "Write Default Erroneous Data Reporting"},
    {18, 7, "IO Capability Response Event"},
    {19, 0, "User Confirmation Request Reply"},
    {19, 1, "User Confirmation Request Negative Reply"},
    {19, 2, "User Passkey Request Reply"},
    {19, 3, "User Passkey Request Negative Reply"},
    {19, 4, "Remote OOB Data Request Reply"},
    {19, 5, "Write Simple Pairing Debug Mode"},
    {19, 6, "Enhanced Flush"},
    {19, 7, "Remote OOB Data Request Negative Reply"},
    {20, 2, "Send Keypress Notification"},
    {20, 3, "IO Capability Request Negative Reply"},
};

// Pairs a 16-bit UUID with its name. The value is stored in the row, unlike the status table,
// because the ranges in use lie far apart.
struct UuidName {
  UINT16 uuid;
  const char* name;
};

// Searched from the top, so the order matters only for duplicates, where the first row wins. The
// 32-bit UUID lines of HCIDispEIR use these names too when the value fits in 16 bits.
const UuidName kUuidNames[] = {
    {0x1000, "SERVICE_DISCOVERY_SERVER"},
    {0x1001, "BROWSE_GROUP_DESCRIPTOR"},
    {0x1002, "PUBLIC_BROWSE_GROUP"},
    {0x1101, "SERIAL_PORT"},
    {0x1102, "LAN_ACCESS_USING_PPP"},
    {0x1103, "DIALUP_NETWORKING"},
    {0x1104, "IRMC_SYNC"},
    {0x1105, "OBEX_OBJECT_PUSH"},
    {0x1106, "OBEX_FILE_TRANSFER"},
    {0x1107, "IRMC_SYNC_COMMAND"},
    {0x1108, "HEADSET"},
    {0x1109, "CORDLESS_TELEPHON"},
    {0x110A, "AUDIO_SOURCE"},
    {0x110B, "AUDIO_SINK"},
    {0x110C, "AV_REM_CTRL_TARGET"},
    {0x110D, "ADV_AUDIO_DISTRIBUTION"},
    {0x110E, "AV_REMOTE_CONTROL"},
    {0x110F, "VIDEO_CONFERENCING"},
    {0x1110, "INTERCOM"},
    {0x1111, "FAX"},
    {0x1112, "HEADSET_AUDIO_GATEWAY"},
    {0x1113, "WAP"},
    {0x1114, "WAP_CLIENT"},
    {0x1115, "PANU"},
    {0x1116, "NAP"},
    {0x1117, "GN"},
    {0x1118, "DIRECT_PRINTING"},
    {0x1119, "REFERENCE_PRINTING"},
    {0x111A, "IMAGING"},
    {0x111B, "IMAGING_RESPONDER"},
    {0x111C, "IMAGING_AUTO_ARCHIVE"},
    {0x111D, "IMAGING_REF_OBJECTS"},
    {0x111E, "HF_HANDSFREE"},
    {0x111F, "AG_HANDSFREE"},
    {0x1120, "DIR_PRT_REF_OBJ_SERVICE"},
    {0x1121, "REFLECTED_UI"},
    {0x1122, "BASIC_PRINTING"},
    {0x1123, "PRINTING_STATUS"},
    {0x1124, "HUMAN_INTERFACE"},
    {0x1125, "CABLE_REPLACEMENT"},
    {0x1126, "HCRP_PRINT"},
    {0x1127, "HCRP_SCAN"},
    {0x1128, "COMMON_ISDN_ACCESS"},
    {0x1129, "VIDEO_CONFERENCING_GW"},
    {0x112A, "UDI_MT"},
    {0x112B, "UDI_TA"},
    {0x112C, "VCP"},
    {0x112D, "SAP"},
    {0x112E, "PBAP_PCE"},
    {0x112F, "PBAP_PSE"},
    {0x1130, "TE_PHONE_ACCESS"},
    {0x1131, "HEADSET_HS"},
    {0x1132, "MESSAGE_ACCESS"},
    {0x1133, "MESSAGE_NOTIFICATION"},
    {0x1200, "PNP_INFORMATION"},
    {0x1201, "GENERIC_NETWORKING"},
    {0x1202, "GENERIC_FILETRANSFER"},
    {0x1203, "GENERIC_AUDIO"},
    {0x1204, "GENERIC_TELEPHONY"},
    {0x1205, "UPNP_SERVICE"},
    {0x1206, "UPNP_IP_SERVICE"},
    {0x1300, "ESDP_UPNP_IP_PA"},
    {0x1301, "ESDP_UPNP_IP_LAP"},
    {0x1302, "ESDP_UPNP_IP_L2CAP"},
    {0x1303, "VIDEO_SOURCE"},
    {0x1304, "VIDEO_SINK"},
    {0x1305, "VIDEO_DISTRIBUTION"},
    {0x1401, "HDP_SOURCE"},
    {0x1402, "HDP_SINK"},
};
// Catches a row lost by accident. It checks the count alone, not the values or duplicates, and has
// to change whenever a row is added.
static_assert(std::size(kUuidNames) == 69);

// Turns the sparse rows into a dense table, so that a lookup is two index steps instead of a
// search. Bytes has to be given by the caller, while N is deduced from the array. Each row needs
// byte < Bytes and bit < 8, because the indexing below is not range checked.
template <size_t Bytes, size_t N>
std::array<std::array<const char*, 8>, Bytes> bit_table(const BitName (&names)[N]) {
  // The empty braces set all pointers to null, which is how a bit without a row is told apart.
  // Without them the entries would be indeterminate and the callers' null tests would mean
  // nothing.
  std::array<std::array<const char*, 8>, Bytes> t{};
  // The row {3, 1, "Enhanced Data Rate ACL 2 Mbps"} lands in t[3][1]. Of two rows for the same
  // bit, the later one stays. Only the pointer is stored; it refers to a string literal, which
  // lives as long as the program.
  for (const BitName& b : names) t[b.byte][b.bit] = b.name;
  return t;
}

}  // namespace

// Gives null from 0x3A upwards, which HCIDispStatus turns into its unknown text. The filler codes
// are inside the range, so 0x2B gives "Undefined Error (0x2B)" and not null. The parameter is
// unsigned, so one comparison covers the whole range check.
const char* hcidisp_status_name(unsigned code) {
  return code < std::size(kStatus) ? kStatus[code] : nullptr;
}

// Identifier 87 gives the last name; 88 and above, up to 0xFFFF from a two-byte field, give null.
// HCIDispMfr then prints the number without brackets, so a caller has to test the result before
// using it as a string.
const char* hcidisp_mfr_name(unsigned id) { return id < std::size(kMfr) ? kMfr[id] : nullptr; }

// Linear search over the table. An unlisted value gives an empty string rather than null, unlike
// the status and manufacturer lookups, because HCIDispEIR passes the result straight to a %s.
const char* uuid_service_name(unsigned uuid) {
  for (const UuidName& u : kUuidNames)
    if (u.uuid == uuid) return u.name;
  // Must stay non-null for that reason. For 0x1100, which has no row, the trace line ends after
  // the number and a space.
  return "";
}

// The result is used directly as the label of a trace line, so each path returns a string and none
// returns null. The types that list UUIDs come in pairs, where the even type says that more exist
// and the odd one that the list is complete.
const char* eir_type_name(unsigned type) {
  switch (type) {
    case 0x01: return "Flags";
    case 0x02: return "More 16-bit UUIDs available";
    case 0x03: return "Complete list of 16-bit UUIDs";
    case 0x04: return "More 32-bit UUIDs available";
    case 0x05: return "Complete list of 32-bit UUIDs";
    case 0x06: return "More 128-bit UUIDs available";
    case 0x07: return "Complete list of 128-bit UUIDs";
    case 0x08: return "Shortened local name";
    case 0x09: return "Complete local name";
    case 0x0A: return "TX Power Level";
    case 0xFF: return "Manufacturer Specific Data";
    // Also taken for types that are valid but not listed here. Their data is still shown, through
    // the default case in HCIDispEIR, which dumps it as hex and text.
    default: return "Unknown Type";
  }
}

// The same bit means different things by page, so the page picks the name. Byte 0 bit 0 is "3 slot
// packets" in the plain mask and on page 0, but "Secure Simple Pairing (Host Support)" on page 1.
// Null means that no line is to be printed for the bit.
const char* hci_lmp_feature_name(unsigned byte, unsigned bit, int page) {
  // Built on the first call and only read afterwards; initialisation of a local static is
  // thread-safe in C++.
  static const auto table = bit_table<8>(kLmpFeatures);
  // Has to come before any lookup, as indexing a std::array past its end is undefined behaviour.
  if (byte >= 8 || bit >= 8) return nullptr;
  if (page == kLmpFeaturesPlain) return table[byte][bit];
  if (page == 0) {
    // On page 0 this bit speaks for the controller alone, since page 1 has a separate bit for the
    // host. The plain mask keeps the shorter name from the table.
    if (byte == 6 && bit == 3) return "Secure Simple Pairing (Controller Support)";
    return table[byte][bit];
  }
  // Page 1 does not use the table at all. Falling back to it would label host bits with the
  // controller's feature names.
  if (page == 1 && byte == 0 && bit == 0) return "Secure Simple Pairing (Host Support)";
  return nullptr;
}

// Gives the name for one bit of the mask, or null for a gap or an index out of range. Byte 5 bit 7
// gives "Reset"; byte 21 and above give null because no row reaches them.
const char* hci_supported_command_name(unsigned byte, unsigned bit) {
  // The size of 64 matches the mask that HCIDispLocalSuppCommands reads and the range check below.
  // The three have to change together.
  static const auto table = bit_table<64>(kSupportedCommands);
  if (byte >= 64 || bit >= 8) return nullptr;
  return table[byte][bit];
}

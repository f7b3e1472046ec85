// The incremental XML parser of the object-exchange services: each piece
// of an object is handed to XML_MulParse as it arrives; start tags,
// attributes, character data and end tags are reported through the
// caller's callback as pointer and length. A statement cut by the end of
// a piece is kept and parsed again at the start of the next piece.
// Every read is bounded by the piece's end (no terminating NUL needed).
#pragma once

#include "platform/gki/bt_types.h"

#define XML_ELEMENT_START 1
#define XML_START_TAG_END 2
#define XML_ATTRIBUTE 3
#define XML_CHAR_DATA 4
#define XML_END_TAG 5
#define XML_PARTIAL 6
#define XML_COPY 7
#define XML_PARSE_END 8
#define XML_CHECKPOINT 9

#define XML_SUCCESS 0
#define XML_WARNING 1
#define XML_OBJ_ST_EMPTY 2
#define XML_NO_MEM 3
#define XML_NO_PROP 4
#define XML_ERR 5
#define XML_NO_END 6

#define XML_LAST_BFR_MAX 514  // the largest work area and the kept text

typedef UINT16 tXML_RESULT;

struct tXML_STR {
  char* p;
  UINT16 len;
};

// What the callback is given. The user area belongs to the callback.
struct tXML_EVENT_DATA {
  UINT8 user[10];
  // events 1, 2, 3, 5
  BOOLEAN empty;
  tXML_STR prefix;
  tXML_STR name;
  tXML_STR value;  // event 1: the tag position (NULL for a call's first element); event 3: the value
  // event 4
  tXML_STR text;
  UINT8 text_flag;
  // event 6 (stop by the callback) and event 7
  tXML_RESULT res;
  char* p_last_stm;
  char* p_begin;     // event 7: begin of the new piece
  char* p_bfr;       // event 7: the work area
  UINT16 copied;     // event 7: kept characters
};

typedef BOOLEAN (*tXML_CBACK)(UINT8 event, tXML_EVENT_DATA* p_data, void* usr_data);

struct tXML_BFR {
  char* p;
  UINT16 size;
};

struct tXML_MUL_INPUT {
  UINT32 usr;
  char* p_begin;
  char* p_end;  // behind the last character
};

struct tXML_MUL_STATE {
  UINT32 usr;
  char* p_begin;
  char* p_end;
  char* p_cur;  // next character to read (work area or piece)
  tXML_CBACK cback;
  void* p_usr_data;
  tXML_EVENT_DATA event_data;
  UINT8 active;  // 0 none, 1 the name token, 2 the value token
  char* p_tag;
  char* p_last_stm;
  tXML_BFR last_bfr;
  tXML_STR value;
  tXML_STR prefix;
  tXML_STR name;
  INT16 fetch;
  tXML_RESULT pars_res;
  char curr;
  UINT16 used_last_bfr;  // characters of the work area still to be read
  UINT8 status;
  // kept text of a statement cut by the end of a piece
  char keep[XML_LAST_BFR_MAX];
  UINT16 keep_len;
  tXML_RESULT keep_res;
  char* keep_bfr;
  // reading state behind p_cur
  UINT16 wa_len;     // characters in the work area
  BOOLEAN in_wa;     // p_cur lies in the work area
  char* p_piece;     // next piece character not yet taken into the work area
  BOOLEAN overflow;  // a token outgrew the work area
  // resolved text of a value or text holding references (the input is
  // never changed: a kept or resumed statement is parsed again as it came)
  char refs[XML_LAST_BFR_MAX];
};

void XML_InitPars(tXML_MUL_STATE* p_st, tXML_CBACK cback, void* p_usr_data);
tXML_RESULT XML_MulParse(tXML_MUL_STATE* p_st, tXML_MUL_INPUT* p_input);

// The handwriting API: one global engine, driven from one thread at a
// time. Every call returns 0 on success or an error code below.
#pragma once

#include <cstdint>

#define PLXA_OK 0
#define PLXA_ERR_NULL 2
#define PLXA_ERR_MEMORY 3
#define PLXA_ERR_RANGE 4
#define PLXA_ERR_EMPTY_STROKE 5
#define PLXA_ERR_ARGS 6
#define PLXA_ERR_LANG_MODEL 8
#define PLXA_ERR_NOT_CREATED 9
#define PLXA_ERR_NO_ENGINE 11

// Ink buffer: 2600 entries; a pen point has x, y >= 0, (-1, 0) ends a
// stroke, (-1, -1) ends the ink.
#define PLXA_INK_ENTRIES 2600
#define PLXA_LANG_HEADER_SIZE 26

// SetParam / GetParam ids.
#define PLXA_PARAM_ROTATE 7     // 16-bit rotation flag
#define PLXA_PARAM_LOG_LEVEL 8  // int 0..4
#define PLXA_PARAM_LOG_CALLBACK 9  // param is a void (*)(const char *line)
#define PLXA_PARAM_LOG_BUFFER 10   // param -> {buffer address (a machine word), int size}
#define PLXA_PARAM_LOG_BUFFER2 11  // as 10, logged and otherwise ignored
#define PLXA_PARAM_UNISTROKE 27    // int

extern "C" {

typedef struct {
  uint32_t lang;
  uint32_t type;
} PLXAMODE;

typedef struct {
  int *ptype;
  PLXAMODE *pMode;
  int nMode;
  int *pCands;
} PLXAATTRIBUTE;

int PLXACreate(void);
int PLXASetAttribute(int *ptype, PLXAMODE *pMode, int nMode, int *pCands);
int PLXASetWritingArea(int left, int top, int right, int bottom, int sizeRate);
int PLXALoadDict(const unsigned char *pMain, const unsigned char *pUser);
int PLXASetUserCharSet(const uint16_t *pwCodeSet, int nCodeCount);
int PLXASetUserVowelCharSet(const uint16_t *pwCodeSet, int nCodeCount);
int PLXAFreeUserCharSet(void);
int PLXAFreeUserVowelCharSet(void);
int PLXASetParam(int id, int *param);
int PLXAGetParam(int id, int *param);
int PLXAAddPoint(int x, int y);
int PLXAEndStroke(void);
// The buffer stored at *pwResult belongs to the library until the next
// PLXARecognize or PLXAClose.
int PLXARecognize(uint16_t **pwResult);
int PLXAInkClear(void);
int PLXAGetInkCount(int *inkcount);
int PLXAGetInkPoint(int *x, int *y, int index);
// buff holds nPoints entries of two 16-bit values {x, y}.
int PLXASetInkBuff(const int16_t *buff, int nPoints);
int PLXACheckWordInDict(const uint16_t *word);
int PLXACheckLangModel(const unsigned char *data, int *slot);
int PLXALoadLangModel(const unsigned char *model);
int PLXAGetRevision(const char **out);
int PLXAGetResInfo(int info, const uint16_t *values, int *out);
int PLXAClose(void);
int PLXAEngineType(void);

// Kept for the interface; they keep no state.
int PLXALoadLM(void);
int PLXAClearUserModel(void);
int PLXARegisterUserModel(uint16_t *code);
int PLXAUnregisterUserModel(uint16_t id);
int PLXALoadUserModel(const unsigned char *model, int n);
int PLXAGetUserModelSize(uint16_t *out);
int PLXAGetUserModelInkPointSize(int id, int *out);
int PLXAGetUserModelInkBuff(int id, int *nPoints, uint16_t *buff);
int PLXAGetResultInfo(void);
int PLXAStoreUserModel(int *data, int *len);
int PLXASaveUADB(int *data, int *len);
int PLXALoadUADB(const unsigned char *db);
int PLXAClearUAInfo(void);
int PLXAConfirmCand(int candIndex);
int PLXAAdd3DPoint(int a, int b, int c, int d);
int PLXASpellCheckWord(const uint16_t *word, uint16_t *answ, int buf_len, int flags);
int PLXASaveUserDict(unsigned char *pstore, int *plen);
int PLXAAddWordToUserDict(const uint16_t *word);
int PLXARegisterCallback(int *callbacks);

}  // extern "C"

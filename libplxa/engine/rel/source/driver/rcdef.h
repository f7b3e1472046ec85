// Engine records shared by every recognizer of the handwriting engine:
// the ink, rectangles, candidates, candidate lists and the mode record.
#pragma once

#include <cstdint>

typedef uint16_t u16;
typedef int16_t i16;
typedef uint32_t u32;
typedef int32_t i32;

// Limits of the engine ink.
inline constexpr int RC_MAX_STROKES = 100;   // every recognizer refuses this many
inline constexpr int RC_FRONT_STROKES = 98;  // strokes the front keeps at most
inline constexpr int RC_MAX_POINTS = 2500;
inline constexpr int RC_MAX_CANDS = 20;

// Candidate codes and distances with a meaning of their own.
inline constexpr u16 RC_EMPTY_CODE = 5;
inline constexpr i16 RC_WORST_DIST = 5000;
inline constexpr u16 RC_SPACE_CODE = 32;

struct RCPOINT {
  i16 x;
  i16 y;
};

// Engine ink: the points of all strokes one after another; stroke k runs
// from strokeStart[k] up to, not including, strokeStart[k + 1].
struct RCINK {
  i16 nStrokes;
  i16 nPoints;
  i16 strokeStart[RC_MAX_STROKES];
  RCPOINT points[RC_MAX_POINTS];
};

// Inclusive bounds; over no points top = left = 32767, right = bottom = 0.
struct RCRECT {
  i16 top;
  i16 left;
  i16 right;
  i16 bottom;
};

struct RCCAND {
  u16 code;   // 5 marks an empty slot
  i16 dist;   // 0 best .. 5000 worst
  u16 flags;  // the producing recognizer's attribute word
  RCRECT box;
};

// Ranked candidates of one character position, best first.
struct RCRESULT {
  i16 count;
  RCCAND cand[RC_MAX_CANDS];
};

struct RCMODE {
  i16 nCand;
  u32 recogMode;
  u32 mixMode;
  u32 reserved1;
  u32 reserved2;
  u32 euroLang1;
  u32 euroLang2;
};

// recogMode bits the front and driver read by name.
inline constexpr u32 RC_MODE_UNICODE = 0x00000008;
inline constexpr u32 RC_MODE_UPPER = 0x00000040;
inline constexpr u32 RC_MODE_LOWER = 0x00000080;
inline constexpr u32 RC_MODE_DIGIT = 0x00000100;
inline constexpr u32 RC_MODE_SYMBOL = 0x00000200;
inline constexpr u32 RC_MODE_GESTURE = 0x00000400;

// Gesture code 1 is delivered as 16.
inline constexpr u16 RC_GESTURE_FIRST = 1;
inline constexpr u16 RC_GESTURE_DELIVERED = 16;

// Inner result codes of the front and the driver.
inline constexpr int RC_ERR_BASE = 0x10000000;
inline constexpr int RC_ERR_NO_RESULT = 0x10000001;
inline constexpr int RC_ERR_NULL = 0x10000002;
inline constexpr int RC_ERR_MEMORY = 0x10000003;
inline constexpr int RC_ERR_RANGE = 0x10000004;
inline constexpr int RC_ERR_NO_POINTS = 0x10000005;
inline constexpr int RC_ERR_NO_MODES = 0x10000006;

// Empties a list: count 0 and every slot code 5, distance 5000.
void tavInitResult(RCRESULT *res);

// The converted recogMode word of the current recognition.
u32 tavSetRecogMode(u32 mode);
u32 tavGetRecogMode();

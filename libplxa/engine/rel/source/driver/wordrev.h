// Word dictionary services the API and the recognizers call.
#pragma once

#include "driver/rcdef.h"

// 1 when the main dictionary loads and holds the 0-terminated word.
int tavCheckWordInDict(RCMODE *rc, const u16 *word);
// Forgets the parsed main dictionary; 0.
int tavCloseAllDict();

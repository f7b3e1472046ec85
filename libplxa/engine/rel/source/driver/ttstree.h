// Ternary search tree over 0-terminated strings of 16-bit codes with a
// fixed pool of nodes; a tree whose pool runs out stays full.
#pragma once

#include "driver/rcdef.h"

struct TTSTNODE {
  u16 code;  // 0 for the terminator node of a stored string
  i32 low;   // node indexes, -1 for none
  i32 equal;
  i32 high;
};

struct TTSTREE {
  i32 next;  // next free node
  i32 root;  // -1 while empty
  TTSTNODE *pool;
  i16 free;  // nodes still free
  i16 full;
  i32 capacity;
};

// A tree of n nodes, n - 1 of which can be taken; null when memory is
// short or n is out of range (2..32767).
TTSTREE *TTST_Create(int n);
// The word's terminator node when the word is stored, whether it was
// there already or has just been added; null when nothing was stored
// (the tree is full, or the pool was too small: then it is full now).
const void *TTST_Insert(TTSTREE *tree, const u16 *word, int len);
int TTST_Search(const TTSTREE *tree, const u16 *word);
void TTST_Close(TTSTREE *tree);

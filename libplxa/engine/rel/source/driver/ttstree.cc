/*
 * Stores 16-bit words in a tree whose nodes sit in one array and refer to each other by index.
 * TTST_Insert and TTST_Search take the same walk: low or high on a differing code, equal and one
 * code further into the word on a match, until the terminator matches or a link is -1. Nodes are
 * handed out in rising order and released together by TTST_Close.
 */
#include "driver/ttstree.h"

#include "driver/memtool.h"
#include "driver/tlibc.h"

TTSTREE *TTST_Create(int n) {
  if (n < 2 || n > 32767) return nullptr;
  TTSTREE *tree = static_cast<TTSTREE *>(tavExtMalloc(sizeof(TTSTREE)));
  if (tree == nullptr) return nullptr;
  tree->pool = static_cast<TTSTNODE *>(tavExtMalloc(sizeof(TTSTNODE) * n));
  if (tree->pool == nullptr) {
    tavExtFree(tree);
    return nullptr;
  }
  TLIB_memset(tree->pool, 0, sizeof(TTSTNODE) * n);
  tree->next = 1;  // node 0 is never handed out
  tree->root = -1;
  tree->free = static_cast<i16>(n - 1);
  tree->full = 0;
  tree->capacity = n;
  return tree;
}

const void *TTST_Insert(TTSTREE *tree, const u16 *word, int len) {
  if (tree == nullptr || word == nullptr) return nullptr;
  if (tree->full) return nullptr;
  (void)len;  // the word's own terminator says where it ends
  // Points at the index that led here, so a new chain hangs on the root or on a node's link alike.
  // The pool never moves, which keeps the pointer valid.
  i32 *link = &tree->root;
  int depth = 0;
  while (*link >= 0) {
    TTSTNODE &node = tree->pool[*link];
    u16 c = word[depth];
    if (c < node.code) link = &node.low;
    else if (c > node.code) link = &node.high;
    else if (c == 0) return &node;  // the whole word with its terminator
    else {
      link = &node.equal;
      ++depth;
    }
  }
  int remaining = TLIB_wcslen(word + depth);
  // The rest takes remaining + 1 nodes with its terminator: 3 codes need 4, so free == 3 marks the
  // tree full before anything is linked.
  if (remaining >= tree->free) {
    tree->full = 1;
    return nullptr;
  }
  for (int i = depth; i <= depth + remaining; ++i) {
    i32 index = tree->next++;
    --tree->free;
    TTSTNODE &node = tree->pool[index];
    node = TTSTNODE{word[i], -1, -1, -1};
    *link = index;
    link = &node.equal;
  }
  return &tree->pool[tree->next - 1];  // the terminator just stored
}

int TTST_Search(const TTSTREE *tree, const u16 *word) {
  if (tree == nullptr || word == nullptr) return 0;
  i32 index = tree->root;
  int depth = 0;
  while (index >= 0) {
    const TTSTNODE &node = tree->pool[index];
    u16 c = word[depth];
    if (c < node.code) index = node.low;
    else if (c > node.code) index = node.high;
    else if (c == 0) return 1;
    else {
      index = node.equal;
      ++depth;
    }
  }
  return 0;
}

void TTST_Close(TTSTREE *tree) {
  if (tree == nullptr) return;
  tavExtFree(tree->pool);
  tavExtFree(tree);
}

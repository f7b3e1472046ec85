// Editing gestures: one stroke against the gesture store, then a check
// of the winning shape.
#pragma once

#include "classifier/feature.h"
#include "driver/rcdef.h"

int newEvalMatchingG(const FETREC *features, int n, const unsigned char *modelPoints,
                     int modelLength);
// The best of the count narrow one-stroke records from first; *attribute
// gets the attribute the confirmation reads.
u16 newTestGesture(const RCMODE *rc, const FETREC *features, const unsigned char *first, int count,
                   u16 *attribute);
u16 GestureConfirm(u16 code, u16 attribute, FETREC *features);
int IsRightAng(const FETREC *f);
int IsVerticalEnter(const FETREC *f);
int isGestureDelete(const FETREC *f);
int isGestureUser1(FETREC *f);

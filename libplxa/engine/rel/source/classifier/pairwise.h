// Look-alike tests run after model matching: the passes, their small-letter
// tests and the switch that turns groups of them off for measurement.
#pragma once

#include "classifier/feature.h"
#include "driver/rcdef.h"

// Groups of look-alike passes; a set bit in _uPairPassesOff skips the group.
// kPairAlnumSteps: the one- and two-stroke steps of the alphanumeric pass
// (straight-stroke rejection, k/h, b/o, V/X); kPairLower: the small-letter
// dispatcher; kPairLowerLossy: its rows that lower top-1 on held-out real
// ink with today's models (i and j with two strokes, l, o against q and c,
// q, v, the y test of g, the a test of u, the one-stroke rows of a, c, d,
// h, k, n, r and z, w, and y of two strokes) and the k/h and b/o steps of
// the alphanumeric pass, off unless asked for. The o and u rows also run
// on capitals: the classifier sees both cases when only capitals are asked
// for, and their small-letter verdicts turn written O and U into Q and A.
inline constexpr u32 kPairAlnumSteps = 0x1;
inline constexpr u32 kPairLower = 0x2;
inline constexpr u32 kPairLowerLossy = 0x4;
// kPairUpperRows: the capital-letter dispatcher; kPairUpper: its rows
// that lower top-1 on held-out real ink with today's models (all but D
// and P), off unless asked for.
inline constexpr u32 kPairUpper = 0x8;
inline constexpr u32 kPairUpperRows = 0x2000;
// kPairDigits: the digit dispatcher; kPairDigitsLossy: its rows that
// lower top-1 on held-out real ink with today's models, off unless asked
// for.
inline constexpr u32 kPairDigits = 0x10;
inline constexpr u32 kPairDigitsLossy = 0x20;
// kPairSymbols: the symbol dispatcher; kPairSymbolsLossy: its rows that
// lower top-1 on held-out real ink with today's models, off unless asked
// for.
inline constexpr u32 kPairSymbols = 0x40;
inline constexpr u32 kPairSymbolsLossy = 0x80;
// kPairCase: the case-pair dispatcher; kPairCaseLossy: its rows that
// lower top-1 on held-out real ink with today's models, off unless asked
// for.
inline constexpr u32 kPairCase = 0x100;
inline constexpr u32 kPairCaseLossy = 0x200;
// kPairAccents: the accent step of the alphanumeric pass (the dot of an
// i, the accent stroke's shape).
inline constexpr u32 kPairAccents = 0x400;
// kPairLatinAccents: the accent step of the Latin-1 and Latin Extended-A
// pass (which accent sits on an accented letter).
inline constexpr u32 kPairLatinAccents = 0x800;
// kPairLatinLossy: its rows that lower top-1 on the font-made accented
// sets with today's models (the accent rows but ring and macron, the
// size step, the Thorn rows, the cedilla and ogonek rows of ą, Ģ, į, ņ,
// ŗ, Ţ and ų, the base-letter rows of a, e, G, n, O, R, r, Z and z),
// off unless asked for.
inline constexpr u32 kPairLatinLossy = 0x1000;
// kPairCyrillic: the Cyrillic pass; kPairCyrillicLossy: its rows that
// lower top-1 on the font-made Cyrillic set with today's models (І/Ј,
// Ь/ъ, л/я, the one-stroke Е against С and the rows on the resampled
// last stroke: Қ, Ң, Ү, У of two strokes, Ә), off unless asked for.
inline constexpr u32 kPairCyrillic = 0x4000;
inline constexpr u32 kPairCyrillicLossy = 0x8000;
// kPairGreek: the Greek pass; kPairGreekLossy: its rows that lower top-1
// on the font-made Greek set with today's models (Ά against Ή, Δ, ζ, the
// ύ row, ι's A2 and A3 steps, δ, σ's A1 step and the raw Π/η test of Π
// and η), off unless asked for.
inline constexpr u32 kPairGreek = 0x10000;
inline constexpr u32 kPairGreekLossy = 0x20000;
extern u32 _uPairPassesOff;

int AlnumPass(RCMODE *rc, const INKC *ink, FETREC *features);
int PairRec4GeneralEngLower(RCMODE *rc, const INKC *ink, FETREC *features, int n, int attr);
int PairRec4GeneralEngUpper(RCMODE *rc, const INKC *ink, FETREC *features, int n, int attr);
int PairRec4GeneralNum(const INKC *ink, FETREC *features, int n, int attr);
int PairRec4GeneralSpec(const RCMODE *rc, const INKC *ink, FETREC *features, int n, int attr);
int PairRec4GeneralEngLowUpper(RCMODE *rc, const INKC *ink, FETREC *features, int n, int attr);
int PairRec4GeneralNumSym(RCMODE *rc, const INKC *ink, FETREC *features, int n, int attr);

// Small-letter tests on the 12 feature points of a stroke; `best` is the
// code returned when a test cannot decide.
u16 pair_k_from_h(const FETREC *f, u16 best);
u16 pair_o_from_b_1(const FETREC *f);
u16 confirmVX(const FETREC *f, u16 best);
u16 pair_i_from_j_1(const FETREC *f);
u16 pair_e_from_l(const FETREC *f);
u16 pair_c_from_l_3(FETREC *f);
u16 confirm_q(const FETREC *f, u16 best);
u16 pair_c_from_o_2(FETREC *f);
u16 pair_f_from_t_1(const FETREC *f);
int PAIR_confirm_2stk_t_1(const FETREC *f);
int PAIR_confirm_2stk_t(const FETREC *f);
u16 pair_t_from_z_1(const FETREC *f);
int PAIR_confirm_2stk_k(const FETREC *f);
u16 pair_v_from_r_1(const FETREC *f);
u16 pair_a_from_q(FETREC *f);
u16 confirm_y(const FETREC *f);
u16 pair_a_from_u_1(const FETREC *f);
u16 pair_5_from_t(const FETREC *f);
// b against p on a one-stroke ink that starts at the top (best kept when
// it does not, or neither the bowl nor the end decides); B against p by
// the waist between a B's bowls.
u16 confirmBbDp(const FETREC *f, u16 best);
u16 pair_p_from_B_1(const FETREC *f);
u16 pair_K_from_R_1(const FETREC *f);
u16 pair_R_from_K_1(const FETREC *f);

// The g tests: s against c by its x reversals; the bottom of a g or a q;
// y against g on the first stroke's 24-point resample (best when the
// stroke never turns up after its start); the g-against-s vote on that
// resample (best on a tie), and the tests that resample the raw ink
// themselves, into scratch of their own (best when the ink cannot be
// resampled).
u16 pair_c_from_s_4(const FETREC *f);
u16 pair_q_from_g_1(FETREC *f);
u16 confirm_y_resampled(const RCPOINT *q, u16 best);
u16 pair_g_from_s_vote(const RCPOINT *q, FETREC *f, u16 best);
u16 pair_g_from_s_1_resampled(const RCMODE *rc, const INKC *ink, FETREC *f, u16 best);
u16 pair_g_from_q_1(const RCMODE *rc, const INKC *ink, FETREC *f);
u16 pair_q_from_y_1(const RCMODE *rc, const INKC *ink, const FETREC *f, u16 best);

// More small-letter tests: the one-stroke tests on the 12 feature points
// of s1 (pair_F_from_f_2 on s1 of two strokes), and the two on the
// 24-point resample that keep best when they cannot decide. The tests
// given a default return it when their measure does not apply.
u16 pair_p_from_r_1(const FETREC *f);
u16 pair_p_from_n_1(const FETREC *f);
u16 pair_c_from_r_2(FETREC *f);
u16 pair_a_from_d_1(const FETREC *f);
u16 pair_d_from_a_1(const FETREC *f);
u16 pair_g_from_f_1(FETREC *f);
u16 pair_F_from_f_2(const FETREC *f);
u16 pair_h_from_k_1(const FETREC *f);
u16 pair_N_from_w_2(const FETREC *f);
u16 pair_f_from_z_1(const FETREC *f);
u16 pair_h_from_a_5(const FETREC *f);
u16 pair_n_from_h_2(const FETREC *f);
u16 pair_h_from_n_2(const FETREC *f);
u16 pair_m_from_n_6(const FETREC *f);
u16 pair_b_from_h_1(FETREC *f);
u16 pair_r_from_h_1(const FETREC *f);
u16 pair_r_from_n_1(const FETREC *f);
u16 pair_k_from_h_6(const RCPOINT *q, u16 best);
u16 pair_k_from_n_5(const RCPOINT *q, u16 best);
u16 pair_c_from_a_1(const FETREC *f);
u16 pair_a_from_n_1(const FETREC *f);
u16 pair_R_from_n_1(const FETREC *f, u16 def);
u16 pair_u_from_n_1(const RCMODE *rc, const FETREC *f, u16 def);
u16 pair_a_from_z_1(const FETREC *f);
u16 pair_x_from_y_2(const FETREC *f);

// Capital tests. pair_N_from_A_1 keeps best when its top comes too
// early; confirm_circle_D answers 1 for a D's straight side at the top
// (side 0) or bottom (side 1) of its bowl; pair_B_from_D_1 reads the
// raw ink (resampled) for one stroke.
u16 pair_D_from_P_1(FETREC *f);
u16 pair_b_from_D_1(const FETREC *f);
u16 pair_p_from_D_1(const FETREC *f);
u16 pairU_s_from_E_1(const FETREC *f);
u16 pairU_q_from_E_1(const FETREC *f);
u16 pairU_C_from_E_1(const FETREC *f);
u16 pair_E_from_F_1(const FETREC *f);
u16 pair_A_from_H_1(const FETREC *f);
u16 pair_H_from_M_1(FETREC *f);
u16 pair_H_from_R_3(const FETREC *f);
u16 pair_J_from_S_1(const FETREC *f);
u16 pair_N_from_A_1(const FETREC *f, u16 best);
u16 pair_W_from_N_1(const FETREC *f);
u16 pair_U_from_W_1(const FETREC *f);
u16 pair_T_from_J_1(const FETREC *f);
u16 pair_T_from_J_2(const FETREC *f);
u16 pair_Y_from_J_2(const FETREC *f);
u16 pair_i_from_Y_2(const FETREC *f);
u16 pair_Z_from_I_1(const FETREC *f);
int PAIR_confirm_3stk_H(const FETREC *f);
int PAIR_confirm_2stk_M(const FETREC *f);
u16 pair_B_from_R_2(const FETREC *f);
u16 pair_a_from_G_1(const FETREC *f);
int confirm_circle_D(FETREC *f, int side);
u16 pair_B_from_D_1(const RCMODE *rc, const INKC *ink, FETREC *f, int n);

// Digit tests; confirm_number_2 answers 0 for no verdict, pair_4_from_0_2
// 0 when the stroke is no 4, confirm_numeric_8 the empty code 5.
u16 pair_4_from_0_2(FETREC *f);
u16 pair_0_from_8_2(FETREC *f);
u16 pair_8_from_1_20(const FETREC *f);
u16 pair_8_from_4_4(const FETREC *f);
u16 pair_37_from_5_1(const FETREC *f);
u16 pair_37_from_5_2(const FETREC *f);
u16 pair_9_from_5_2(FETREC *f);
u16 pair_0_from_6_1(const FETREC *f);
u16 pair_1_from_6_2(const FETREC *f);
u16 pair_0_from_8_4(FETREC *f);
u16 confirm_numeric_8(const FETREC *f);
u16 confirm_number_2(const FETREC *f);
u16 pair_9_from_3_1(const FETREC *f);
u16 pair_4_from_9_2_4(FETREC *f);
u16 pair_5_from_9_2(const FETREC *f);
u16 pair_1_from_9_1(FETREC *f);
u16 pair_3_from_1(FETREC *f);
u16 pair_9_from_4_1(const FETREC *f);
u16 pair_6_from_4_2(const FETREC *f);
u16 pair_1_from_2_2(const FETREC *f);
u16 pair_4_from_9_1_4(FETREC *f);
u16 pair_9_from_7_1(const FETREC *f);
u16 pair_1_from_7_8(const FETREC *f);
u16 pair_1_from_7_4(const FETREC *f);
u16 pair_1_from_7_10(const FETREC *f);
u16 pair_9_from_1_8(const FETREC *f);
u16 pair_9_from_1_10(FETREC *f);
u16 pair_5_from_1_1(FETREC *f);
u16 pair_3_from_7_2(FETREC *f);
// A one-stroke 1 that turns back: the second candidate's code (its low
// byte), else 1.
u16 pair__from_1_1(const FETREC *f);

// Symbol tests; `best` is the code kept when a test cannot decide; the
// confirm tests answer the empty code 5 for a shape they refuse.
u16 confirm_symbol_sharp(FETREC *f);
u16 confirm_symbol_question(FETREC *f);
u16 pair_colon_from_emark(FETREC *f, u16 best);
u16 pair_colon_from_a1(FETREC *f, u16 best);
u16 pair_brokenbar_from_a1(FETREC *f);
u16 pair_brokenbar_from_emark(FETREC *f);
u16 pair_invquestion_from_semicolon(const FETREC *f);
u16 pair_colon_from_semicolon(FETREC *f);
u16 pair_semicolor_from_a1(const FETREC *f, u16 best);
u16 pair_semicolon_from_colon(FETREC *f, u16 best);
u16 confirm_symbol_slash(const FETREC *f, u16 best);
// A one-stroke hyphen that waves is a tilde, one with a peak a caret.
u16 pair_tilde_caret_from_hyphen(const FETREC *f);
// A less-than sign or a square bracket whose arms bow like a c: these
// two write c into the best entry themselves.
void pair_c_C_smallLB(const FETREC *f);
void pair_SquareLB_from_c(FETREC *f);
// A round bracket as straight as a bar: 1 with digits (or mode bit
// 0x4000), l with mode bit 0x2000000, else best.
u16 pair_1_from_RoundBracket(const RCMODE *rc, const FETREC *f, u16 best);
// The shape of a one-stroke bracket on its 24-point resample: ( [ { or
// <, 0 for none; a bracket as straight as a bar; a comma by the ink's
// height (best kept otherwise).
u16 confirm_resampledBrackets(const RCMODE *rc, const INKC *ink, FETREC *fet);
u16 pair_verticalbar_from_brackets(FETREC *f, u16 best);
// An asterisk of three strokes whose two slanted strokes cross; an
// exclamation mark whose bar turns back at most once and whose small dot
// lies below it (best kept); the empty code 5 otherwise.
u16 confirm_symbol_star(FETREC *f);
u16 confirm_symbol_emark(FETREC *f, u16 best);
// One-stroke brackets: a curly bracket by the turns of its x (these two
// write } or ), { or ( into the best entry themselves); ( against c
// (best kept when neither fits), against < and against [.
void LoundRB_from_CenterRB(const FETREC *f);
void LoundLB_from_CenterLB(const FETREC *f);
u16 pair_c_C_LoundLB(const FETREC *f, u16 best);
u16 pair_smallB_from_LoundLB(const FETREC *f);
u16 pair_SquareLB_from_LoundLB(FETREC *f);
u16 pair_comma_from_confused_char(const INKC *ink, u16 best);

// Case-pair tests. confirm_MW4 reads the whole ink's box from the
// converted ink; pair_w_from_u_1 the raw points when ink is given.
u16 pair_U_from_V_1(FETREC *f);
// v against u by the same measures (best kept for a wide bottom whose
// arms advance at their tops).
u16 pair_v_from_u(FETREC *f, u16 best);
u16 pair_n_from_D(const FETREC *f);
u16 pair_o_from_G(const FETREC *f, u16 best);
u16 confirm_MW4(const FETREC *f, const CVTDATA *cvt);
u16 pair_w_from_u_1(const INKC *ink, const FETREC *f);
u16 pair_D_from_n_1(const FETREC *f);
u16 pair_M_from_n_1(const FETREC *f);
u16 pair_B_from_n_1(const FETREC *f);
u16 pair_y_from_s_4(FETREC *f, u16 best);
// The c and h rows: pair_L_from_C_1 answers L or the default given (c
// or C); pair_h_from_k reads the raw points and keeps best when it
// cannot decide.
u16 pair_L_from_C_1(FETREC *f, u16 def);
u16 PAIR_b_from_h_4(const FETREC *f);
int PAIR_confirm_1stk_h_20(const FETREC *f);
u16 pair_L_from_h_1(const FETREC *f);
u16 pair_e_from_L(const FETREC *f);
u16 pair_h_from_k(const INKC *ink, u16 best);
// J against y on the first stroke resampled to 24 points; best when it
// cannot decide.
u16 pair_J_from_y_1(const RCMODE *rc, const INKC *ink, u16 best);

/* Feature masks of word 0 of the indicator pair, one per dispatch letter.
 * Usable from C, C++ and assembler. A mask is met when every one of its bits
 * is set in word 0. */
#ifndef MORVAT_DISPATCH_MASKS_H
#define MORVAT_DISPATCH_MASKS_H

#define MORVAT_MASK_A 0x0          /* baseline */
#define MORVAT_MASK_H 0x2e         /* X87 CMOV MMX SSE */
#define MORVAT_MASK_J 0x6e         /* H + SSE2 */
#define MORVAT_MASK_K 0x6e         /* as J */
#define MORVAT_MASK_L 0xee         /* J + SSE3 */
#define MORVAT_MASK_M 0x1ee        /* L + SSSE3 */
#define MORVAT_MASK_N 0x3ee        /* M + SSE4_1 */
#define MORVAT_MASK_O 0x9ee        /* M + MOVBE */
#define MORVAT_MASK_P 0x17ee       /* M + SSE4_1 SSE4_2 POPCNT */
#define MORVAT_MASK_R 0x117ee      /* P + AVX */
#define MORVAT_MASK_S 0x197ee      /* P + F16C AVX */
#define MORVAT_MASK_V 0x9d9fee     /* P + MOVBE F16C AVX FMA BMI LZCNT AVX2 */
#define MORVAT_MASK_a 0x64199d9fee /* V + AVX512DQ AVX512F ADX AVX512CD AVX512BW AVX512VL */

#endif

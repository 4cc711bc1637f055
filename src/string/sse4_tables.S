/* Read-only vectors of the string routines, most of them for the SSE4.2
 * family and its parsers (library-wide, not exported). */

#include "common/asm.inc"

	.macro VEC name
	.globl \name
	.hidden \name
	.type \name, @object
	.size \name, 16
\name:
	.endm

	.section .rodata
	.p2align 4
/* PSHUFB controls for byte shifts by a count known at run time: the 16
 * bytes at +16+m move a vector down by m (zeros in at the top), the 16
 * bytes at +k move it up by 16 - k (zeros in at the bottom). */
	.globl __libkvr_shift_table
	.hidden __libkvr_shift_table
	.type __libkvr_shift_table, @object
	.size __libkvr_shift_table, 48
__libkvr_shift_table:
	.fill	16, 1, 0x80
	.byte	0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
	.fill	16, 1, 0x80

/* Sixteen zero bytes, for the scans' and copies' 64-byte chunk tests
 * where no vector register is free to hold them. */
	VEC __libkvr_zero16
	.fill	16, 1, 0

/* The whitespace the parsers skip: tab, line feed, vertical tab, form
 * feed, carriage return and space. */
	VEC __libkvr_spaces_vec
	.byte	0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20
	.fill	10, 1, 0
/* Eight ranges '0'..'9' (one would do; the rest repeat it). */
	VEC __libkvr_dig_range_vec
	.ascii	"0909090909090909"
	VEC __libkvr_zero_vec
	.fill	16, 1, '0'
/* Digit pairs to two-digit numbers (unsigned byte x signed byte). */
	VEC __libkvr_byte_factor_64
	.rept 8
	.byte	10, 1
	.endr
/* Two-digit pairs to four-digit numbers, as 32-bit lanes. */
	VEC __libkvr_word_factor_64
	.rept 4
	.short	100, 1
	.endr
/* Four-digit pairs (packed to 16 bits) to eight-digit numbers. */
	VEC __libkvr_quad_factor_64
	.rept 4
	.short	10000, 1
	.endr

/* The set routines' bit table lookup: the top bit of each byte (to pick
 * the high table), the low nibble mask, and bit (h & 7) for nibble h. */
	VEC __libkvr_set_top_bits
	.fill	16, 1, 0x80
	VEC __libkvr_set_low_nibbles
	.fill	16, 1, 0x0f
	VEC __libkvr_set_bit_of_nibble
	.byte	1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128

/* For every byte value c: the offset of its row in the set routines' bit
 * tables (c & 15, plus 16 from 0x80 on) and its bit, 1 << ((c >> 4) & 7). */
	.globl __libkvr_set_bit_place
	.hidden __libkvr_set_bit_place
	.type __libkvr_set_bit_place, @object
	.size __libkvr_set_bit_place, 512
__libkvr_set_bit_place:
	.set .Lc, 0
	.rept 256
	.byte	(.Lc & 15) + ((.Lc >> 7) << 4), 1 << ((.Lc >> 4) & 7)
	.set .Lc, .Lc + 1
	.endr

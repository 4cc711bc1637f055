/* The by-reference second names of the binary128 routines: each is a jump
 * to the routine it names with the arguments untouched (the stack slot of
 * a long double and an x87 result included). The 8- and 16-bit integer
 * forms sign-extend their argument to 32 bits first, since the upper bits
 * of a narrow argument register are not defined. */

#include "common/asm.inc"

	.macro SECOND_NAME name, target
	ENTRY \name
	jmp	\target
	END \name
	.endm

	SECOND_NAME a_addq, __addq
	SECOND_NAME a_subq, __subq
	SECOND_NAME a_mulq, __mulq
	SECOND_NAME a_divq, __divq
	SECOND_NAME a_negq, __negq
	SECOND_NAME a_eqq, __eqq
	SECOND_NAME a_neq, __neq
	SECOND_NAME a_ltq, __ltq
	SECOND_NAME a_leq, __leq
	SECOND_NAME a_gtq, __gtq
	SECOND_NAME a_geq, __geq
	SECOND_NAME compareq, __compareq
	SECOND_NAME a_qtod, __qtod
	SECOND_NAME a_qtof, __qtof
	SECOND_NAME a_qtol, __qtol
	SECOND_NAME a_qtoi, __qtoi
	SECOND_NAME a_qtoj, __qtoj
	SECOND_NAME a_qtoc, __qtoi
	SECOND_NAME a_qtos, __qtoi
	SECOND_NAME a_dtoq, __dtoq
	SECOND_NAME a_ftoq, __ftoq
	SECOND_NAME a_ltoq, __ltoq
	SECOND_NAME a_itoq, __itoq
	SECOND_NAME a_jtoq, __jtoq
	SECOND_NAME a_caddq, __caddq
	SECOND_NAME a_csubq, __csubq
	SECOND_NAME a_cmulq, __cmulq
	SECOND_NAME a_cdivq, __cdivq
	SECOND_NAME a_cnegq, __cnegq

/* result, 8- or 16-bit integer (esi). */
ENTRY a_ctoq
	movsbl	%sil, %esi
	jmp	__itoq
END a_ctoq

ENTRY a_stoq
	movswl	%si, %esi
	jmp	__itoq
END a_stoq

ENTRY a_chtocq
	movsbl	%sil, %esi
	jmp	a_itocq
END a_chtocq

ENTRY a_stocq
	movswl	%si, %esi
	jmp	a_itocq
END a_stocq

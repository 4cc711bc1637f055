/* Callers for the register-contract string routines with ordinary C
 * signatures, one per routine. Each plays the sequence the compiler expands
 * at a call site: where the contract says the caller has examined the
 * string's first aligned block, the thunk does that (masked aligned load,
 * page-safe) and calls the routine only if the answer is not in it; it puts
 * the operands in the routine's registers; the bounded copies' callers
 * write the zero fill the routine leaves to them.
 *
 * FAMILY_THUNKS f makes t_<f>_strlen ... t_<f>_strdup calling
 * __qalto_<f>_<name>, so a family with the same contracts gets its callers
 * with one line. Copy thunks all take (dst, src, n); the unbounded ones
 * ignore n. */

#include "common/asm.inc"

	.macro BROADCAST_ESI
	movd	%esi, %xmm1
	punpcklbw %xmm1, %xmm1
	punpcklwd %xmm1, %xmm1
	pshufd	$0, %xmm1, %xmm1
	.endm

/* For rdi = s: rax = the aligned block, ecx = s mod 16, edx = zero mask and
 * r8d = match mask (with xmm1) of the string's own bytes in the block. */
	.macro FIRST_BLOCK match
	movq	%rdi, %rax
	andq	$-16, %rax
	movl	%edi, %ecx
	andl	$15, %ecx
	pxor	%xmm2, %xmm2
	pcmpeqb	(%rax), %xmm2
	pmovmskb %xmm2, %edx
	shrl	%cl, %edx
	.if \match
	movdqa	(%rax), %xmm2
	pcmpeqb	%xmm1, %xmm2
	pmovmskb %xmm2, %r8d
	shrl	%cl, %r8d
	.endif
	.endm

	.macro STRRCHR_THUNK thunk, routine
ENTRY \thunk
	BROADCAST_ESI
	FIRST_BLOCK 1
	testl	%edx, %edx
	jz	2f
	leal	-1(%rdx), %ecx
	xorl	%ecx, %edx
	andl	%edx, %r8d
	jz	3f
	bsrl	%r8d, %r8d
	leaq	(%rdi, %r8), %rax
	ret
2:	movq	%rax, %rdx
	xorl	%eax, %eax
	testl	%r8d, %r8d
	jz	1f
	bsrl	%r8d, %r8d
	leaq	(%rdi, %r8), %rax
1:	call	\routine
	ret
3:	xorl	%eax, %eax
	ret
END \thunk
	.endm

	/* The compiled caller's zero fill: r8 bytes from rax. */
	.macro ZERO_FILL
	movq	%rax, %rdi
	movq	%r8, %rcx
	xorl	%eax, %eax
	rep stosb
	.endm

	.macro FAMILY_THUNKS f
ENTRY t_\f\()_strlen
	FIRST_BLOCK 0
	testl	%edx, %edx
	jz	1f
	bsfl	%edx, %eax
	ret
1:	movq	%rdi, %rdx
	call	__qalto_\f\()_strlen
	ret
END t_\f\()_strlen

ENTRY t_\f\()_strend
	FIRST_BLOCK 0
	testl	%edx, %edx
	jz	1f
	bsfl	%edx, %edx
	leaq	(%rdi, %rdx), %rax
	ret
1:	call	__qalto_\f\()_strend
	ret
END t_\f\()_strend

ENTRY t_\f\()_strnlen
	xorl	%eax, %eax
	testq	%rsi, %rsi
	jz	2f
	FIRST_BLOCK 0
	testl	%edx, %edx
	jz	1f
	bsfl	%edx, %eax
	cmpq	%rsi, %rax
	cmova	%rsi, %rax
	ret
1:	leaq	(%rdi, %rsi), %rcx
	movq	%rsi, %rdx
	call	__qalto_\f\()_strnlen
2:	ret
END t_\f\()_strnlen

ENTRY t_\f\()_strchr
	BROADCAST_ESI
	FIRST_BLOCK 1
	testl	%r8d, %r8d
	jz	2f
	bsfl	%r8d, %r8d
	testl	%edx, %edx
	jz	1f
	bsfl	%edx, %edx
	cmpl	%r8d, %edx
	jb	3f
1:	leaq	(%rdi, %r8), %rax
	ret
2:	testl	%edx, %edx
	jnz	3f
	call	__qalto_\f\()_strchr
	ret
3:	xorl	%eax, %eax
	ret
END t_\f\()_strchr

	STRRCHR_THUNK t_\f\()_strrchr, __qalto_\f\()_strrchr

ENTRY t_\f\()_strcpy
	movq	%rdi, %rax
	movq	%rdi, %rdx
	movq	%rsi, %rcx
	call	__qalto_\f\()_strcpy
	ret
END t_\f\()_strcpy

ENTRY t_\f\()_stpcpy
	movq	%rdi, %rax
	movq	%rsi, %rdx
	call	__qalto_\f\()_stpcpy
	ret
END t_\f\()_stpcpy

ENTRY t_\f\()_strncpy
	movq	%rdx, %r8
	movq	%rsi, %rdx
	movq	%rdi, %rax
	movq	%rdi, %rsi		/* kept by the routine */
	call	__qalto_\f\()_strncpy
	ZERO_FILL
	movq	%rsi, %rax
	ret
END t_\f\()_strncpy

ENTRY t_\f\()_stpncpy
	movq	%rdx, %r8
	movq	%rsi, %rdx
	movq	%rdi, %rax
	call	__qalto_\f\()_stpncpy
	movq	%rax, %rsi
	ZERO_FILL
	movq	%rsi, %rax
	ret
END t_\f\()_stpncpy

ENTRY t_\f\()_strcat
	movq	%rdi, %rax
	movq	%rsi, %rdx
	call	__qalto_\f\()_strcat
	ret
END t_\f\()_strcat

ENTRY t_\f\()_strncat
	movq	%rdx, %r8
	movq	%rdi, %rax
	movq	%rsi, %rdx
	call	__qalto_\f\()_strncat
	ret
END t_\f\()_strncat

ENTRY t_\f\()_strncmp
	movq	%rdi, %rax
	movq	%rsi, %rcx
	call	__qalto_\f\()_strncmp
	ret
END t_\f\()_strncmp

	.irp name, strcspn, strspn, strtok
ENTRY t_\f\()_\name
	movq	%rdi, %rcx
	movq	%rsi, %rdx
	call	__qalto_\f\()_\name
	ret
END t_\f\()_\name
	.endr

ENTRY t_\f\()_strpbrk
	movq	%rdi, %rax
	movq	%rsi, %rdx
	call	__qalto_\f\()_strpbrk
	ret
END t_\f\()_strpbrk

ENTRY t_\f\()_strdup
	movq	%rdi, %rcx
	call	__qalto_\f\()_strdup
	ret
END t_\f\()_strdup
	.endm

	FAMILY_THUNKS sse2
	FAMILY_THUNKS sse4

/* Routines that return at once, so that the benchmark can measure what the
 * call sequence costs on its own (t_null_<name>: the thunk's inline part,
 * the call and the return). The bounded copies report nothing left to fill
 * and strdup a null copy, so that their callers do no work either. */
	.irp name, strlen, strend, strnlen, strchr, strrchr, strcpy, stpcpy, strcat, strncat, strncmp, strcspn, strspn, strpbrk, strtok
ENTRY __qalto_null_\name
	ret
END __qalto_null_\name
	.endr
	.irp name, strncpy, stpncpy
ENTRY __qalto_null_\name
	xorl	%r8d, %r8d
	ret
END __qalto_null_\name
	.endr
ENTRY __qalto_null_strdup
	xorl	%eax, %eax
	ret
END __qalto_null_strdup

	FAMILY_THUNKS null

/* The parsers take the string in rcx. */
	.irp name, atoi, atol, atoll
ENTRY t_sse4_\name
	movq	%rdi, %rcx
	call	__qalto_sse4_\name
	ret
END t_sse4_\name
	.endr

/* The SSSE3 copies are complete functions; only n moves to r8. */
ENTRY t_ssse3_strcpy
	jmp	__qalto_ssse3_strcpy
END t_ssse3_strcpy

ENTRY t_ssse3_stpcpy
	jmp	__qalto_ssse3_stpcpy
END t_ssse3_stpcpy

ENTRY t_ssse3_strncpy
	movq	%rdx, %r8
	jmp	__qalto_ssse3_strncpy
END t_ssse3_strncpy

ENTRY t_ssse3_stpncpy
	movq	%rdx, %r8
	jmp	__qalto_ssse3_stpncpy
END t_ssse3_stpncpy

/* __qalto_ssse3_strrchr has the SSE2 routine's contract. */
	STRRCHR_THUNK t_ssse3_strrchr, __qalto_ssse3_strrchr

/* Narrowing checks and the frame variable check: called from compiled code
 * with register contracts of their own, so they are written here.
 *
 * A narrowing check passes a value that fits the narrower width as a
 * signed or as an unsigned integer: it equals its low bits sign-extended or
 * its low bits zero-extended. A failure jumps to the report, which does not
 * return. */

#include "common/asm.inc"
#include "check/rt_check.h"

/* 16-bit value in di; rax = the value sign-extended. */
ENTRY _RTC_Check_2_to_1
	movswq	%di, %rax
	movsbq	%al, %rdx
	cmpq	%rax, %rdx
	je	1f
	movzbl	%al, %edx
	cmpq	%rax, %rdx
	jne	__libkvr_rtc_conversion_failure
1:	ret
END _RTC_Check_2_to_1

/* 32-bit value in edi; eax = the value. */
ENTRY _RTC_Check_4_to_1
	movsbl	%dil, %eax
	cmpl	%edi, %eax
	je	1f
	movzbl	%dil, %eax
	cmpl	%edi, %eax
	jne	__libkvr_rtc_conversion_failure
1:	movl	%edi, %eax
	ret
END _RTC_Check_4_to_1

ENTRY _RTC_Check_4_to_2
	movswl	%di, %eax
	cmpl	%edi, %eax
	je	1f
	movzwl	%di, %eax
	cmpl	%edi, %eax
	jne	__libkvr_rtc_conversion_failure
1:	movl	%edi, %eax
	ret
END _RTC_Check_4_to_2

/* 64-bit value in rdi; rax = its low bytes zero-extended. */
ENTRY _RTC_Check_8_to_1
	movsbq	%dil, %rax
	cmpq	%rdi, %rax
	je	1f
	movzbl	%dil, %eax
	cmpq	%rdi, %rax
	jne	__libkvr_rtc_conversion_failure
1:	movzbl	%dil, %eax
	ret
END _RTC_Check_8_to_1

ENTRY _RTC_Check_8_to_2
	movswq	%di, %rax
	cmpq	%rdi, %rax
	je	1f
	movzwl	%di, %eax
	cmpq	%rdi, %rax
	jne	__libkvr_rtc_conversion_failure
1:	movzwl	%di, %eax
	ret
END _RTC_Check_8_to_2

ENTRY _RTC_Check_8_to_4
	movslq	%edi, %rax
	cmpq	%rdi, %rax
	je	1f
	movl	%edi, %eax
	cmpq	%rdi, %rax
	jne	__libkvr_rtc_conversion_failure
1:	movl	%edi, %eax
	ret
END _RTC_Check_8_to_4

/* One kind of entries: r10 counts them down, r11 walks them, rbx is the
 * variable's address and r12 its size (\load widens the entry's fields). */
	.macro CHECK_ENTRIES count, vars, load, offset, size, entry, failed
	movslq	\count(%rdx), %r10
	testq	%r10, %r10
	jle	2f
	movq	\vars(%rdx), %r11
1:	\load	\offset(%r11), %rbx
	addq	%rcx, %rbx
	cmpl	$RTC_GUARD, -4(%rbx)
	jne	\failed
	\load	\size(%r11), %r12
	cmpl	$RTC_GUARD, (%rbx,%r12)
	jne	\failed
	addq	$\entry, %r11
	decq	%r10
	jnz	1b
2:
	.endm

/* void __qalto_rtc_CheckStackVars(-, -, desc (rdx), frame base (rcx))
 *
 * Runs in function epilogues once the result is in rax: it keeps rax, rdi,
 * rsi, r8 and r9 besides the callee-saved registers, touches no vector
 * register, and changes only r10 and r11. For each short entry, then each
 * long entry, the 32-bit words just below and just above the variable at
 * frame base + offset must hold the guard. A count of zero (or below)
 * reads nothing of its entries or of the frame. */
ENTRY __qalto_rtc_CheckStackVars
	pushq	%rbx
	.cfi_adjust_cfa_offset 8
	.cfi_rel_offset %rbx, 0
	pushq	%r12
	.cfi_adjust_cfa_offset 8
	.cfi_rel_offset %r12, 0
	CHECK_ENTRIES RTC_DESC_SHORT_COUNT, RTC_DESC_SHORT_VARS, movslq, \
		RTC_SHORT_OFFSET, RTC_SHORT_SIZE, RTC_SHORT_ENTRY, .Lshort_failed
	CHECK_ENTRIES RTC_DESC_LONG_COUNT, RTC_DESC_LONG_VARS, movq, \
		RTC_LONG_OFFSET, RTC_LONG_SIZE, RTC_LONG_ENTRY, .Llong_failed

	.cfi_remember_state
	popq	%r12
	.cfi_adjust_cfa_offset -8
	.cfi_restore %r12
	popq	%rbx
	.cfi_adjust_cfa_offset -8
	.cfi_restore %rbx
	ret

	.cfi_restore_state
.Lshort_failed:
	movq	RTC_SHORT_NAME(%r11), %rdi
	jmp	5f
.Llong_failed:
	movq	RTC_LONG_NAME(%r11), %rdi
	/* Two pushes on an entry rsp of 8 mod 16: eight more bytes align the
	 * call. */
5:	subq	$8, %rsp
	.cfi_adjust_cfa_offset 8
	call	__libkvr_rtc_stack_var_failure
	ud2
END __qalto_rtc_CheckStackVars

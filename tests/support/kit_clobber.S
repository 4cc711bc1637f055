/* A routine with a known effect, for the register harness's own test. */
#include "common/asm.inc"

ENTRY_HIDDEN morvat_kit_clobber
	movl	$0x77, %eax
	movq	%rax, %xmm6
	leaq	1(%rdi), %rax
	movl	$0x1234, %ebx
	movl	$0x5678, %r12d
	ret
END morvat_kit_clobber

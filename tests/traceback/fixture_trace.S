// A routine with a .trace record written by hand, as a compiler places it:
// the record's addresses are symbols, so the linker and the dynamic loader
// relocate them with the image.
//
//   void tbk_asm_routine(void (*fn)(void));   calls fn and returns
//   extern const int tbk_asm_call_line;       the source line of the call

        .text
        .globl  tbk_asm_routine
        .type   tbk_asm_routine, @function
tbk_asm_routine:
.Lstart:
        .cfi_startproc
        subq    $8, %rsp
        .cfi_def_cfa_offset 16
        call    *%rdi; .set call_line, __LINE__
.Lafter_call:
        addq    $8, %rsp
        .cfi_def_cfa_offset 8
        ret
        .cfi_endproc
.Lend:
        .size   tbk_asm_routine, .Lend - .Lstart

        .section .rodata
        .globl  tbk_asm_call_line
        .type   tbk_asm_call_line, @object
        .p2align 2
tbk_asm_call_line:
        .long   call_line
        .size   tbk_asm_call_line, 4

// Writable like the data of a program that the loader relocates.
        .section .trace, "aw", @progbits
.Lrecord:
        .byte   10                      // record
        .short  2                       // version
        .byte   0
        .long   .Lrecord_end - .Lrecord
        .quad   .Lstart
        .long   1                       // files
        .long   .Lend - .Lstart
        .short  0
        .short  .Lfile_end - .Lfile
.Lfile: .ascii  "tests/traceback/fixture_trace.S"
.Lfile_end:
        .byte   0x0C, 0                 // routine, 64-bit address
        .short  .Lname_end - .Lname
        .quad   .Lstart
.Lname: .ascii  "tbk_asm_routine"
.Lname_end:
        .byte   0x06                    // line = call_line
        .long   call_line
        .byte   0x08                    // row up to the return address
        .short  .Lafter_call - .Lstart - 1
        .byte   0x04, 1                 // the rest: the next line
        .byte   0x07, .Lend - .Lafter_call - 1
.Lrecord_end:
        .byte   0, 0, 0                 // padding

        .section .note.GNU-stack, "", @progbits

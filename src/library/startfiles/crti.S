/* SPDX-License-Identifier: Apache-2.0 */
/* The opening halves of _init and _fini, as glibc's crti.o has them, but
   marked for IBT and SHSTK. The linker marks the driver only when every
   object is marked, and Debian 12's crti.o is not. */
#include <cet.h>

	.section .init,"ax",@progbits
	.p2align 2
	.globl _init
	.hidden _init
	.type _init, @function
_init:
	_CET_ENDBR
	subq $8, %rsp

	.section .fini,"ax",@progbits
	.p2align 2
	.globl _fini
	.hidden _fini
	.type _fini, @function
_fini:
	_CET_ENDBR
	subq $8, %rsp

	.section .note.GNU-stack,"",@progbits

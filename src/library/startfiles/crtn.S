/* SPDX-License-Identifier: Apache-2.0 */
/* The closing halves of _init and _fini (see crti.S). */
#include <cet.h>

	.section .init,"ax",@progbits
	addq $8, %rsp
	ret

	.section .fini,"ax",@progbits
	addq $8, %rsp
	ret

	.section .note.GNU-stack,"",@progbits

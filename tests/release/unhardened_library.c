/* SPDX-License-Identifier: Apache-2.0 */
/* A library linked without any of the hardening, and with a text
   relocation: the readback has to name every fault. */
int unhardened_value = 1;

#if !defined(_WIN32)
/* An absolute address in the code: the loader has to write to the text. */
__asm__(".text\n.quad unhardened_value\n");
#endif

int unhardened_read(void) { return unhardened_value; }

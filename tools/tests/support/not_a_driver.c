/* SPDX-License-Identifier: Apache-2.0 */
/* A loadable library that is not the driver: it lacks the exports. */
int not_a_driver_export(void);
int not_a_driver_export(void) { return 0; }

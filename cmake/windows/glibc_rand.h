/* METIS draws its random numbers from the C library. Linux's METIS gets glibc's generator;
   this gives the Windows build the same one, so both order the equations alike. */
#ifndef QUELLIN_GLIBC_RAND_H
#define QUELLIN_GLIBC_RAND_H
#include <stdlib.h>
#undef RAND_MAX
#define RAND_MAX 2147483647
int quellin_glibc_rand(void);
void quellin_glibc_srand(unsigned int seed);
#define rand quellin_glibc_rand
#define srand quellin_glibc_srand
#endif

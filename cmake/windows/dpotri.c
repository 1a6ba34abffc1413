/* LAPACK's dpotri, which Debian's OpenBLAS takes from the reference LAPACK and its source
   package leaves out: the inverse from the Cholesky factor as the triangle's inverse (dtrtri)
   times its transpose (dlauum), both OpenBLAS's own, as the reference routine does. */
extern void dtrtri_(const char *uplo, const char *diag, const int *n, double *a, const int *lda, int *info);
extern void dlauum_(const char *uplo, const int *n, double *a, const int *lda, int *info);
extern void xerbla_(const char *name, const int *info, int len);

void dpotri_(const char *uplo, const int *n, double *a, const int *lda, int *info)
{
    *info = 0;
    const char u = *uplo;
    if (u != 'U' && u != 'u' && u != 'L' && u != 'l')
        *info = -1;
    else if (*n < 0)
        *info = -2;
    else if (*lda < (*n > 1 ? *n : 1))
        *info = -4;
    if (*info != 0) {
        const int arg = -*info;
        xerbla_("DPOTRI", &arg, 6);
        return;
    }
    if (*n == 0)
        return;
    dtrtri_(uplo, "N", n, a, lda, info);
    if (*info > 0)
        return;
    dlauum_(uplo, n, a, lda, info);
}

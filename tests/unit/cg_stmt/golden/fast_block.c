{
extern double qkm_invalid(void), qkm_sqrt(double), qkm_exp(double), qkm_log(double), qkm_log2(double), qkm_log10(double);
/* Inputs are copied to locals, and pdv1 stays unwritten until the closing test has passed. */
double qkv_1 = pdv1[2];
double qkv_3 = pdv1[3];
/* A NaN in either input makes the sum NaN, so one test covers both. */
double qkin = qkv_1 + qkv_3;
if ( qkin != qkin ) goto CHECKB_0;
double qkv_0, qkv_2, qkv_4;

qkv_2 = ((qkv_0 = qkc_1) * qkc_2) + qkv_1;

/* Negating a missing value yields QKMACMISSING again. */
qkv_2 = ((qkv_2 != qkv_2 ? QKMACMISSING : -(qkv_2))) / ((*(double*)0xADDR) * qkc_3);

if ( (qkv_2 == qkv_2 && qkv_2>qkc_1) ) {
qkv_3 = QK_IPOW2F(qkv_2, 4139218927227375302UL, 935584814231771350UL);

}
qkv_4 = qkm_sqrt(qkv_3);

if ( FP_RAISED() ) {
goto CHECKB_0;
}
/* Stored only now, so a jump to CHECKB_0 leaves pdv1 as it was on entry. */
pdv1[0] = qkv_0;
pdv1[1] = qkv_2;
pdv1[3] = qkv_3;
pdv1[4] = qkv_4;
stack_trace.stnum = 6;
}
goto ENDB_0;
CHECKB_0: qkchkb = 0; goto QKCHKB;
ENDB_0: ;


lbl: ;

stack_trace.stnum = 7;

if ( pdv1[3] != pdv1[3] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_7;
}

qk_fp_open__();
pdv1[5] = pdv1[3] - qkc_1;

if ( ((*(qk_bits__)&pdv1[5] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
}

STMTEND_7: ;


{
double qkv_0 = pdv1[5];
double qkin = qkv_0;
if ( qkin != qkin ) goto CHECKB_1;
double qkv_1;

qkv_1 = qkv_0;

/* A plain copy needs no closing test, hence the constant 0. */
if ( 0 ) {
goto CHECKB_1;
}
pdv1[0] = qkv_1;
stack_trace.stnum = 8;
}
goto ENDB_1;
CHECKB_1: qkchkb = 1; goto QKCHKB;
ENDB_1: ;



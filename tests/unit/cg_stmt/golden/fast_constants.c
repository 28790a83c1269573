/* Computes branch and constant assignments in locals and stores them once the result's exponent
   bits show a finite number. */
stack_trace.stnum = 1;

STMTEND_1: ;


if ( (pdv1[0] == pdv1[0] && pdv1[0]>qkc_1) ) {

{
double qkv_0 = pdv1[0];
double qkin = qkv_0;
if ( ((*(qk_bits__)&qkin & QK_EXP__) == QK_EXP__) ) goto CHECKB_0;
double qkv_1;

qkv_1 = qkv_0 + qkc_1;

/* Overflow gives infinity, whose exponent bits are all set, so it is caught before pdv1[1]
   changes. */
if ( ((*(qk_bits__)&qkv_1 & QK_EXP__) == QK_EXP__) ) {
goto CHECKB_0;
}
pdv1[1] = qkv_1;
stack_trace.stnum = 2;
}
goto ENDB_0;
CHECKB_0: qkchkb = 0; goto QKCHKB;
ENDB_0: ;


}


else {
stack_trace.stnum = 3;

stack_trace.stnum = 4;

pdv1[1] = qkc_0;

STMTEND_4: ;


}


{
/* Constants only, so there is no input test. */
double qkv_0, qkv_1, qkv_2;

qkv_0 = qkc_2;

qkv_2 = qkv_0 + (qkv_1 = qkc_3);

if ( ((*(qk_bits__)&qkv_2 & QK_EXP__) == QK_EXP__) ) {
goto CHECKB_1;
}
pdv1[2] = qkv_0;
pdv1[3] = qkv_1;
pdv1[4] = qkv_2;
stack_trace.stnum = 7;
}
goto ENDB_1;
CHECKB_1: qkchkb = 1; goto QKCHKB;
ENDB_1: ;



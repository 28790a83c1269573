{
double qkv_0 = pdv1[101];
double qkin = qkv_0;
/* The same bit test recurs throughout: an all-ones exponent field means infinity or NaN, and
   missing values are NaN, so one comparison catches both overflow and missing. */
if ( ((*(qk_bits__)&qkin & QK_EXP__) == QK_EXP__) ) goto CHECKB_0;
double qkv_1, qkv_2;

qkv_1 = qkv_0 * qkc_2;

qkv_2 = qkc_0;

if ( ((*(qk_bits__)&qkv_1 & QK_EXP__) == QK_EXP__) ) {
goto CHECKB_0;
}
/* The stores wait until the product has passed its test, so a jump to CHECKB_0 leaves both targets
   as they were. */
pdv1[100] = qkv_1;
pdv1[102] = qkv_2;
stack_trace.stnum = 2;
}
goto ENDB_0;
CHECKB_0: qkchkb = 0; goto QKCHKB;
ENDB_0: ;


stack_trace.stnum = 3;

{
double qkcv_3_0 = pdv1[100];
double qkcv_3_1 = pdv2->_V__N_;
double *qkab_3_0 = (double *)(thread->pdvs[1] + 0);
long qkli_3 = 1;
/* Both operands stay fixed across passes, so they are tested once here. If either is not finite,
   pass 1 goes straight to the dispatch. */
if ( qkli_3 <= 100 && (((*(qk_bits__)&qkcv_3_0 & QK_EXP__) == QK_EXP__) || ((*(qk_bits__)&qkcv_3_1 & QK_EXP__) == QK_EXP__)) ) { qkcg_fp_clear(); goto CHECKB_1; }
if ( qkli_3 <= 100 ) do {


{

_V___dbl2 = (((double)qkli_3) * qkcv_3_0) + qkcv_3_1;

if ( ((*(qk_bits__)&_V___dbl2 & QK_EXP__) == QK_EXP__) ) {
goto CHECKB_1;
}
*(qkab_3_0 + (qkli_3 - 1)) = _V___dbl2;
}
goto ENDB_1;
CHECKB_1: pdv1[103] = ((double)qkli_3); qkchkb = 1; goto QKCHKB;
/* The dispatch may have changed memory, so the locals are read again before another fast pass uses
   them. */
RETB_1: qkcv_3_0 = pdv1[100]; qkcv_3_1 = pdv2->_V__N_;
if ( (((*(qk_bits__)&qkcv_3_0 & QK_EXP__) == QK_EXP__) || ((*(qk_bits__)&qkcv_3_1 & QK_EXP__) == QK_EXP__)) && !QKSTOPPED && qkli_3 + 1 <= 100 ) { qkli_3 += 1; qkcg_fp_clear(); goto CHECKB_1; }
ENDB_1: ;


CONTINUE_3: ;
if (QKSTOPPED) { pdv1[103] = ((double)qkli_3); rc = 3; goto CMPEND; }


} while ( (qkli_3 += 1) <= 100 );
 /* After a full run the index is left one past the limit, 101. */
 pdv1[103] = qkli_3; }
stack_trace.stnum = 4;
STMTEND_3: ;


stack_trace.stnum = 6;

{
double qkcv_6_0 = pdv1[100];
double qkcv_6_1 = pdv1[102];
double *qkab_6_0 = (double *)(thread->pdvs[1] + 0);
long qkli_6 = 1;
if ( qkli_6 <= 100 && (((*(qk_bits__)&qkcv_6_0 & QK_EXP__) == QK_EXP__) || ((*(qk_bits__)&qkcv_6_1 & QK_EXP__) == QK_EXP__)) ) { qkcg_fp_clear(); goto CHECKB_2; }
if ( qkli_6 <= 100 ) do {


{
double qkcs_2 = qkcv_6_1;

         double qks_0;
/* Four passes are joined when all four fit. From 1 the groups start at 1, 5 and so on up to 97,
   which reads offsets 96 to 99. After a lone checked pass 1 they start at 2, and 98 to 100 run
   singly. */
if ( qkli_6 + 3 <= 100 && !QKSTOPPED ) {
double qkpa_0 = *(qkab_6_0 + (qkli_6 - 1));
if ( qkpa_0 != qkpa_0 ) goto QKFAILB_2;
double qkpb_0 = *(qkab_6_0 + (qkli_6));
if ( qkpb_0 != qkpb_0 ) goto QKFAILB_2;
double qkpc_0 = *(qkab_6_0 + (qkli_6 + 1));
if ( qkpc_0 != qkpc_0 ) goto QKFAILB_2;
double qkpd_0 = *(qkab_6_0 + (qkli_6 + 2));
if ( qkpd_0 != qkpd_0 ) goto QKFAILB_2;
qkcv_6_1 = (((qkcv_6_1 + (qkpa_0 * qkcv_6_0)) + (qkpb_0 * qkcv_6_0)) + (qkpc_0 * qkcv_6_0)) + (qkpd_0 * qkcv_6_0);
/* The total goes back to its value before the group and qkli_6 has not moved, so only the group's
   first pass is dispatched. */
if ( ((*(qk_bits__)&qkcv_6_1 & QK_EXP__) == QK_EXP__) ) { qkcv_6_1 = qkcs_2; goto CHECKB_2; }
qkli_6 += 3;
} else {
{ qks_0 = *(qkab_6_0 + (qkli_6 - 1)); }
if ( qks_0 != qks_0 ) goto QKFAILB_2;
qkcv_6_1 = qkcv_6_1 + (qks_0 * qkcv_6_0);

if ( ((*(qk_bits__)&qkcv_6_1 & QK_EXP__) == QK_EXP__) ) {
QKFAILB_2: ;
qkcv_6_1 = qkcs_2;
goto CHECKB_2;
}
}
}
goto ENDB_2;
/* The running total lives in a local, so it must reach pdv1[102] before the dispatch. The stop
   exit and the loop's end store it too. */
CHECKB_2: pdv1[103] = ((double)qkli_6); pdv1[102] = qkcv_6_1; qkchkb = 2; goto QKCHKB;
RETB_2: qkcv_6_0 = pdv1[100]; qkcv_6_1 = pdv1[102];
if ( (((*(qk_bits__)&qkcv_6_0 & QK_EXP__) == QK_EXP__) || ((*(qk_bits__)&qkcv_6_1 & QK_EXP__) == QK_EXP__)) && !QKSTOPPED && qkli_6 + 1 <= 100 ) { qkli_6 += 1; qkcg_fp_clear(); goto CHECKB_2; }
ENDB_2: ;


CONTINUE_6: ;
if (QKSTOPPED) { pdv1[103] = ((double)qkli_6); pdv1[102] = qkcv_6_1; rc = 3; goto CMPEND; }


} while ( (qkli_6 += 1) <= 100 );
 pdv1[103] = qkli_6; pdv1[102] = qkcv_6_1; }
stack_trace.stnum = 7;
STMTEND_6: ;



/* Divides pdv1[0] by pdv1[1] only when both exceed their limits, then stores the negated pdv1[0]
   either way. */
stack_trace.stnum = 1;

STMTEND_1: ;


/* Comparing a value with itself rejects missing ones, and && skips the second test when the first
   fails. */
if ( ((pdv1[0] == pdv1[0] && pdv1[0]>qkc_1)) && ((pdv1[1] == pdv1[1] && pdv1[1]>qkc_2)) ) {

stack_trace.stnum = 2;

if ( pdv1[0] != pdv1[0] ||
        pdv1[1] != pdv1[1] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_2;
}

qk_fp_open__();
pdv1[2] = pdv1[0] / pdv1[1];

if ( ((*(qk_bits__)&pdv1[2] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,0);
}

STMTEND_2: ;


}


stack_trace.stnum = 3;

pdv1[3] = (pdv1[0] != pdv1[0] ? QKMACMISSING : -(pdv1[0]));

STMTEND_3: ;



/* Runs the assignments and the IF in order, storing each statement's number in stack_trace.stnum
   before its work. A missing value is a NaN, so x != x finds it; the statement then reports and
   jumps to its STMTEND label, past the arithmetic. */
stack_trace.stnum = 1;

pdv1[0] = qkc_1;

STMTEND_1: ;


stack_trace.stnum = 2;

if ( pdv1[0] != pdv1[0] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_2;
}

qk_fp_open__();
pdv1[1] = pdv1[0] + qkc_1;

/* Only infinity and NaN have all exponent bits set, so QK_FP_PENDING() is not consulted for
   ordinary finite results. */
if ( ((*(qk_bits__)&pdv1[1] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
}

STMTEND_2: ;


stack_trace.stnum = 3;

STMTEND_3: ;


/* A missing value fails this test and takes the else branch. */
if ( (pdv1[1] == pdv1[1] && pdv1[1]>qkc_1) ) {

stack_trace.stnum = 4;

if ( pdv1[1] != pdv1[1] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_4;
}


pdv1[2] = pdv1[1] * qkc_2;

if ( ((*(qk_bits__)&pdv1[2] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
}

STMTEND_4: ;


}


else {
stack_trace.stnum = 5;

stack_trace.stnum = 6;

pdv1[2] = *pdv9->_MISS_;

STMTEND_6: ;


}


stack_trace.stnum = 7;

if ( pdv1[2] != pdv1[2] ||
        pdv1[1] != pdv1[1] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_7;
}


pdv1[3] = pdv1[2] / pdv1[1];

if ( ((*(qk_bits__)&pdv1[3] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
}

STMTEND_7: ;



/* Evaluates three assignments with a check after each arithmetic operation, keeping intermediate
   results in pdv6. Slots of pdv6 are reused between statements, so a value there holds only within
   its own statement. Missing operands are reported before the arithmetic that would use them. */
stack_trace.stnum = 1;

if ( pdv1[1] != pdv1[1] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_1;
}

qk_fp_open__();
pdv1[0] = pdv1[1] / qkc_2;

if ( ((*(qk_bits__)&pdv1[0] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,0);
}

STMTEND_1: ;


stack_trace.stnum = 2;

/* A missing operand becomes QKMACMISSING instead of having its sign bit flipped. */
pdv6[0] = (pdv1[0] != pdv1[0] ? QKMACMISSING : -(pdv1[0]));

if ( pdv6[0] != pdv6[0] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_2;
}


pdv1[2] = pdv6[0] * qkc_3;

if ( ((*(qk_bits__)&pdv1[2] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,0);
}

STMTEND_2: ;


stack_trace.stnum = 3;

/* C's < is false whenever a side is NaN, so missing operands go to CMPNCOMP. For ordinary numbers
   the result is 1 or 0: 2 against 5 stores 1. */
pdv6[0] = ((pdv1[0] != pdv1[0])||(pdv1[2] != pdv1[2])) ? CMPNCOMP(pdv1[0],pdv1[2],(opptr)0xADDR): (pdv1[0]<pdv1[2]);

pdv6[1] = (pdv1[2] != pdv1[2] ? QKMACMISSING : -(pdv1[2]));

/* Settles earlier conditions before CMPEXP, which reports through its return code. */
FP_SYNC();
thread->fbrg_rc = CMPEXP(pdv6[1],&pdv6[2]);
if ( thread->fbrg_rc ) {
CMPERR(thread,thread->fbrg_rc,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,0);
}

if ( pdv6[2] != pdv6[2] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,1);
goto PAST3_2;
}


pdv6[3] = pdv6[2] / qkc_4;

if ( ((*(qk_bits__)&pdv6[3] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,0);
}
PAST3_2:


if ( pdv6[0] != pdv6[0] ||
        pdv6[3] != pdv6[3] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_3;
}


pdv1[3] = pdv6[0] + pdv6[3];

if ( ((*(qk_bits__)&pdv1[3] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,0);
}

STMTEND_3: ;



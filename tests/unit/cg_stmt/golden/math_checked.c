/* Runs three dependent calculations: a square root plus a constant, an exponential of that result
   scaled down, and a scaled logarithm of the sum of both. A missing operand or a failing return
   code is reported through CMPERR and jumps to the end label of its own statement, so the next
   statement still runs. */
stack_trace.stnum = 1;

qk_fp_open__();
thread->fbrg_rc = CMPSQRT(pdv1[1],&_V___dbl1);
if ( thread->fbrg_rc ) {
CMPERR(thread,thread->fbrg_rc,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
goto STMTEND_1;
}
if ( _V___dbl1 != _V___dbl1 ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_1;
}

pdv1[0] = _V___dbl1 + qkc_1;

/* QK_FP_PENDING is consulted only for a result that is not finite. An infinity with no pending
   condition goes unreported. */
if ( ((*(qk_bits__)&pdv1[0] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
}

STMTEND_1: ;


stack_trace.stnum = 2;

if ( pdv1[0] != pdv1[0] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_2;
}


_V___dbl1 = pdv1[0] / qkc_10;

/* The quotient is checked before CMPEXP receives it, with ERR2_1 as the target for a pending
   condition. */
if ( ((*(qk_bits__)&_V___dbl1 & QK_EXP__) == QK_EXP__) ) FP_SYNC_TO(ERR2_1);
thread->fbrg_rc = CMPEXP(_V___dbl1,&pdv1[2]);
if ( thread->fbrg_rc ) {
CMPERR(thread,thread->fbrg_rc,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
goto STMTEND_2;
}

goto PAST2_1;
ERR2_1: ;
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
PAST2_1:


STMTEND_2: ;


stack_trace.stnum = 3;

if ( pdv1[2] != pdv1[2] ||
        pdv1[0] != pdv1[0] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_3;
}


_V___dbl1 = pdv1[2] + pdv1[0];

if ( ((*(qk_bits__)&_V___dbl1 & QK_EXP__) == QK_EXP__) ) FP_SYNC_TO(ERR3_2);
_V___dbl2 = CMPLOG(thread,_V___dbl1,(opptr)0xADDR,(stptr)0xADDR,0);
if ( thread->fbrg_rc ) {
CMPERR(thread,thread->fbrg_rc,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
goto STMTEND_3;
}
if ( _V___dbl2 != _V___dbl2 ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_3;
}

pdv1[3] = _V___dbl2 * qkc_2;

if ( ((*(qk_bits__)&pdv1[3] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
/* The label sits inside the if body so the earlier sum and this product share one report. */
ERR3_2: ;
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
}

STMTEND_3: ;



/* Passes values down a chain of statements, mixing guarded arithmetic with negation, a copy, a
   comparison and a running sum that carry no guard of their own. Each statement reads what earlier
   ones left in pdv1 or pdv3, so their order matters. Reported problems do not stop the chain. */
stack_trace.stnum = 1;

if ( pdv1[1] != pdv1[1] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_1;
}

qk_fp_open__();
pdv1[0] = pdv1[1] / qkc_2;

if ( ((*(qk_bits__)&pdv1[0] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
}

STMTEND_1: ;


stack_trace.stnum = 2;

_V___dbl1 = (pdv1[0] != pdv1[0] ? QKMACMISSING : -(pdv1[0]));

FP_SYNC();
thread->fbrg_rc = CMPEXP(_V___dbl1,&pdv1[2]);
if ( thread->fbrg_rc ) {
CMPERR(thread,thread->fbrg_rc,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,0);
}

STMTEND_2: ;


stack_trace.stnum = 3;

if ( pdv1[2] != pdv1[2] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_3;
}


pdv1[3] = pdv1[2] * qkc_3;

if ( ((*(qk_bits__)&pdv1[3] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
}

STMTEND_3: ;


stack_trace.stnum = 4;

pdv1[4] = (pdv1[3] != pdv1[3] ? QKMACMISSING : -(pdv1[3]));

STMTEND_4: ;


stack_trace.stnum = 5;

/* A plain copy carries a missing value along without reporting it. */
pdv1[5] = pdv1[4];

STMTEND_5: ;


stack_trace.stnum = 6;

pdv1[6] = ((pdv1[5] != pdv1[5])||(pdv1[0] != pdv1[0])) ? CMPNCOMP(pdv1[5],pdv1[0],(opptr)0xADDR): (pdv1[5]<pdv1[0]);

STMTEND_6: ;


stack_trace.stnum = 7;

if ( pdv1[3] != pdv1[3] ||
        pdv1[4] != pdv1[4] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_7;
}


/* pdv1[4] is the negation of pdv1[3], so this doubles it: 1.5 gives 3. */
pdv1[7] = pdv1[3] - pdv1[4];

if ( ((*(qk_bits__)&pdv1[7] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
}

STMTEND_7: ;


stack_trace.stnum = 8;

/* A missing addend counts as 0 and a missing total is replaced by the addend: 5 plus missing stays
   5, missing plus 3 becomes 3, and two missing values stay missing. */
pdv3->_V_s = ZMISS(pdv3->_V_s) ? pdv1[7] : (pdv3->_V_s + (ZMISS(pdv1[7])?0:(pdv1[7])));

STMTEND_8: ;


stack_trace.stnum = 9;

if ( pdv3->_V_s != pdv3->_V_s ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_9;
}

/* The sum above has no guard, so the conditions are opened afresh here before this division is
   judged. */
qk_fp_open__();
pdv1[8] = pdv3->_V_s / qkc_4;

if ( ((*(qk_bits__)&pdv1[8] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
}

STMTEND_9: ;



/* Runs counting loops with constant and with computed limits, one nested in another, around
   assignments and an IF. Passes end at a CONTINUE label, where QKSTOP() runs before the index is
   stepped. */
stack_trace.stnum = 1;

pdv1[0] = qkc_0;

STMTEND_1: ;


stack_trace.stnum = 2;

qk_fp_open__();
/* The limit is a constant, so it stands in the test without a tolerance. After a full run the
   index is left at 21. */
for ( pdv1[1] = 1.; !ZMISS(pdv1[1]) && pdv1[1] <= 20.; pdv1[1] += 1 ) {


stack_trace.stnum = 3;

if ( pdv1[1] != pdv1[1] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_3;
}


pdv1[2] = pdv1[1] * qkc_0_5;

if ( ((*(qk_bits__)&pdv1[2] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
}

STMTEND_3: ;


stack_trace.stnum = 4;

STMTEND_4: ;


/* A missing value fails the comparison, so the else branch takes it. */
if ( (pdv1[2] == pdv1[2] && pdv1[2]>qkc_3) ) {

stack_trace.stnum = 5;

if ( pdv1[0] != pdv1[0] ||
        pdv1[2] != pdv1[2] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_5;
}


pdv1[0] = pdv1[0] + pdv1[2];

if ( ((*(qk_bits__)&pdv1[0] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
}

STMTEND_5: ;


}


else {
stack_trace.stnum = 6;

stack_trace.stnum = 7;

if ( pdv1[0] != pdv1[0] ||
        pdv1[2] != pdv1[2] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_7;
}


pdv1[0] = pdv1[0] - pdv1[2];

if ( ((*(qk_bits__)&pdv1[0] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
}

STMTEND_7: ;


}


stack_trace.stnum = 8;

if ( pdv1[0] != pdv1[0] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_8;
}


pdv1[3] = pdv1[0] * qkc_2;

if ( ((*(qk_bits__)&pdv1[3] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
}

STMTEND_8: ;


CONTINUE_2: ;
QKSTOP();


}
STMTEND_2: ;


stack_trace.stnum = 10;

if ( pdv1[5] != pdv1[5] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_10;
}

qk_fp_open__();
pdv1[4] = pdv1[5] * qkc_2;

if ( ((*(qk_bits__)&pdv1[4] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
}

STMTEND_10: ;


stack_trace.stnum = 11;

{
double toval_1;
/* The limit is read once, so later changes to pdv1[7] do not move it. A missing limit becomes
   MACNBIG, so the next test catches both; it reports, and the loop, being the else part, does not
   run. Otherwise a small tolerance is added: with a limit of 2.999999999 the pass for 3 is still
   made. */
toval_1 = (ZMISS(pdv1[7])?MACNBIG:(pdv1[7]));
if (toval_1 == MACNBIG) { 
CMPERR(thread,-2130720741,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_NONE,0);
} else 
for ( pdv1[6] = 1., toval_1 += 1.053671212772351e-08; !ZMISS(pdv1[6]) && pdv1[6] <= toval_1; pdv1[6] += 1 ) {


stack_trace.stnum = 12;

if ( pdv1[4] != pdv1[4] ||
        pdv1[6] != pdv1[6] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_12;
}


pdv1[4] = pdv1[4] * pdv1[6];

if ( ((*(qk_bits__)&pdv1[4] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
}

STMTEND_12: ;


stack_trace.stnum = 13;

STMTEND_13: ;


if ( (pdv1[4] == pdv1[4] && pdv1[4]>qkc_2) ) {

stack_trace.stnum = 14;

/* Skips the inner loop but still reaches the outer loop's QKSTOP() and step. */
goto CONTINUE_11 ;

}


stack_trace.stnum = 15;

for ( pdv1[8] = 1.; !ZMISS(pdv1[8]) && pdv1[8] <= 2.; pdv1[8] += 1 ) {


stack_trace.stnum = 16;

/* Setting the index to missing ends the loop after this pass: adding 1 keeps it missing, and the
   head test refuses it. */
pdv1[8] = *pdv9->_MISS_;

STMTEND_16: ;


CONTINUE_15: ;
QKSTOP();


}
STMTEND_15: ;


CONTINUE_11: ;
QKSTOP();


/* Opened again for the multiplication in the next pass, which has no open of its own. It stands
   below CONTINUE_11, so skipped passes get it too. */
qk_fp_open__();
} }
STMTEND_11: ;



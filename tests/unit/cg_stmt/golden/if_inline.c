/* Writes conditions as one C expression where their parts need no error report of their own. The
   last condition contains a division that can fail, so it is worked out in steps through pdv6
   before its branch is chosen. */
stack_trace.stnum = 1;

STMTEND_1: ;


/* The && skips the call to CMPCCOMP when the numeric test fails. */
if ( ((pdv1[0] == pdv1[0] && pdv1[0]>qkc_3)) && CMPCCOMP(&pdv3->_V_name, pdv9->_LIT_, ctx->gcmp,(opptr)0xADDR) ) {

stack_trace.stnum = 2;

pdv1[1] = qkc_1;

STMTEND_2: ;


}


stack_trace.stnum = 3;

STMTEND_3: ;


if ( !((((pdv1[0] != pdv1[0])||(pdv1[1] != pdv1[1])) ? CMPNCOMP(pdv1[0],pdv1[1],(opptr)0xADDR): (pdv1[0]<pdv1[1])) || CMPCCOMP(&pdv3->_V_name, pdv9->_LIT_3, ctx->gcmp,(opptr)0xADDR)) ) {

stack_trace.stnum = 4;

pdv1[1] = qkc_2;

STMTEND_4: ;


}


stack_trace.stnum = 5;

for(;;) {

/* Tested at the head, so the body may not run at all. */
if ( !(((pdv1[0] == pdv1[0] && pdv1[0]>qkc_0)) && (((pdv1[1] != pdv1[1])||(pdv1[0] != pdv1[0])) ? CMPNCOMP(pdv1[1],pdv1[0],(opptr)0xADDR): (pdv1[1]>=pdv1[0]))) ) break;


stack_trace.stnum = 6;

if ( pdv1[0] != pdv1[0] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_6;
}

qk_fp_open__();
pdv1[0] = pdv1[0] - qkc_1;

if ( ((*(qk_bits__)&pdv1[0] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
}

STMTEND_6: ;


CONTINUE_5: ;
QKSTOP();


}
STMTEND_5: ;


stack_trace.stnum = 8;

/* Opened once before the loop; the addition inside relies on it on every pass. */
qk_fp_open__();
for(;;) {


stack_trace.stnum = 9;

if ( pdv1[0] != pdv1[0] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_9;
}


pdv1[0] = pdv1[0] + qkc_1;

if ( ((*(qk_bits__)&pdv1[0] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
}

STMTEND_9: ;


CONTINUE_8: ;
QKSTOP();


/* Tested after the body, which therefore runs at least once. */
if ( ((pdv1[0] == pdv1[0] && pdv1[0]>=qkc_3)) || (CMPNCOMP(pdv1[0],pdv1[1],(opptr)0xADDR)) ) break;


}
STMTEND_8: ;


stack_trace.stnum = 11;

pdv6[3] = QKMACMISSING;
if ( pdv1[0] != pdv1[0] ||
        pdv1[1] != pdv1[1] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,1);
/* Skips only the division, not the statement: the condition still has to get a value. */
goto PAST11_2;
}

qk_fp_open__();
pdv6[0] = pdv1[0] / pdv1[1];

if ( ((*(qk_bits__)&pdv6[0] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,0);
}
PAST11_2:


FP_SYNC();
pdv6[1] = (pdv6[0] == pdv6[0] && pdv6[0]>qkc_1);

/* -- Begin short circuiting for  AND / OR */
if ((ZMISS(pdv6[1])) || (!pdv6[1])) {
/* A false left side settles the AND, so the right side is not evaluated. */
pdv6[3] = 0.0;
goto SHORT_CIRCUIT_11_1;
}

FP_SYNC();
/* A missing value counts as less and gives 1. */
pdv6[2] = (pdv1[0] != pdv1[0] || pdv1[0]<qkc_5);

pdv6[3] = ((ZMISS(pdv6[1])?0:(pdv6[1])) && (ZMISS(pdv6[2])?0:(pdv6[2])));

/* -- Branch for short circuit */
SHORT_CIRCUIT_11_1:;

STMTEND_11: ;


/* A missing condition counts as false, though NaN != 0 alone would be true. */
if ( pdv6[3] == pdv6[3] && pdv6[3] != 0 ) {

stack_trace.stnum = 12;

pdv1[1] = qkc_3;

STMTEND_12: ;


}



/* Runs two loops whose conditions contain a division, so each condition is computed in steps
   through pdv6. The first is tested before the body, the second after it. */
stack_trace.stnum = 1;

qk_fp_open__();
for(;;) {

if ( pdv1[0] != pdv1[0] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,1);
goto PAST2_0;
}


pdv6[0] = qkc_1 / pdv1[0];

if ( ((*(qk_bits__)&pdv6[0] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,0);
/* A floating-point error in the condition ends the loop, while a missing operand only skips the
   division. */
FP_SYNC(); goto STMTEND_1;
}
PAST2_0:


FP_SYNC();
pdv6[1] = (pdv6[0] != pdv6[0] || pdv6[0]<qkc_3);

/* Leaves when the condition is false or missing. */
if ( ZMISS(pdv6[1]) || pdv6[1] == 0. ) break;

 
stack_trace.stnum = 2;

if ( pdv1[1] != pdv1[1] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_2;
}


pdv1[1] = pdv1[1] + qkc_1;

if ( ((*(qk_bits__)&pdv1[1] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
}

STMTEND_2: ;


CONTINUE_1: ;
QKSTOP();


}
STMTEND_1: ;


stack_trace.stnum = 4;

qk_fp_open__();
for(;;) {


stack_trace.stnum = 5;

if ( pdv1[1] != pdv1[1] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_5;
}


pdv1[1] = pdv1[1] + qkc_1;

if ( ((*(qk_bits__)&pdv1[1] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
}

STMTEND_5: ;


/* Stands before the condition, so a pass cut short would still be tested. */
CONTINUE_4: ;
QKSTOP();


if ( pdv1[1] != pdv1[1] ||
        pdv1[0] != pdv1[0] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,1);
goto PAST6_3;
}


pdv6[0] = pdv1[1] / pdv1[0];

if ( ((*(qk_bits__)&pdv6[0] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,0);
FP_SYNC(); goto STMTEND_4;
}
PAST6_3:


FP_SYNC();
pdv6[1] = (pdv6[0] == pdv6[0] && pdv6[0]>qkc_3);

/* The opposite sense: a true condition ends this loop, and a missing quotient gives 0 and repeats
   it. */
if ( ZMISS(pdv6[1]) || pdv6[1] != 0. ) break;

 
}
STMTEND_4: ;



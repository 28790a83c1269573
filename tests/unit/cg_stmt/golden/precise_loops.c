/* Computes a scaled quotient, then runs two loops steered by a quotient of pdv1[3] and pdv1[4].
   The first loop tests before its body and the second after it, so the second body is entered at
   least once. The first loop changes both operands, and the second starts from what it left. A
   failed division in either test ends that loop. */
stack_trace.stnum = 1;

if ( pdv1[1] != pdv1[1] ||
        pdv1[2] != pdv1[2] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,1);
goto PAST1_0;
}

qk_fp_open__();
pdv6[0] = pdv1[1] / pdv1[2];

if ( ((*(qk_bits__)&pdv6[0] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,0);
}
PAST1_0:


if ( pdv6[0] != pdv6[0] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_1;
}


pdv1[0] = pdv6[0] * qkc_2;

if ( ((*(qk_bits__)&pdv1[0] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,0);
}

STMTEND_1: ;


stack_trace.stnum = 2;

for(;;) {

if ( pdv1[3] != pdv1[3] ||
        pdv1[4] != pdv1[4] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,1);
goto PAST3_2;
}


pdv6[0] = pdv1[3] / pdv1[4];

if ( ((*(qk_bits__)&pdv6[0] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,0);
/* A division by zero with a pending condition ends here: after the report the loop is left, since
   there is no usable quotient to test. */
FP_SYNC(); goto STMTEND_2;
}
PAST3_2:


FP_SYNC();
/* A missing quotient ranks below every number, so it makes the condition 1 and the loop goes on.
   With limit 5 and step 1, starting from 3 and 4, the quotients 3/4, 4/3 and 5/2 allow three
   passes, and 6/1 ends the loop. */
pdv6[1] = (pdv6[0] != pdv6[0] || pdv6[0]<qkc_5);

if ( ZMISS(pdv6[1]) || pdv6[1] == 0. ) break;

 
stack_trace.stnum = 3;

if ( pdv1[3] != pdv1[3] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_3;
}


pdv1[3] = pdv1[3] + qkc_1;

if ( ((*(qk_bits__)&pdv1[3] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,0);
}

STMTEND_3: ;


stack_trace.stnum = 4;

if ( pdv1[4] != pdv1[4] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_4;
}


pdv1[4] = pdv1[4] - qkc_1;

if ( ((*(qk_bits__)&pdv1[4] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,0);
}

STMTEND_4: ;


CONTINUE_2: ;
/* Checks for a stop request on each pass, since the loop has no fixed count. */
QKSTOP();


}
STMTEND_2: ;


stack_trace.stnum = 6;

for(;;) {


stack_trace.stnum = 7;

if ( pdv1[3] != pdv1[3] ||
        pdv1[0] != pdv1[0] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_7;
}

qk_fp_open__();
pdv1[3] = pdv1[3] + pdv1[0];

if ( ((*(qk_bits__)&pdv1[3] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,0);
}

STMTEND_7: ;


CONTINUE_6: ;
QKSTOP();


if ( pdv1[3] != pdv1[3] ||
        pdv1[4] != pdv1[4] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,1);
goto PAST8_6;
}


pdv6[0] = pdv1[3] / pdv1[4];

if ( ((*(qk_bits__)&pdv6[0] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,0);
FP_SYNC(); goto STMTEND_6;
}
PAST8_6:


FP_SYNC();
/* Here a missing quotient gives 0, because it cannot exceed the limit, so the loop continues. The
   break below is taken on 1, the reverse of the first loop. */
pdv6[1] = (pdv6[0] == pdv6[0] && pdv6[0]>qkc_9);

if ( ZMISS(pdv6[1]) || pdv6[1] != 0. ) break;

 
}
STMTEND_6: ;



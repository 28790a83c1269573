/* Follows jumps between labels: two backward jumps to top while pdv1[2] is below a limit, then a
   link to sub that comes back to its return label, then a jump to done. */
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


top: ;

stack_trace.stnum = 2;

if ( pdv1[2] != pdv1[2] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_2;
}


pdv1[2] = pdv1[2] + qkc_1;

if ( ((*(qk_bits__)&pdv1[2] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
}

STMTEND_2: ;


stack_trace.stnum = 3;

STMTEND_3: ;


if ( (pdv1[2] != pdv1[2] || pdv1[2]<qkc_3) ) {

stack_trace.stnum = 4;

QKSTOP();
goto top;


}


stack_trace.stnum = 5;

/* A running sum: a missing total is replaced by the addend, and a missing addend counts as 0.
   Missing, then 4, then missing leaves 4. */
pdv3->_V_s = ZMISS(pdv3->_V_s) ? pdv1[0] : (pdv3->_V_s + (ZMISS(pdv1[0])?0:(pdv1[0])));

STMTEND_5: ;


stack_trace.stnum = 6;

STMTEND_6: ;


if ( (pdv1[2] != pdv1[2] || pdv1[2]<qkc_5) ) {

stack_trace.stnum = 7;

QKSTOP();
/* The addition at top has no open of its own, so this jump supplies one. */
qk_fp_open__();
goto top;


}


stack_trace.stnum = 8;

/* Tested before the push, so linkdepth never passes MAXLINKDEPTH here. */
if ( thread->linkdepth == MAXLINKDEPTH ) {
CMPERR(thread,-2130720747,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_NONE,0);
goto CMPEND;
}
/* The 0 pushed matches _LINKRET_0, the label to resume at. */
thread->linkstack[thread->linkdepth++] = 0;
goto sub;
_LINKRET_0: ;


stack_trace.stnum = 9;

QKSTOP();
/* Without this jump control would fall into sub with no link pushed for it. */
goto done;


sub: ;

stack_trace.stnum = 10;

if ( pdv1[0] != pdv1[0] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_10;
}

qk_fp_open__();
pdv1[3] = pdv1[0] / qkc_3;

if ( ((*(qk_bits__)&pdv1[3] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
}

STMTEND_10: ;


stack_trace.stnum = 11;

goto _LINKPOP;


done: ;

stack_trace.stnum = 12;

if ( pdv1[3] != pdv1[3] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_12;
}

qk_fp_open__();
pdv1[4] = pdv1[3] * qkc_2;

if ( ((*(qk_bits__)&pdv1[4] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
}

STMTEND_12: ;



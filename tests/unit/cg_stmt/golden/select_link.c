/* Picks one branch by comparing pdv1[0] with constants, then calls the code at back as a
   subroutine and ends the run. Each branch leaves through SELECTEND_1. */
stack_trace.stnum = 1;

{

stack_trace.stnum = 2;

STMTEND_2: ;


if ( CMPNCOMP(pdv1[0],qkc_1,(opptr)0xADDR) ) {

stack_trace.stnum = 3;

pdv1[1] = qkc_1;

STMTEND_3: ;


goto SELECTEND_1;
}


stack_trace.stnum = 4;

STMTEND_4: ;


if ( CMPNCOMP(pdv1[0],qkc_2,(opptr)0xADDR) ) {

stack_trace.stnum = 5;

{

stack_trace.stnum = 6;

pdv1[1] = qkc_2;

STMTEND_6: ;


stack_trace.stnum = 7;

pdv1[2] = qkc_3;

STMTEND_7: ;


}
goto SELECTEND_1;
}


stack_trace.stnum = 9;

{

stack_trace.stnum = 10;

pdv1[1] = qkc_0;

STMTEND_10: ;


stack_trace.stnum = 11;

goto SELECTEND_1;
}


stack_trace.stnum = 11;

SELECTEND_1: ;
}


stack_trace.stnum = 12;

/* Testing the depth before the push keeps the index below MAXLINKDEPTH. */
if ( thread->linkdepth == MAXLINKDEPTH ) {
CMPERR(thread,-2130720747,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_NONE,0);
goto CMPEND;
}
/* The pushed 0 matches the number in _LINKRET_0, where the caller resumes. */
thread->linkstack[thread->linkdepth++] = 0;
goto back;
_LINKRET_0: ;


stack_trace.stnum = 13;

rc = 3;
/* Without this jump control would fall into back a second time. */
goto CMPEND;


back: ;

stack_trace.stnum = 14;

if ( pdv1[1] != pdv1[1] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_14;
}

qk_fp_open__();
pdv1[1] = pdv1[1] + qkc_1;

if ( ((*(qk_bits__)&pdv1[1] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
}

STMTEND_14: ;


stack_trace.stnum = 15;

goto _LINKPOP;



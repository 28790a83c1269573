/* Evaluates comparisons, array elements and constant arithmetic, each into its own pdv1 slot. A
   failed subscript or power test reports and jumps to the statement's end, so the target is left
   unassigned by that statement. */
stack_trace.stnum = 1;

pdv1[0] = CMPNCOMP(pdv1[1],pdv1[2],(opptr)0xADDR);

STMTEND_1: ;


stack_trace.stnum = 2;

pdv1[3] = CMPNCOMP(pdv1[1],qkc_1,(opptr)0xADDR);

STMTEND_2: ;


stack_trace.stnum = 3;

/* The inline < serves only two nonmissing operands; a NaN on either side would make it false, so
   CMPNCOMP decides those. */
pdv1[4] = ((pdv1[1] != pdv1[1])||(pdv1[2] != pdv1[2])) ? CMPNCOMP(pdv1[1],pdv1[2],(opptr)0xADDR): (pdv1[1]<pdv1[2]);

STMTEND_3: ;


stack_trace.stnum = 4;

pdv1[5] = CMPCCOMP(pdv9->_LIT_, &pdv3->_V_s, ctx->gcmp,(opptr)0xADDR);

STMTEND_4: ;


stack_trace.stnum = 5;

pdv1[6] = CMPCCOMP(&pdv3->_V_s, pdv9->_LIT_3, ctx->gcmp,(opptr)0xADDR);

STMTEND_5: ;


stack_trace.stnum = 6;

pdv1[7] = CMPCCOMP(&pdv3->_V_s, &pdv3->_V_t, ctx->gcmp,(opptr)0xADDR);

STMTEND_6: ;


stack_trace.stnum = 7;

pdv1[14] = (* GET_ARRAY_ELEM_NUM(pdv8->_V_m,5,thread,0));

STMTEND_7: ;


stack_trace.stnum = 8;

if ( ZMISS(pdv1[16])||pdv1[16]<1.||pdv1[16]>2
    || ZMISS(pdv1[17])||pdv1[17]<1.||pdv1[17]>3) {
CMPERR(thread,-2130720751,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
goto STMTEND_8;
}
/* Elements lie row by row, three to a row: row 2, column 3 gives 2 + 1*3 = 5, the last of six. The
   tests above must come first, since they keep index within 0 to 5. */
index = ((long)pdv1[17]-1) + ((long)pdv1[16]-1)*3;
pdv1[15] = ((double *)(thread->pdvs[1] + 64))[index];

STMTEND_8: ;


stack_trace.stnum = 9;

/* The row is a constant, so only its upper bound is tested here. */
if (qkc_1>2
    || ZMISS(pdv1[17])||pdv1[17]<1.||pdv1[17]>3) {
CMPERR(thread,-2130720751,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_NONE,0);
goto STMTEND_9;
}
index = ((long)pdv1[17]-1);
((double *)(thread->pdvs[1] + 64))[index] = qkc_4;

STMTEND_9: ;


stack_trace.stnum = 10;

qk_fp_open__();
pdv1[18] = (*(double*)0xADDR) * qkc_10;

if ( ((*(qk_bits__)&pdv1[18] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
}

STMTEND_10: ;


stack_trace.stnum = 11;

pdv1[19] = (*(double*)0xADDR) / qkc_0;

if ( ((*(qk_bits__)&pdv1[19] & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
}

STMTEND_11: ;


stack_trace.stnum = 12;

pdv1[20] = CMPPOW(thread,qkc_1e200, qkc_2,(opptr)0xADDR,(stptr)0xADDR,0);
/* CMPPOW hands back its status in thread->fbrg_rc, which is tested before the floating-point
   check. */
if ( thread->fbrg_rc ) {
CMPERR(thread,thread->fbrg_rc,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
goto STMTEND_12;
}

if (QK_FP_PENDING()) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
}

STMTEND_12: ;



/**** STMT_1: a = x / 2 ; ****/

   stack_trace.stnum = 1;

   if ( pdv1[1] != pdv1[1] ) {
      CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
      goto STMTEND_1;
   }

   qk_fp_open__(&qkcg_mxcsr_clean);
      pdv1[0] = pdv1[1] / qkc_2;

      if ( ((*(qk_bits__)&pdv1[0] & QK_EXP__) == QK_EXP__) ) { if (QK_FP_PENDING()) goto ERR1_0; } goto PAST1_0;
      ERR1_0: qk_exc_label__ = 0;
         CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
      PAST1_0:


   STMTEND_1: ;


top: ;

/**** STMT_2: n = n + 1 ; ****/

   stack_trace.stnum = 2;

   if ( pdv1[2] != pdv1[2] ) {
      CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
      goto STMTEND_2;
   }


      pdv1[2] = pdv1[2] + qkc_1;

      if ( ((*(qk_bits__)&pdv1[2] & QK_EXP__) == QK_EXP__) ) { if (QK_FP_PENDING()) goto ERR2_1; } goto PAST2_1;
      ERR2_1: qk_exc_label__ = 0;
         CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
      PAST2_1:


   STMTEND_2: ;


/**** STMT_3: if n < 3 then ****/

   stack_trace.stnum = 3;

   STMTEND_3: ;


   if ( (ZMISS(pdv1[2]) || pdv1[2]<qkc_3) ) {

/**** STMT_4: goto top ; ****/

      stack_trace.stnum = 4;

      QKSTOP();
      goto top;


   }


/**** STMT_5: s + a ; ****/

   stack_trace.stnum = 5;

   pdv3->_V_s = ZMISS(pdv3->_V_s) ? pdv1[0] : (pdv3->_V_s + (ZMISS(pdv1[0])?0:(pdv1[0])));

   STMTEND_5: ;


/**** STMT_6: if n < 5 then ****/

   stack_trace.stnum = 6;

   STMTEND_6: ;


   if ( (ZMISS(pdv1[2]) || pdv1[2]<qkc_5) ) {

/**** STMT_7: goto top ; ****/

      stack_trace.stnum = 7;

      QKSTOP();
      qk_fp_open__(&qkcg_mxcsr_clean);
      goto top;


   }


/**** STMT_8: link sub ; ****/

   stack_trace.stnum = 8;

   if ( thread->linkdepth == MAXLINKDEPTH ) {
      CMPERR(thread,-2130720747,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_NONE,0);
      goto CMPEND;
   }
   thread->linkstack[thread->linkdepth++] = 0;
   goto sub;
   _LINKRET_0: ;


/**** STMT_9: goto done ; ****/

   stack_trace.stnum = 9;

   QKSTOP();
   goto done;


sub: ;

/**** STMT_10: b = a / 3 ; ****/

   stack_trace.stnum = 10;

   if ( pdv1[0] != pdv1[0] ) {
      CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
      goto STMTEND_10;
   }

   qk_fp_open__(&qkcg_mxcsr_clean);
      pdv1[3] = pdv1[0] / qkc_3;

      if ( ((*(qk_bits__)&pdv1[3] & QK_EXP__) == QK_EXP__) ) { if (QK_FP_PENDING()) goto ERR10_2; } goto PAST10_2;
      ERR10_2: qk_exc_label__ = 0;
         CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
      PAST10_2:


   STMTEND_10: ;


/**** STMT_11: return ; ****/

   stack_trace.stnum = 11;

   goto _LINKPOP;


done: ;

/**** STMT_12: c = b * 2 ; ****/

   stack_trace.stnum = 12;

   if ( pdv1[3] != pdv1[3] ) {
      CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
      goto STMTEND_12;
   }

   qk_fp_open__(&qkcg_mxcsr_clean);
      pdv1[4] = pdv1[3] * qkc_2;

      if ( ((*(qk_bits__)&pdv1[4] & QK_EXP__) == QK_EXP__) ) { if (QK_FP_PENDING()) goto ERR12_3; } goto PAST12_3;
      ERR12_3: qk_exc_label__ = 0;
         CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
      PAST12_3:


   STMTEND_12: ;



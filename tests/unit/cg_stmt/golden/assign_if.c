/**** STMT_1: x = 1 ; ****/

   stack_trace.stnum = 1;

   pdv1[0] = qkc_1;

   STMTEND_1: ;


/**** STMT_2: y = x + 1 ; ****/

   stack_trace.stnum = 2;

   if ( pdv1[0] != pdv1[0] ) {
      CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
      goto STMTEND_2;
   }

   qk_fp_open__(&qkcg_mxcsr_clean);
      pdv1[1] = pdv1[0] + qkc_1;

      if ( ((*(qk_bits__)&pdv1[1] & QK_EXP__) == QK_EXP__) ) { if (QK_FP_PENDING()) goto ERR2_0; } goto PAST2_0;
      ERR2_0: qk_exc_label__ = 0;
         CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
      PAST2_0:


   STMTEND_2: ;


/**** STMT_3: if y > 1 then ****/

   stack_trace.stnum = 3;

   STMTEND_3: ;


   if ( (!ZMISS(pdv1[1]) && pdv1[1]>qkc_1) ) {

/**** STMT_4: z = y * 2 ; ****/

      stack_trace.stnum = 4;

      if ( pdv1[1] != pdv1[1] ) {
         CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
         goto STMTEND_4;
      }


         pdv1[2] = pdv1[1] * qkc_2;

         if ( ((*(qk_bits__)&pdv1[2] & QK_EXP__) == QK_EXP__) ) { if (QK_FP_PENDING()) goto ERR4_1; } goto PAST4_1;
         ERR4_1: qk_exc_label__ = 0;
            CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
         PAST4_1:


      STMTEND_4: ;


   }


/**** STMT_5: else ****/

   else {
      stack_trace.stnum = 5;

/**** STMT_6: z = . ; ****/

      stack_trace.stnum = 6;

      pdv1[2] = *pdv9->_MISS_;

      STMTEND_6: ;


   }


/**** STMT_7: w = z / y ; ****/

   stack_trace.stnum = 7;

   if ( pdv1[2] != pdv1[2] ||
        pdv1[1] != pdv1[1] ) {
      CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
      goto STMTEND_7;
   }


      pdv1[3] = pdv1[2] / pdv1[1];

      if ( ((*(qk_bits__)&pdv1[3] & QK_EXP__) == QK_EXP__) ) { if (QK_FP_PENDING()) goto ERR7_2; } goto PAST7_2;
      ERR7_2: qk_exc_label__ = 0;
         CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
      PAST7_2:


   STMTEND_7: ;



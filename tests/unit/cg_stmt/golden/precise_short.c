/**** STMT_1: if ( a > 1 ) & ( b > 2 ) then ****/

   stack_trace.stnum = 1;

   STMTEND_1: ;


   if ( ((!ZMISS(pdv1[0]) && pdv1[0]>qkc_1)) && ((!ZMISS(pdv1[1]) && pdv1[1]>qkc_2)) ) {

/**** STMT_2: c = a / b ; ****/

      stack_trace.stnum = 2;

      if ( pdv1[0] != pdv1[0] ||
        pdv1[1] != pdv1[1] ) {
         CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
         goto STMTEND_2;
      }

      qk_fp_open__(&qkcg_mxcsr_clean);
         pdv1[2] = pdv1[0] / pdv1[1];

         if ( ((*(qk_bits__)&pdv1[2] & QK_EXP__) == QK_EXP__) ) { if (QK_FP_PENDING()) goto ERR2_0; } goto PAST2_0;
         ERR2_0: qk_exc_label__ = 0;
            CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,0);
         PAST2_0:


      STMTEND_2: ;


   }


/**** STMT_3: d = - a ; ****/

   stack_trace.stnum = 3;

   pdv1[3] = (ZMISS(pdv1[0]) ? QKMACMISSING : -(pdv1[0]));

   STMTEND_3: ;



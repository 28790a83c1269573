/**** STMT_1: s = 0 ; ****/

   stack_trace.stnum = 1;

   pdv1[0] = qkc_0;

   STMTEND_1: ;


/**** STMT_2: do i = 1 to 20 ; ****/

   stack_trace.stnum = 2;

   qk_fp_open__(&qkcg_mxcsr_clean);
   for ( pdv1[1] = 1.; !ZMISS(pdv1[1]) && pdv1[1] <= 20.; pdv1[1] += 1 ) {


/**** STMT_3: d = i * 0.5 ; ****/

      stack_trace.stnum = 3;

      if ( pdv1[1] != pdv1[1] ) {
         CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
         goto STMTEND_3;
      }


         pdv1[2] = pdv1[1] * qkc_0_5;

         if ( ((*(qk_bits__)&pdv1[2] & QK_EXP__) == QK_EXP__) ) { if (QK_FP_PENDING()) goto ERR3_0; } goto PAST3_0;
         ERR3_0: qk_exc_label__ = 0;
            CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
         PAST3_0:


      STMTEND_3: ;


/**** STMT_4: if d > 3 then ****/

      stack_trace.stnum = 4;

      STMTEND_4: ;


      if ( (!ZMISS(pdv1[2]) && pdv1[2]>qkc_3) ) {

/**** STMT_5: s = s + d ; ****/

         stack_trace.stnum = 5;

         if ( pdv1[0] != pdv1[0] ||
        pdv1[2] != pdv1[2] ) {
            CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
            goto STMTEND_5;
         }


            pdv1[0] = pdv1[0] + pdv1[2];

            if ( ((*(qk_bits__)&pdv1[0] & QK_EXP__) == QK_EXP__) ) { if (QK_FP_PENDING()) goto ERR5_1; } goto PAST5_1;
            ERR5_1: qk_exc_label__ = 0;
               CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
            PAST5_1:


         STMTEND_5: ;


      }


/**** STMT_6: else ****/

      else {
         stack_trace.stnum = 6;

/**** STMT_7: s = s - d ; ****/

         stack_trace.stnum = 7;

         if ( pdv1[0] != pdv1[0] ||
        pdv1[2] != pdv1[2] ) {
            CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
            goto STMTEND_7;
         }


            pdv1[0] = pdv1[0] - pdv1[2];

            if ( ((*(qk_bits__)&pdv1[0] & QK_EXP__) == QK_EXP__) ) { if (QK_FP_PENDING()) goto ERR7_2; } goto PAST7_2;
            ERR7_2: qk_exc_label__ = 0;
               CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
            PAST7_2:


         STMTEND_7: ;


      }


/**** STMT_8: t = s * 2 ; ****/

      stack_trace.stnum = 8;

      if ( pdv1[0] != pdv1[0] ) {
         CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
         goto STMTEND_8;
      }


         pdv1[3] = pdv1[0] * qkc_2;

         if ( ((*(qk_bits__)&pdv1[3] & QK_EXP__) == QK_EXP__) ) { if (QK_FP_PENDING()) goto ERR8_3; } goto PAST8_3;
         ERR8_3: qk_exc_label__ = 0;
            CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
         PAST8_3:


      STMTEND_8: ;


      CONTINUE_2: ;
      QKSTOP();


   }
   STMTEND_2: ;


/**** STMT_10: y = x * 2 ; ****/

   stack_trace.stnum = 10;

   if ( pdv1[5] != pdv1[5] ) {
      CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
      goto STMTEND_10;
   }

   qk_fp_open__(&qkcg_mxcsr_clean);
      pdv1[4] = pdv1[5] * qkc_2;

      if ( ((*(qk_bits__)&pdv1[4] & QK_EXP__) == QK_EXP__) ) { if (QK_FP_PENDING()) goto ERR10_4; } goto PAST10_4;
      ERR10_4: qk_exc_label__ = 0;
         CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
      PAST10_4:


   STMTEND_10: ;


/**** STMT_11: do j = 1 to n ; ****/

   stack_trace.stnum = 11;

   {
      double toval_1;
      toval_1 = (ZMISS(pdv1[7])?MACNBIG:(pdv1[7]));
      if (toval_1 == MACNBIG) { 
         CMPERR(thread,-2130720741,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_NONE,0);
      } else 
      for ( pdv1[6] = 1., toval_1 += 1.053671212772351e-08; !ZMISS(pdv1[6]) && pdv1[6] <= toval_1; pdv1[6] += 1 ) {


/**** STMT_12: y = y * j ; ****/

         stack_trace.stnum = 12;

         if ( pdv1[4] != pdv1[4] ||
        pdv1[6] != pdv1[6] ) {
            CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
            goto STMTEND_12;
         }


            pdv1[4] = pdv1[4] * pdv1[6];

            if ( ((*(qk_bits__)&pdv1[4] & QK_EXP__) == QK_EXP__) ) { if (QK_FP_PENDING()) goto ERR12_5; } goto PAST12_5;
            ERR12_5: qk_exc_label__ = 0;
               CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
            PAST12_5:


         STMTEND_12: ;


/**** STMT_13: if y > 2 then ****/

         stack_trace.stnum = 13;

         STMTEND_13: ;


         if ( (!ZMISS(pdv1[4]) && pdv1[4]>qkc_2) ) {

/**** STMT_14: continue ; ****/

            stack_trace.stnum = 14;

            goto CONTINUE_11 ;

         }


/**** STMT_15: do k = 1 to 2 ; ****/

         stack_trace.stnum = 15;

         for ( pdv1[8] = 1.; !ZMISS(pdv1[8]) && pdv1[8] <= 2.; pdv1[8] += 1 ) {


/**** STMT_16: k = . ; ****/

            stack_trace.stnum = 16;

            pdv1[8] = *pdv9->_MISS_;

            STMTEND_16: ;


            CONTINUE_15: ;
            QKSTOP();


         }
         STMTEND_15: ;


         CONTINUE_11: ;
         QKSTOP();


         qk_fp_open__(&qkcg_mxcsr_clean);
      } }
   STMTEND_11: ;



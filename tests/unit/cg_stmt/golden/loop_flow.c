/**** STMT_1: s = 0 ; ****/

   stack_trace.stnum = 1;

   pdv1[0] = qkc_0;

   STMTEND_1: ;


/**** STMT_2: do i = 1 to 20 ; ****/

   stack_trace.stnum = 2;

   QK_FP_OPEN();
   for ( pdv1[1] = 1.; pdv1[1] <= 20.; pdv1[1] += 1 ) {


/**** STMT_3: d = i * 0.5 ; ****/

      stack_trace.stnum = 3;

      if ( pdv1[1] != pdv1[1] ) {
         CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
         goto STMTEND_3;
      }


         pdv1[2] = pdv1[1] * qkc_0_5;

         if ( !QK_FIN(pdv1[2]) ) { if (QK_FP_PENDING()) goto ERR3_0; } goto PAST3_0;
         EXCEPTION_LABEL(ERR3_0)
            CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
         PAST3_0:


      STMTEND_3: ;


/**** STMT_4: if d > 3 then ****/

      stack_trace.stnum = 4;

      pdv6[0] = (ZMISS(pdv1[2])) ? CMPNCOMP(pdv1[2],qkc_3,(opptr)0xADDR): (pdv1[2]>qkc_3);

      STMTEND_4: ;


      if ( pdv6[0] != 0 ) {

/**** STMT_5: s = s + d ; ****/

         stack_trace.stnum = 5;

         if ( pdv1[0] != pdv1[0] ||
        pdv1[2] != pdv1[2] ) {
            CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
            goto STMTEND_5;
         }


            pdv1[0] = pdv1[0] + pdv1[2];

            if ( !QK_FIN(pdv1[0]) ) { if (QK_FP_PENDING()) goto ERR5_1; } goto PAST5_1;
            EXCEPTION_LABEL(ERR5_1)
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

            if ( !QK_FIN(pdv1[0]) ) { if (QK_FP_PENDING()) goto ERR7_2; } goto PAST7_2;
            EXCEPTION_LABEL(ERR7_2)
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

         if ( !QK_FIN(pdv1[3]) ) { if (QK_FP_PENDING()) goto ERR8_3; } goto PAST8_3;
         EXCEPTION_LABEL(ERR8_3)
            CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
         PAST8_3:


      STMTEND_8: ;


      CONTINUE_2: ;
      QKSTOP();


   }
   STMTEND_2: ;


/**** STMT_10: do j = 1 to n ; ****/

   stack_trace.stnum = 10;

   QK_FP_OPEN();
   {
      double toval_1;
      toval_1 = (ZMISS(pdv1[5])?MACNBIG:(pdv1[5]));
      if (toval_1 == MACNBIG) { 
         CMPERR(thread,-2130720741,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_NONE,0);
      } else 
      for ( pdv1[4] = 1., toval_1 += 1.053671212772351e-08; pdv1[4] <= toval_1; pdv1[4] += 1 ) {


/**** STMT_11: y = x * j ; ****/

         stack_trace.stnum = 11;

         if ( pdv1[7] != pdv1[7] ||
        pdv1[4] != pdv1[4] ) {
            CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
            goto STMTEND_11;
         }


            pdv1[6] = pdv1[7] * pdv1[4];

            if ( !QK_FIN(pdv1[6]) ) { if (QK_FP_PENDING()) goto ERR11_4; } goto PAST11_4;
            EXCEPTION_LABEL(ERR11_4)
               CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
            PAST11_4:


         STMTEND_11: ;


/**** STMT_12: if y > 2 then ****/

         stack_trace.stnum = 12;

         pdv6[0] = (ZMISS(pdv1[6])) ? CMPNCOMP(pdv1[6],qkc_2,(opptr)0xADDR): (pdv1[6]>qkc_2);

         STMTEND_12: ;


         if ( pdv6[0] != 0 ) {

/**** STMT_13: continue ; ****/

            stack_trace.stnum = 13;

            goto CONTINUE_10 ;

         }


/**** STMT_14: do k = 1 to 2 ; ****/

         stack_trace.stnum = 14;

         for ( pdv1[8] = 1.; pdv1[8] <= 2.; pdv1[8] += 1 ) {


/**** STMT_15: k = . ; ****/

            stack_trace.stnum = 15;

            pdv1[8] = *pdv9->_MISS_;

            STMTEND_15: ;


            CONTINUE_14: ;
            QKSTOP();


         }
         STMTEND_14: ;


         CONTINUE_10: ;
         QKSTOP();


         QK_FP_OPEN();
      } }
   STMTEND_10: ;



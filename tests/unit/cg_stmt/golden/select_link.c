/**** STMT_1: select ( x ) ; ****/

   stack_trace.stnum = 1;

   {

/**** STMT_2: when ( 1 ) ****/

      stack_trace.stnum = 2;

      STMTEND_2: ;


      if ( CMPNCOMP(pdv1[0],qkc_1,(opptr)0xADDR) ) {

/**** STMT_3: y = 1 ; ****/

         stack_trace.stnum = 3;

         pdv1[1] = qkc_1;

         STMTEND_3: ;


         goto SELECTEND_1;
      }


/**** STMT_4: when ( 2 ) ****/

      stack_trace.stnum = 4;

      STMTEND_4: ;


      if ( CMPNCOMP(pdv1[0],qkc_2,(opptr)0xADDR) ) {

/**** STMT_5: do ; ****/

         stack_trace.stnum = 5;

         {

/**** STMT_6: y = 2 ; ****/

            stack_trace.stnum = 6;

            pdv1[1] = qkc_2;

            STMTEND_6: ;


/**** STMT_7: z = 3 ; ****/

            stack_trace.stnum = 7;

            pdv1[2] = qkc_3;

            STMTEND_7: ;


         }
         goto SELECTEND_1;
      }


/**** STMT_9: otherwise ****/

      stack_trace.stnum = 9;

      {

/**** STMT_10: y = 0 ; ****/

         stack_trace.stnum = 10;

         pdv1[1] = qkc_0;

         STMTEND_10: ;


/**** STMT_11: end ; ****/

         stack_trace.stnum = 11;

         goto SELECTEND_1;
      }


/**** STMT_11: end ; ****/

      stack_trace.stnum = 11;

   SELECTEND_1: ;
   }


/**** STMT_12: link back ; ****/

   stack_trace.stnum = 12;

   if ( thread->linkdepth == MAXLINKDEPTH ) {
      CMPERR(thread,-2130720747,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_NONE,0);
      goto CMPEND;
   }
   thread->linkstack[thread->linkdepth++] = 0;
   goto back;
   _LINKRET_0: ;


/**** STMT_13: stop ; ****/

   stack_trace.stnum = 13;

   rc = 3;
   goto CMPEND;


back: ;

/**** STMT_14: y = y + 1 ; ****/

   stack_trace.stnum = 14;

   if ( pdv1[1] != pdv1[1] ) {
      CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
      goto STMTEND_14;
   }

   qk_fp_open__(&qkcg_mxcsr_clean);
      pdv1[1] = pdv1[1] + qkc_1;

      if ( ((*(qk_bits__)&pdv1[1] & QK_EXP__) == QK_EXP__) ) { if (QK_FP_PENDING()) goto ERR14_0; } goto PAST14_0;
      ERR14_0: qk_exc_label__ = 0;
         CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
      PAST14_0:


   STMTEND_14: ;


/**** STMT_15: return ; ****/

   stack_trace.stnum = 15;

   goto _LINKPOP;



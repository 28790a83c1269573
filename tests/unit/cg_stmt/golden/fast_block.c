   goto FASTB_0;
CHECKB_0: ;

/**** STMT_1: x = 1 ; ****/

   stack_trace.stnum = 1;

   pdv1[0] = 1.;

   STMTEND_1: ;


/**** STMT_2: y = x * 2 + z ; ****/

   stack_trace.stnum = 2;

   if ( pdv1[0] != pdv1[0] ||
        pdv1[2] != pdv1[2] ) {
      CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
      goto STMTEND_2;
   }

   if (QK_FP_PENDING()) qkcg_fp_clear();
      _V___dbl1 = pdv1[0] * 2.;

      pdv1[1] = _V___dbl1 + pdv1[2];

      if (QK_FP_PENDING()) goto ERR2_0; goto PAST2_0;
      EXCEPTION_LABEL(ERR2_0)
         CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
      PAST2_0:


   STMTEND_2: ;


/**** STMT_3: y = - y / 3 ** 2 ; ****/

   stack_trace.stnum = 3;

   if (QK_FP_PENDING()) qkcg_fp_clear();
      _V___dbl1 = (ZMISS(pdv1[1]) ? QKMACMISSING : -(pdv1[1]));
      if ( ZMISS(_V___dbl1) ) {
      CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
      goto STMTEND_3;
      }

      _V___dbl2 = (*(double*)0xADDR) * 3.;
      if ( ZMISS(_V___dbl2) ) {
      CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
      goto STMTEND_3;
      }

      pdv1[1] = _V___dbl1 / _V___dbl2;

      if (QK_FP_PENDING()) goto ERR3_1; goto PAST3_1;
      EXCEPTION_LABEL(ERR3_1)
         CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
      PAST3_1:


   STMTEND_3: ;


   goto ENDB_0;
FASTB_0: ;
   {
      double qkin = pdv1[2];
      if ( qkin != qkin ) { qkcg_fp_clear(); goto CHECKB_0; }
      double qkfs_0 = pdv1[0];
      double qkfs_1 = pdv1[1];

      pdv1[0] = 1.;

      _V___dbl1 = pdv1[0] * 2.;

      pdv1[1] = _V___dbl1 + pdv1[2];

      _V___dbl1 = (ZMISS(pdv1[1]) ? QKMACMISSING : -(pdv1[1]));

      _V___dbl2 = (*(double*)0xADDR) * 3.;

      pdv1[1] = _V___dbl1 / _V___dbl2;

      if ( FP_RAISED() ) {
         pdv1[0] = qkfs_0;
         pdv1[1] = qkfs_1;
         qkcg_fp_clear();
         goto CHECKB_0;
      }
      stack_trace.stnum = 3;
   }
ENDB_0: ;


/**** STMT_4: if y > 1 then ****/

   stack_trace.stnum = 4;

   pdv6[0] = (ZMISS(pdv1[1])) ? CMPNCOMP(pdv1[1],1.,(opptr)0xADDR): (pdv1[1]>1.);

   STMTEND_4: ;


   if ( pdv6[0] == pdv6[0] && pdv6[0] != 0 ) {

      goto FASTB_1;
CHECKB_1: ;

/**** STMT_5: w = y ** 2 ; ****/

      stack_trace.stnum = 5;

      if ( pdv1[1] != pdv1[1] ) {
         CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
         goto STMTEND_5;
      }

      if (QK_FP_PENDING()) qkcg_fp_clear();
         if ( !ZMISS(pdv1[1]) && (QK_IPOW_IN(pdv1[1], 2.3195228302435696e-16, 4.3112315471151950e+15) || pdv1[1] == 0.) )
            pdv1[3] = pdv1[1] * pdv1[1];
         else {
            pdv1[3] = CMPPOW(thread,pdv1[1], 2.,(opptr)0xADDR,(stptr)0xADDR,0);
            if ( thread->fbrg_rc ) {
               CMPERR(thread,thread->fbrg_rc,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
               goto STMTEND_5;
            }
         }

         if (QK_FP_PENDING()) goto ERR5_2; goto PAST5_2;
         EXCEPTION_LABEL(ERR5_2)
            CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
         PAST5_2:


      STMTEND_5: ;


      goto ENDB_1;
FASTB_1: ;
      {
         double qkin = pdv1[1];
         if ( qkin != qkin ) { qkcg_fp_clear(); goto CHECKB_1; }
         double qkfs_0 = pdv1[3];

         pdv1[3] = QK_IPOW2F(pdv1[1], 4139218927227375302UL, 935584814231771350UL);

         if ( FP_RAISED() ) {
            pdv1[3] = qkfs_0;
            qkcg_fp_clear();
            goto CHECKB_1;
         }
         stack_trace.stnum = 5;
      }
ENDB_1: ;


   }


   goto FASTB_2;
CHECKB_2: ;

/**** STMT_6: u = sqrt ( w ) ; ****/

   stack_trace.stnum = 6;

   thread->fbrg_rc = CMPSQRT(pdv1[3],&pdv1[4]);
   if ( thread->fbrg_rc ) {
      CMPERR(thread,thread->fbrg_rc,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,0);
   }

   STMTEND_6: ;


   goto ENDB_2;
FASTB_2: ;
   {
      extern double qkm_invalid(void), qkm_sqrt(double), qkm_exp(double), qkm_log(double), qkm_log2(double), qkm_log10(double);
      double qkin = pdv1[3];
      if ( qkin != qkin ) { qkcg_fp_clear(); goto CHECKB_2; }
      double qkfs_0 = pdv1[4];

      pdv1[4] = qkm_sqrt(pdv1[3]);

      if ( FP_RAISED() ) {
         pdv1[4] = qkfs_0;
         qkcg_fp_clear();
         goto CHECKB_2;
      }
      stack_trace.stnum = 6;
   }
ENDB_2: ;


lbl: ;

/**** STMT_7: v = w - 1 ; ****/

   stack_trace.stnum = 7;

   if ( pdv1[3] != pdv1[3] ) {
      CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
      goto STMTEND_7;
   }

   if (QK_FP_PENDING()) qkcg_fp_clear();
      pdv1[5] = pdv1[3] - 1.;

      if (QK_FP_PENDING()) goto ERR7_3; goto PAST7_3;
      EXCEPTION_LABEL(ERR7_3)
         CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
      PAST7_3:


   STMTEND_7: ;


   goto FASTB_3;
CHECKB_3: ;

/**** STMT_8: x = v ; ****/

   stack_trace.stnum = 8;

   pdv1[0] = pdv1[5];

   STMTEND_8: ;


   goto ENDB_3;
FASTB_3: ;
   {
      double qkin = pdv1[5];
      if ( qkin != qkin ) { qkcg_fp_clear(); goto CHECKB_3; }
      double qkfs_0 = pdv1[0];

      pdv1[0] = pdv1[5];

      if ( FP_RAISED() ) {
         pdv1[0] = qkfs_0;
         qkcg_fp_clear();
         goto CHECKB_3;
      }
      stack_trace.stnum = 8;
   }
ENDB_3: ;



   {
      double qkin = pdv1[2];
      if ( qkin != qkin ) { qkcg_fp_clear(); goto CHECKB_0; }
      double qkfs_0 = pdv1[0];
      double qkfs_1 = pdv1[1];

      pdv1[0] = qkc_1;

      _V___dbl1 = pdv1[0] * qkc_2;

      pdv1[1] = _V___dbl1 + pdv1[2];

      _V___dbl1 = (ZMISS(pdv1[1]) ? QKMACMISSING : -(pdv1[1]));

      _V___dbl2 = (*(double*)0xADDR) * qkc_3;

      pdv1[1] = _V___dbl1 / _V___dbl2;

      if ( FP_RAISED() ) {
         pdv1[0] = qkfs_0;
         pdv1[1] = qkfs_1;
         qkcg_fp_clear();
         goto CHECKB_0;
      }
      stack_trace.stnum = 3;
   }
   goto ENDB_0;
CHECKB_0: qkchkb = 0; goto QKCHKB;
ENDB_0: ;


/**** STMT_4: if y > 1 then ****/

   stack_trace.stnum = 4;

   pdv6[0] = (ZMISS(pdv1[1])) ? CMPNCOMP(pdv1[1],qkc_1,(opptr)0xADDR): (pdv1[1]>qkc_1);

   STMTEND_4: ;


   if ( pdv6[0] == pdv6[0] && pdv6[0] != 0 ) {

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
      goto ENDB_1;
CHECKB_1: qkchkb = 1; goto QKCHKB;
ENDB_1: ;


   }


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
   goto ENDB_2;
CHECKB_2: qkchkb = 2; goto QKCHKB;
ENDB_2: ;


lbl: ;

/**** STMT_7: v = w - 1 ; ****/

   stack_trace.stnum = 7;

   if ( pdv1[3] != pdv1[3] ) {
      CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
      goto STMTEND_7;
   }

   if (QK_FP_PENDING()) qkcg_fp_clear();
      pdv1[5] = pdv1[3] - qkc_1;

      if (QK_FP_PENDING()) goto ERR7_3; goto PAST7_3;
      EXCEPTION_LABEL(ERR7_3)
         CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
      PAST7_3:


   STMTEND_7: ;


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
   goto ENDB_3;
CHECKB_3: qkchkb = 3; goto QKCHKB;
ENDB_3: ;



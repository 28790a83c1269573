

/* Holds the statement-by-statement forms of blocks 0 and 1, with missing and error tests at the
   single operations. The switch at the end turns qkblock into a jump to the block's label; the
   block works directly on the thread's pdvs and then leaves through QKCHKEND, which passes the
   last statement number to qkouter. */
QKStatus qkchk_main_0(cmpctxptr ctx, int nthread, cmpthrdptr thread, int qkblock, struct STACK_TRACE *qkouter) {

   /*--- thread data ---*/

   /*--- temporary storage for structure element ---*/
   double      structtemp;

   /*--- local variables for array indexing ---*/
   unsigned long * __MULT;
   unsigned long * __DIM;
   double      _V___dbl1;
   double      _V___dbl2;



   struct STACK_TRACE stack_trace;

   QKStatus    rc = 0;
   double      nresult;

   /*--- derivative array to pass to functions ---*/
   double    * _funcders = 0;

   /*--- Should we run derivative code? ---*/
   int         _der_ = (int) * thread->_der_;

   struct QKCMP_INST _inst;

   struct X_STRING xstr;




   /*----- stack save/restore declarations -----*/

   char    prev_incodestream = 1;


   double* pdv1 = (double*) thread->pdvs[1];
   double* pdv6 = (double*) thread->pdvs[6];
   struct PDVS * pdv9 = (struct PDVS *) thread->pdvs[9];
   struct PDV3 * pdv3 = (struct PDV3 *) thread->pdvs[3];
   struct PDVL * pdv2 = (struct PDVL *) thread->pdvs[2];



   int        voffset = 0;
   int        qkchkb;



   /*----- declare signal handling vars ----------------*/
   void * __fp_recovery_address;
   QK_EXCEPTION_SCOPE;


   stack_trace.recovery_code = &__fp_recovery_address;
   stack_trace.stack_pdv = 0;

   stack_trace.prev = 0;

   stack_trace.func = 0;

   stack_trace.funcname = "MAIN";

   thread->stack_trace = &stack_trace;




   goto QKCHKSEL;

CHECKB_0: ;
pdv1[0] = qkc_1;

STMTEND_1: ;


stack_trace.stnum = 2;

if ( pdv1[0] != pdv1[0] ||
        pdv1[2] != pdv1[2] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_2;
}


/* The product goes to a local first, so pdv1[1] receives only the finished sum. */
_V___dbl1 = pdv1[0] * qkc_2;

pdv1[1] = _V___dbl1 + pdv1[2];

qk_fperr__(thread,1);

STMTEND_2: ;


stack_trace.stnum = 3;

_V___dbl1 = (pdv1[1] != pdv1[1] ? QKMACMISSING : -(pdv1[1]));
/* The negated value is tested after it is computed, since a missing pdv1[1] stays missing through
   the negation. */
if ( _V___dbl1 != _V___dbl1 ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_3;
}

_V___dbl2 = (*(double*)0xADDR) * qkc_3;
if ( _V___dbl2 != _V___dbl2 ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_3;
}

pdv1[1] = _V___dbl1 / _V___dbl2;

qk_fperr__(thread,4);

STMTEND_3: ;


stack_trace.stnum = 4;

STMTEND_4: ;


if ( (pdv1[1] == pdv1[1] && pdv1[1]>qkc_1) ) {

stack_trace.stnum = 5;

if ( pdv1[1] != pdv1[1] ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_5;
}

qk_fp_open__();
/* Squares by multiplication when the base is in range. Zero has its own test because the range
   starts above it. A base of 3 gives 3 * 3 = 9, while 1e20 lies past the upper bound and goes to
   CMPPOW. */
if ( !ZMISS(pdv1[1]) && (QK_IPOW_IN(pdv1[1], 2.3195228302435696e-16, 4.3112315471151950e+15) || pdv1[1] == 0.) )
pdv1[3] = pdv1[1] * pdv1[1];
else {
pdv1[3] = CMPPOW(thread,pdv1[1], qkc_2,(opptr)0xADDR,(stptr)0xADDR,0);
if ( thread->fbrg_rc ) {
CMPERR(thread,thread->fbrg_rc,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,0);
goto STMTEND_5;
}
}

qk_fperr__(thread,6);

STMTEND_5: ;


}


stack_trace.stnum = 6;

thread->fbrg_rc = CMPSQRT(pdv1[3],&pdv1[4]);
/* No jump is needed after the report, as the statement ends here anyway. */
if ( thread->fbrg_rc ) {
CMPERR(thread,thread->fbrg_rc,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,0);
}

STMTEND_6: ;


/* Keeps block 0 from running on into block 1, which is a separate entry. */
goto QKCHKEND;
CHECKB_1: ;
stack_trace.stnum = 8;

pdv1[0] = pdv1[5];

STMTEND_8: ;


goto QKCHKEND;
QKCHKEND:
   /* Lets the outer trace name the statement this block ended on. */
   qkouter->stnum = stack_trace.stnum;
   return 0;
QKCHKSEL:
   switch (qkblock) {
   case 0: goto CHECKB_0;
   case 1: goto CHECKB_1;
   }
   goto QKCHKEND;
}


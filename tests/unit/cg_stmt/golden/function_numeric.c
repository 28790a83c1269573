/* Computes a recursive function: the argument arrives by address in par[1] and the thread in
   par[2], the result leaves through ret and the status as return value. An argument below 2 is
   returned as it is; otherwise two calls with n - 1 and n - 2 are added. For 3 that is fib(2) +
   fib(1) = 1 + 1 = 2. Working values live in a pdv on the C stack, so each level of the recursion
   has its own. */
int _fib( fncparptr fnc, double * ret )
{

   /*--- thread data ---*/
   cmpthrdptr  thread = (cmpthrdptr)fnc->par[2].loc.uloc;
   int         nthread = thread->threadn;
   cmpctxptr   ctx = thread->ctx;

   /*--- temporary storage for structure element ---*/
   double      structtemp;

   /*--- local variables for array indexing ---*/
   unsigned long * __MULT;
   unsigned long * __DIM;



   struct STACK_TRACE stack_trace;

   QKStatus    rc = 0;
   double      nresult;

   /*--- derivative array to pass to functions ---*/
   double    * _funcders = 0;

   /*--- Should we run derivative code? ---*/
   int         _der_ = (int) * thread->_der_;

   struct QKCMP_INST _inst;

   struct X_STRING xstr;

   /*---- create FNCPAR structure for QOR functions -----*/
   struct {
       struct FNCPAR fncpar;
       /* Room behind fncpar for par[1] to par[3]: the argument, the thread and the derivative
          pointer. */
       struct FNCARG fncpar_moreargs[3];
   } fncpar_stackvar;

   fncparptr fncptr = (fncparptr)&fncpar_stackvar;

   /* Arguments go by address, so the value to pass is copied here and the callee gets a pointer to
      the copy. */
   double fncparNums[1];




   /*----- stack save/restore declarations -----*/

   char    prev_incodestream = 5;


   struct PDVS * pdv9 = (struct PDVS *) thread->pdvs[9];



/*----- declare PDV structure for function parms ----*/
struct PDV_fib {
fncparptr fnc;
double _V__fib_;
double _V___dbl1;
double _V___dbl2;
double _V___dbl3;
double _V___dbl4;
double _V___dbl5;

} pdv;


   /*----- declare signal handling vars ----------------*/
   void * __fp_recovery_address;
   QK_EXCEPTION_SCOPE;
   fncpar_stackvar.fncpar.par[0].type=(char)88;


   stack_trace.recovery_code = &__fp_recovery_address;
   stack_trace.stack_pdv = (ptr) &pdv;

   /* Save the caller's frame before the next assignment replaces it. */
   stack_trace.prev = thread->stack_trace;

   thread->stack_trace = &stack_trace;

stack_trace.func = (ptr)0xADDR;
stack_trace.funcname = (char*)0xADDR;




int voffset = 0;
/*----- Initialize stack PDV -----*/
pdv.fnc = fnc;
double * const qkarg_1 = fnc->par[1].loc.floc;

/* Starts missing, so a final sum skipped for a missing operand returns missing. */
pdv._V__fib_ = QKMACMISSING;

QKSTOP();

stack_trace.stnum = 1;

STMTEND_1: ;


/* Missing counts as less than any number, so a missing argument is returned at once and never
   recurses. */
if ( (* qkarg_1 != * qkarg_1 || * qkarg_1<qkc_2) ) {

stack_trace.stnum = 2;

pdv._V__fib_ = * qkarg_1;

STMTEND_2: ;


*ret = pdv._V__fib_;


/* Returns with thread->stack_trace still pointing at this frame; the recursive call sites set it
   back themselves. */
return(rc);

}


stack_trace.stnum = 3;

if ( * qkarg_1 != * qkarg_1 ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,1);
goto PAST3_0;
}

qk_fp_open__();
pdv._V___dbl1 = * qkarg_1 - qkc_1;

if ( ((*(qk_bits__)&pdv._V___dbl1 & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,0);
}
PAST3_0:


FP_SYNC();
{
/* FNCPARARG[1] */
fncpar_stackvar.fncpar.par[1].loc.floc = &fncparNums[0];
fncparNums[0]= pdv._V___dbl1;
/* FNCPARARG['threadptr'] */
fncpar_stackvar.fncpar.par[2].loc.uloc = (unsigned char*)thread;
/* FNCPARARG['ders'] */
fncpar_stackvar.fncpar.par[3].loc.uloc = (unsigned char*)(0);
/* CALL FUNCTION */
nresult = QKMACMISSING;
/* Status 3 abandons this level too. With another status the run goes on with nresult, which was
   preset to missing in case the callee stores nothing. */
if ( (thread->fbrg_rc = _fib(fncptr,&nresult)) == 3 ) { 
rc = thread->fbrg_rc;
goto CMPEND;
}
* &pdv._V___dbl2= nresult;
}
/* The callee pointed this at its own frame, which ended with its return. */
thread->stack_trace = &stack_trace;

if ( * qkarg_1 != * qkarg_1 ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,1);
goto PAST3_1;
}

qk_fp_open__();
pdv._V___dbl3 = * qkarg_1 - qkc_2;

if ( ((*(qk_bits__)&pdv._V___dbl3 & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,0);
}
PAST3_1:


FP_SYNC();
{
/* FNCPARARG[1] */
fncpar_stackvar.fncpar.par[1].loc.floc = &fncparNums[0];
/* The slot can be reused because the first call has finished and its result is kept in _V___dbl2. */
fncparNums[0]= pdv._V___dbl3;
/* FNCPARARG['threadptr'] */
fncpar_stackvar.fncpar.par[2].loc.uloc = (unsigned char*)thread;
/* FNCPARARG['ders'] */
fncpar_stackvar.fncpar.par[3].loc.uloc = (unsigned char*)(0);
/* CALL FUNCTION */
nresult = QKMACMISSING;
if ( (thread->fbrg_rc = _fib(fncptr,&nresult)) == 3 ) { 
rc = thread->fbrg_rc;
goto CMPEND;
}
* &pdv._V___dbl4= nresult;
}
thread->stack_trace = &stack_trace;

if ( pdv._V___dbl2 != pdv._V___dbl2 ||
        pdv._V___dbl4 != pdv._V___dbl4 ) {
CMPERR(thread,-2130720744,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_ALL,1);
goto STMTEND_3;
}

qk_fp_open__();
pdv._V__fib_ = pdv._V___dbl2 + pdv._V___dbl4;

if ( ((*(qk_bits__)&pdv._V__fib_ & QK_EXP__) == QK_EXP__) && QK_FP_PENDING() ) {
CMPERR(thread,-2130720767,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,0);
}

STMTEND_3: ;


*ret = pdv._V__fib_;


return(rc);

   /* Reached when a call gave status 3: rc carries it to the next level up, which stops in the
      same way. */
   CMPEND: ;
*ret = QKMACMISSING;

return(rc);

}

/* Turns a variable number into its byte offset in the stack PDV. The struct must match the one in
   _fib member for member. With 8-byte pointers and doubles, 1 gives 8 and 6 gives 48. */
long __offset1( int num ) {
/*----- declare PDV structure for function parms ----*/
struct PDV_fib {
fncparptr fnc;
double _V__fib_;
double _V___dbl1;
double _V___dbl2;
double _V___dbl3;
double _V___dbl4;
double _V___dbl5;

} pdv;


switch(num) {
case 1: return (long)((char*)&pdv._V__fib_ - (char*)&pdv); break;
case 2: return (long)((char*)&pdv._V___dbl1 - (char*)&pdv); break;
case 3: return (long)((char*)&pdv._V___dbl2 - (char*)&pdv); break;
case 4: return (long)((char*)&pdv._V___dbl3 - (char*)&pdv); break;
case 5: return (long)((char*)&pdv._V___dbl4 - (char*)&pdv); break;
case 6: return (long)((char*)&pdv._V___dbl5 - (char*)&pdv); break;
}
return(0L);
}


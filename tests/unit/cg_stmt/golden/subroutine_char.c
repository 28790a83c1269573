/* Joins a literal and the caller's string argument in a shared thread buffer, then copies the
   result to the caller's output string. Before that it links a stack frame, so errors can be
   traced to this call, and sets up a local temporary string that is released at CMPEND. */
int _greet( fncparptr fnc, double * ret )
{

   /*--- thread data ---*/
   cmpthrdptr  thread = (cmpthrdptr)fnc->par[3].loc.uloc;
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
   struct X_STRING cresult;
   struct X_STRING vcresult;




   /*----- stack save/restore declarations -----*/

   char    prev_incodestream = 5;


   struct PDVS * pdv9 = (struct PDVS *) thread->pdvs[9];



/*----- declare PDV structure for function parms ----*/
struct PDV_greet {
fncparptr fnc;
double _V___dbl1;
struct X_STRING _V___chr1;

} pdv;


   /*----- declare signal handling vars ----------------*/
   void * __fp_recovery_address;
   QK_EXCEPTION_SCOPE;
   cresult.curlen = 0; cresult.maxlen = 32767; cresult.alloclen = 32767;
   cresult.data = thread->cResultBuffer; cresult.pool = 0;
   cresult.smh = (ptr) thread->smh; cresult.cei  = 20;
   /* vcresult uses the same buffer as cresult, so only one of them can hold a live result at a
      time. */
   vcresult.curlen = 0; vcresult.maxlen = 2147483647; vcresult.alloclen = thread->cResultBufferL;
   vcresult.data = thread->cResultBuffer; vcresult.pool = thread->m->pool;
   vcresult.smh = (ptr) thread->smh; vcresult.cei  = 20;


   stack_trace.recovery_code = &__fp_recovery_address;
   stack_trace.stack_pdv = (ptr) &pdv;

   /* The caller's frame must be saved before the next statement replaces it as the current one. */
   stack_trace.prev = thread->stack_trace;

   thread->stack_trace = &stack_trace;

stack_trace.func = (ptr)0xADDR;
stack_trace.funcname = (char*)0xADDR;




int voffset = 0;
/*----- Initialize stack PDV -----*/
pdv.fnc = fnc;

pdv._V___chr1.maxlen=38; pdv._V___chr1.alloclen=0; pdv._V___chr1.curlen=38;
pdv._V___chr1.pool = (ptr)0; pdv._V___chr1.smh = (ptr)0xADDR; pdv._V___chr1.cei = 20;
pdv._V___chr1.data = (char *)0;
CMPXSTRALLOC(thread,&pdv._V___chr1,&pdv._V___chr1,(char *)0,(symptr)0xADDR);
/* data was null before the allocation, so null here means no buffer was obtained and the fill is
   skipped. */
if (pdv._V___chr1.data != 0) {
/* The fill covers indexes 0 to 37 and the terminator goes to 38, so the buffer must hold 39 bytes. */
BL(pdv._V___chr1.data,38);pdv._V___chr1.data[38] = '\0';
}

QKSTOP();

stack_trace.stnum = 1;

cresult.curlen = 0;
CONCAT(ctx->gcmp,thread,&cresult,pdv9->_LIT_, pdv.fnc->par[1].loc.tloc, (opptr)0xADDR,(stptr)0xADDR);
/* The joined text must be copied out now, because later use of the thread's buffer would overwrite
   it. */
CMPXSTRCPY(thread,&cresult,pdv.fnc->par[2].loc.tloc,(symptr)0xADDR);

STMTEND_1: ;


   CMPEND: ;
/*----- Cleanup temp strings -----*/
CMPXSTRREL(thread,&pdv._V___chr1,(char *)0,38,(symptr)0xADDR);

return(rc);

}

/* Returns the byte offset of a numbered member. The struct must keep the same layout as the one in
   _greet, or the offsets would point at the wrong data. With 8-byte pointers, 1 gives 8 and 2
   gives 16. */
long __offset1( int num ) {
/*----- declare PDV structure for function parms ----*/
struct PDV_greet {
fncparptr fnc;
double _V___dbl1;
struct X_STRING _V___chr1;

} pdv;


switch(num) {
case 1: return (long)((char*)&pdv._V___dbl1 - (char*)&pdv); break;
case 2: return (long)((char*)&pdv._V___chr1 - (char*)&pdv); break;
}
/* An unknown number gives 0, which is also the offset of fnc. */
return(0L);
}


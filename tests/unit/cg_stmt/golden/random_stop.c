/* Draws a random number, adds pdv1[1] to it, then takes a substring. */
stack_trace.stnum = 1;

prev_incodestream = thread->incodestream;
thread->incodestream = 2;
thread->fbrg_rc = RANEXP(qkc_7, &pdv6[0]);
if ( thread->fbrg_rc ) {
/* A stop is tested before the error report, so it ends the run with rc 3 and no message. This exit
   restores the saved code stream itself. */
if ( thread->fbrg_rc == QKRC_STOPPED ) {
thread->stack_trace = &stack_trace;
thread->incodestream = prev_incodestream;
rc = 3; goto CMPEND;
}
struct STACK_TRACE st2;
/* The report runs under a temporary frame linked to the statement's own, which is reinstated
   below. */
st2.func = (ptr) 0xADDR; st2.funcname = (ptr) 0xADDR; st2.prev = &stack_trace; st2.recovery_code = stack_trace.recovery_code; st2.stack_pdv = stack_trace.stack_pdv; st2.stnum = stack_trace.stnum; thread->stack_trace = &st2;
 CMPERR(thread,thread->fbrg_rc,0,(stptr)0xADDR,(opptr)0xADDR,RSLTS_OP,0);
}
thread->stack_trace = &stack_trace;
thread->incodestream = prev_incodestream;

pdv1[0] = pdv6[0] + pdv1[1];

STMTEND_1: ;


stack_trace.stnum = 2;

CMPSUBSTR(ctx->gcmp,thread,&pdv3->_V_s, &pdv3->_V_t, qkc_2, 0.,(opptr)0xADDR,(stptr)0xADDR);

STMTEND_2: ;



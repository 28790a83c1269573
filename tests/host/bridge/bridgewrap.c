#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <setjmp.h>
#include <signal.h>

jmp_buf env_buffer;

void sighandler(int);

void sighandler(int signum) {
   longjmp(env_buffer, 1);
}

void setupSignals(void) {
   signal(SIGSEGV, sighandler);
   signal(SIGINT, sighandler);
   signal(SIGILL, sighandler);
   signal(SIGBUS, sighandler);
   signal(SIGSYS, sighandler);
   signal(SIGABRT, sighandler);
   signal(SIGFPE, sighandler);
}

/* Every byte or the end of the bridge process: a stream that broke
   cannot be read further. */
#define QKB_MAXLEN 268435456UL

/* The wire's descriptors, in and out: 0 and 1 unless the bridge program
   moves the wire elsewhere (it sets these after loading the library), so
   that what the library itself reads or prints never meets the wire. */
int qkbridge_wire[2] = {0, 1};

static void qkb_read(void *to, unsigned long n)
{
   char *p = (char *)to;
   while (n > 0) {
      ssize_t k = read(qkbridge_wire[0], p, n);
      if (k <= 0) _exit(1);
      p += k;
      n -= (unsigned long)k;
   }
}

static void qkb_write(const void *from, unsigned long n)
{
   const char *p = (const char *)from;
   while (n > 0) {
      ssize_t k = write(qkbridge_wire[1], p, n);
      if (k <= 0) _exit(1);
      p += k;
      n -= (unsigned long)k;
   }
}

/* The answer is gathered and written at once: the parent wakes once. */
static char *qkb_out;
static unsigned long qkb_outn, qkb_outcap;
static void qkb_put(const void *from, unsigned long n)
{
   if (n > qkb_outcap - qkb_outn) {
      unsigned long cap = qkb_outcap ? qkb_outcap : 256;
      while (cap - qkb_outn < n) {
         if (cap > QKB_MAXLEN * 16) _exit(1);
         cap *= 2;
      }
      char *p = (char *)realloc(qkb_out, cap);
      if (!p) _exit(1);
      qkb_out = p;
      qkb_outcap = cap;
   }
   memcpy(qkb_out + qkb_outn, from, n);
   qkb_outn += n;
}

static void qkb_flush(void)
{
   qkb_write(qkb_out, qkb_outn);
   qkb_outn = 0;
}

/* The bridge program's answer to a name found, sent with the wrapper's. */
void qkbridge_answer(int code)
{
   qkb_put(&code, sizeof(code));
}

static void *qkb_alloc(unsigned long n, unsigned long size)
{
   void *p = calloc(n ? n : 1, size);
   if (!p) _exit(1);
   return p;
}


double axpy(double a, double x);

void axpy_T(void)
{
   int rc=0;
   double a = 0;
   double x = 0;
   double ret;

   /* Read inputs and the room of outputs */
   qkb_read(&a, sizeof(a));
   qkb_read(&x, sizeof(x));

   /* Run function axpy */
   if (0 == setjmp( env_buffer )) {
      ret = axpy(a, x);
   }
   else {
      rc = -1;
      qkb_put(&rc, sizeof(rc));
      qkb_flush();
      return;
   }

   /* Send back outputs */
   qkb_put(&rc, sizeof(rc));
   qkb_put(&ret, sizeof(ret));
   qkb_flush();

   /* Free allocated memory */
}


void scalev(double *v, int n, double k);

void scalev_T(void)
{
   unsigned long len;
   int rc=0;
   double *v = NULL;
   unsigned long v_n = 0;
   int n = 0;
   double k = 0;

   /* Read inputs and the room of outputs */
   qkb_read(&len, sizeof(len));
   if (len > QKB_MAXLEN) _exit(1);
   v_n = len;
   v = (double *)qkb_alloc(v_n, sizeof(double));
   qkb_read(v, len*sizeof(double));
   qkb_read(&n, sizeof(n));
   qkb_read(&k, sizeof(k));

   /* Run function scalev */
   if (0 == setjmp( env_buffer )) {
      scalev(v, n, k);
   }
   else {
      rc = -1;
      qkb_put(&rc, sizeof(rc));
      qkb_flush();
      return;
   }

   /* Send back outputs */
   qkb_put(&rc, sizeof(rc));
   len = v_n;
   qkb_put(&len, sizeof(len));
   if (len > 0) qkb_put(v, len*sizeof(double));
   qkb_flush();

   /* Free allocated memory */
   if (v) free(v);
}


int greet(char *who, char *out);

void greet_T(void)
{
   unsigned long len;
   int rc=0;
   char *who = NULL;
   unsigned long who_n = 0;
   char *out = NULL;
   unsigned long out_n = 0;
   int ret;

   /* Read inputs and the room of outputs */
   qkb_read(&len, sizeof(len));
   if (len > QKB_MAXLEN) _exit(1);
   who_n = len;
   who = (char *)qkb_alloc(who_n + 1, sizeof(char));
   qkb_read(who, len*sizeof(char));
   qkb_read(&len, sizeof(len));
   if (len > QKB_MAXLEN) _exit(1);
   out_n = len;
   if (out_n < 40UL) out_n = 40UL;
   out = (char *)qkb_alloc(out_n + 1, sizeof(char));

   /* Run function greet */
   if (0 == setjmp( env_buffer )) {
      ret = greet(who, out);
   }
   else {
      rc = -1;
      qkb_put(&rc, sizeof(rc));
      qkb_flush();
      return;
   }

   /* Send back outputs */
   qkb_put(&rc, sizeof(rc));
   qkb_put(&ret, sizeof(ret));
   len = strnlen(out, out_n);
   qkb_put(&len, sizeof(len));
   if (len > 0) qkb_put(out, len*sizeof(char));
   qkb_flush();

   /* Free allocated memory */
   if (who) free(who);
   if (out) free(out);
}


void countc(char *s, long *n);

void countc_T(void)
{
   unsigned long len;
   int rc=0;
   char *s = NULL;
   unsigned long s_n = 0;
   long *n = NULL;
   unsigned long n_n = 0;

   /* Read inputs and the room of outputs */
   qkb_read(&len, sizeof(len));
   if (len > QKB_MAXLEN) _exit(1);
   s_n = len;
   s = (char *)qkb_alloc(s_n + 1, sizeof(char));
   qkb_read(s, len*sizeof(char));
   qkb_read(&len, sizeof(len));
   if (len > QKB_MAXLEN) _exit(1);
   n_n = len;
   n = (long *)qkb_alloc(n_n, sizeof(long));

   /* Run function countc */
   if (0 == setjmp( env_buffer )) {
      countc(s, n);
   }
   else {
      rc = -1;
      qkb_put(&rc, sizeof(rc));
      qkb_flush();
      return;
   }

   /* Send back outputs */
   qkb_put(&rc, sizeof(rc));
   len = n_n;
   qkb_put(&len, sizeof(len));
   if (len > 0) qkb_put(n, len*sizeof(long));
   qkb_flush();

   /* Free allocated memory */
   if (s) free(s);
   if (n) free(n);
}


double shout(double x);

void shout_T(void)
{
   int rc=0;
   double x = 0;
   double ret;

   /* Read inputs and the room of outputs */
   qkb_read(&x, sizeof(x));

   /* Run function shout */
   if (0 == setjmp( env_buffer )) {
      ret = shout(x);
   }
   else {
      rc = -1;
      qkb_put(&rc, sizeof(rc));
      qkb_flush();
      return;
   }

   /* Send back outputs */
   qkb_put(&rc, sizeof(rc));
   qkb_put(&ret, sizeof(ret));
   qkb_flush();

   /* Free allocated memory */
}


void fillv(double *v, int n);

void fillv_T(void)
{
   unsigned long len;
   int rc=0;
   double *v = NULL;
   unsigned long v_n = 0;
   int n = 0;

   /* Read inputs and the room of outputs */
   qkb_read(&len, sizeof(len));
   if (len > QKB_MAXLEN) _exit(1);
   v_n = len;
   v = (double *)qkb_alloc(v_n, sizeof(double));
   qkb_read(&n, sizeof(n));

   /* Run function fillv */
   if (0 == setjmp( env_buffer )) {
      fillv(v, n);
   }
   else {
      rc = -1;
      qkb_put(&rc, sizeof(rc));
      qkb_flush();
      return;
   }

   /* Send back outputs */
   qkb_put(&rc, sizeof(rc));
   len = v_n;
   qkb_put(&len, sizeof(len));
   if (len > 0) qkb_put(v, len*sizeof(double));
   qkb_flush();

   /* Free allocated memory */
   if (v) free(v);
}


double hang(double x);

void hang_T(void)
{
   int rc=0;
   double x = 0;
   double ret;

   /* Read inputs and the room of outputs */
   qkb_read(&x, sizeof(x));

   /* Run function hang */
   if (0 == setjmp( env_buffer )) {
      ret = hang(x);
   }
   else {
      rc = -1;
      qkb_put(&rc, sizeof(rc));
      qkb_flush();
      return;
   }

   /* Send back outputs */
   qkb_put(&rc, sizeof(rc));
   qkb_put(&ret, sizeof(ret));
   qkb_flush();

   /* Free allocated memory */
}


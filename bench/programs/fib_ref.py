# fib(27), recursive, once per run: the reference of fib.qk.
import sys


def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)


for _ in range(int(sys.argv[1]) if len(sys.argv) > 1 else 1):
    x = fib(27.0)
print(x)

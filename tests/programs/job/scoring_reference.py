#!/usr/bin/env python3
# The reference values of scoring.qk: the fixture scoring codes of the fake
# repository client (tests/modules/qkfakerepo.cpp) evaluated in Python, in
# the order of the program's operations.  Run once; the values are in
# scoring.log.
import math

def churn(age, income):
    return 1 / (1 + math.exp(-(-3 + 0.04 * age + 0.00001 * income)))

def forecast(region, x):
    return 2 * x if region == "north" else x + 1

def churn_third(income):
    return income / 1000000

print("Scores: p=%r  y1=%r  y2=%r  p3=%r" % (churn(40, 52000), forecast("north", 2.5), forecast("south", 2.5),
                                          churn_third(52000)))
print("Scores: s=%r  t=%r" % (churn(30, 1000), 42))

#!/usr/bin/env python3
"""Seeds of the prototype-package reader's fuzz target (efnstream_fuzz.cpp):
record streams of a package header, a function with parameters and source,
an enumeration, a constant, a link record and a few damaged forms.

    tests/fuzz/gen_efnstream_corpus.py tests/fuzz/corpus/efnstream
"""
import hashlib
import os
import struct
import sys


def text(t):
    b = t.encode() if isinstance(t, str) else t
    return struct.pack("<q", len(b)) + b


def record(type_, name, value, number=0.0, key="K"):
    return text(key) + text(type_) + text("") + text(name) + struct.pack("<d", number) + text(value)


HDR = record("ProtoHeader", "P", '<L n="ProtoHeader"><N n="Version">1</N><S n="Regname"><![CDATA[P]]></S></L>')
ARG = '<L n="Argument"><S n="ArgName"><![CDATA[x]]></S><N n="ArgCode">2</N></L>'
FUNC = record("Function", "f", '<L n="Function"><N n="RetCode">2</N><N n="NumParms">2</N>'
              '<L n="Prototype"><S n="SrcCode"><![CDATA[double f(double x, double y);]]></S></L>'
              '<L n="Parameters">' + ARG + '</L></L>')
seeds = [
    HDR + FUNC + record("Parameters", "f", '<L n="Parameters">' + ARG + '</L>')
    + record("ExternCSrcCode", "f", "double f(double x, double y) { return x + y; }"),
    HDR + record("Enum", "e", '<L n="Enum"><N n="NumValues">2</N></L>')
    + record("Values", "e", '<L n="Values">' + ARG + ARG + '</L>')
    + record("Define", "N", '<L n="Define"><N n="DefType">1</N><N n="DefValue">14</N></L>')
    + record("Mapmiss", "", '<L n="Mapmiss"><N n="IntMiss">-1</N><N n="DblMiss">1</N></L>', -99.0),
    HDR + record("Link", "", '<L n="IncLibs"><L n="Link"><S n="Modname"><![CDATA[libm.so.6]]></S></L></L>'),
    HDR + FUNC[:-5],
    FUNC,
    HDR + record("Function", "g", '<L n="Function"><N n="NumParms">1</N><L n="Parameters">' + ARG + ARG + '</L></L>'),
]
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
for s in seeds:
    with open(os.path.join(out, hashlib.sha1(s).hexdigest()), "wb") as f:
        f.write(s)

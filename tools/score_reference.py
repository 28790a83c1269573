#!/usr/bin/env python3
"""Reference predictions of the score-object tests, computed from the stored
model files by walking their trees (independently of the engine qk uses).

    tools/score_reference.py MODEL.json x1,x2 [x1,x2 ...]

A missing input is written '.'.  Prints one line a row: the values to
1e-6, which the expected logs of tests/programs/objects/score_*.qk match.
Where the engine's own Python package is installed (python3-xgboost), each
row is also predicted by xgboost.Booster.predict and the two must agree to
1e-6, else the script stops with the row.
"""
import json
import math
import struct
import sys


def f32(v):
    return struct.unpack('f', struct.pack('f', v))[0]


def leaf(tree, row):
    node = 0
    while tree['left_children'][node] != -1:
        value = row[tree['split_indices'][node]]
        if value is None or math.isnan(value):
            left = tree['default_left'][node] == 1
        else:
            left = value < tree['split_conditions'][node]
        node = tree['left_children'][node] if left else tree['right_children'][node]
    return tree['split_conditions'][node]


def predict(model, row):
    learner = model['learner']
    base = float(learner['learner_model_param']['base_score'])
    nclass = int(learner['learner_model_param']['num_class'])
    booster = learner['gradient_booster']['model']
    margins = [f32(base)] * max(nclass, 1)
    for tree, group in zip(booster['trees'], booster['tree_info']):
        margins[group] = f32(margins[group] + leaf(tree, row))
    if nclass <= 1:
        return margins
    top = max(margins)
    exps = [math.exp(m - top) for m in margins]
    return [e / sum(exps) for e in exps]


def booster(path):
    """The engine's own predictor of the model file, or None without it."""
    try:
        import xgboost
    except ImportError:
        return None
    b = xgboost.Booster(model_file=path)

    def run(row):
        import numpy
        x = numpy.array([[math.nan if v is None else v for v in row]], dtype=numpy.float32)
        return [float(v) for v in numpy.ravel(b.predict(xgboost.DMatrix(x, missing=math.nan, feature_names=b.feature_names)))]
    return run


def main():
    with open(sys.argv[1]) as f:
        model = json.load(f)
    engine = booster(sys.argv[1])
    for text in sys.argv[2:]:
        row = [None if v == '.' else float(v) for v in text.split(',')]
        values = predict(model, row)
        if engine:
            theirs = engine(row)
            if len(theirs) != len(values) or any(abs(a - b) > 1e-6 for a, b in zip(values, theirs)):
                sys.exit('row %s: tree walk %s, Booster.predict %s' % (text, values, theirs))
        print(' '.join('%.7g' % v for v in values))


if __name__ == '__main__':
    main()

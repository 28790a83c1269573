#!/usr/bin/env python3
"""Reference predictions of the score-object tests, computed from the stored
model files by walking their trees (independently of the engine qk uses).

    tools/score_reference.py MODEL.json x1,x2 [x1,x2 ...]

A missing input is written '.'.  Prints one line a row: the values to
1e-6, which the expected logs of tests/programs/objects/score_*.qk match.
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


def main():
    with open(sys.argv[1]) as f:
        model = json.load(f)
    for text in sys.argv[2:]:
        row = [None if v == '.' else float(v) for v in text.split(',')]
        print(' '.join('%.7g' % v for v in predict(model, row)))


if __name__ == '__main__':
    main()

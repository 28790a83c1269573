#!/usr/bin/env python3
"""make_damaged_models.py - writes the corpus of damaged tree models that
tests/host/qk_score_damaged.sh replays (tests/host/damaged_models/).

Each model is tests/programs/objects/models/two_trees.json with one fault
put in: a child index past the tree or below it, a node that is its own
child or an ancestor's, a subtree shared by two parents, counts that do not
agree (trees, nodes, arrays, tree kinds), a split on a feature the model
does not have, a key given twice, nesting deeper than a model has, the
engine's binary form.  The file name says what must happen: bad_* is
refused, ok_* scores as the good model does.  The tree engine's own loader
crashes or loops on several of them, so none may reach it unchecked.

Run it only to change the corpus: python3 tools/make_damaged_models.py
"""
import copy
import json
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.join(here, "..")
good = json.load(open(os.path.join(root, "tests/programs/objects/models/two_trees.json")))
out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests/host/damaged_models")


def model():
    return copy.deepcopy(good)


def forest(m):
    return m["learner"]["gradient_booster"]["model"]


def tree(m, k=0):
    return forest(m)["trees"][k]


def write(name, m):
    with open(os.path.join(out, name + ".json"), "w") as f:
        f.write(m if isinstance(m, str) else json.dumps(m, separators=(",", ":")))


def fault(name, change):
    m = model()
    change(m)
    write("bad_" + name, m)


def setitem(path, value):
    def change(m):
        node = m
        for k in path[:-1]:
            node = node[k]
        node[path[-1]] = value
    return change


def child(side, node, value, k=0):
    def change(m):
        tree(m, k)[side][node] = value
    return change


os.makedirs(out, exist_ok=True)
T0 = ["learner", "gradient_booster", "model", "trees", 0]
GP = ["learner", "gradient_booster", "model", "gbtree_model_param"]
LP = ["learner", "learner_model_param"]

fault("left_past_nodes", child("left_children", 0, 99))
fault("right_past_nodes", child("right_children", 2, 7))
fault("child_negative", child("left_children", 1, -5))
fault("child_is_root", child("right_children", 2, 0))
fault("own_child", child("left_children", 1, 1))
fault("cycle_two_nodes", lambda m: (child("left_children", 3, 1)(m), child("right_children", 3, 4)(m)))
fault("shared_subtree", child("left_children", 2, 3))
fault("one_sided_leaf", lambda m: (child("left_children", 3, -1)(m), child("right_children", 3, 5)(m)))
fault("same_children", child("right_children", 0, 1))
fault("parent_wrong", child("parents", 4, 2))
fault("parent_past_nodes", child("parents", 4, 70))
fault("split_feature_past", child("split_indices", 0, 2))
fault("split_feature_huge", child("split_indices", 1, 2 ** 40))
fault("split_feature_negative", child("split_indices", 2, -1))
fault("num_trees_above", setitem(GP + ["num_trees"], "5"))
fault("num_trees_below", setitem(GP + ["num_trees"], "1"))
fault("num_trees_text", setitem(GP + ["num_trees"], "two"))
fault("tree_info_short", setitem(GP[:-1] + ["tree_info"], [0]))
fault("tree_info_group", setitem(GP[:-1] + ["tree_info"], [0, 4]))
fault("tree_id_twice", setitem(["learner", "gradient_booster", "model", "trees", 1, "id"], 0))
fault("tree_id_past", setitem(["learner", "gradient_booster", "model", "trees", 1, "id"], 9))
fault("num_nodes_above", setitem(T0 + ["tree_param", "num_nodes"], "9"))
fault("num_nodes_huge", setitem(T0 + ["tree_param", "num_nodes"], "2147483647"))
fault("num_nodes_zero", setitem(T0 + ["tree_param", "num_nodes"], "0"))
fault("weights_short", lambda m: tree(m)["base_weights"].pop())
fault("conditions_missing", lambda m: tree(m).pop("split_conditions"))
fault("children_text", child("left_children", 0, "1"))
fault("default_left_two", child("default_left", 0, 2))
fault("num_feature_zero", setitem(LP + ["num_feature"], "0"))
fault("num_feature_negative", setitem(LP + ["num_feature"], "-3"))
fault("num_feature_text", setitem(LP + ["num_feature"], "x"))
fault("num_class_negative", setitem(LP + ["num_class"], "-1"))
fault("feature_names_short", setitem(["learner", "feature_names"], ["x1"]))
fault("categorical_without_categories", child("split_type", 0, 1))


def categorical(m):
    t = tree(m)
    t["split_type"][0] = 1
    t["categories"] = [0, 1]
    t["categories_nodes"] = [0]
    t["categories_segments"] = [1]
    t["categories_sizes"] = [5]


fault("category_segment_past", categorical)
fault("booster_unknown", setitem(["learner", "gradient_booster", "name"], "gbforest"))
fault("no_learner", lambda m: m.pop("learner"))
fault("trees_not_list", setitem(GP[:-1] + ["trees"], {"0": 1}))
text = json.dumps(good, separators=(",", ":"))
write("bad_key_twice", text.replace('{"learner":{', '{"learner":{"attributes":{},', 1))
write("bad_nesting_deep", '{"learner":' + "[" * 5000 + "]" * 5000 + "}")
write("bad_binary_form", "\x00\x00\x00\x3f" + "binf" + "\x00" * 200)
write("bad_cut_short", text[: len(text) // 2])
write("bad_trailing_text", text + " trailing")
# Harmless changes: still the same model.
write("ok_same", good)
m = model()
m["learner"]["attributes"] = {"note": "kept"}
write("ok_attribute", m)

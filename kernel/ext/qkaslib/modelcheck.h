// modelcheck.h - the check of a tree-model image before the engine reads it.
//
// The engine trusts the counts and indices inside a model: a tree that
// names a child past its nodes, a count of trees above the trees given or a
// split on a feature the model does not have makes it read out of bounds,
// and a node that is its own child makes it walk for ever.  A model file is
// outside data, so every image is checked here first and only one that
// passes reaches the engine.
#ifndef QKASLIB_MODELCHECK_H
#define QKASLIB_MODELCHECK_H

#include <cstdint>

namespace qkaslib {

// True when the image is a model in the engine's JSON or UBJSON form whose
// every tree is well formed: the counts agree (trees given and declared,
// tree kinds, the arrays of each node), each child index lies inside its
// tree, no node is reached twice from the root (no cycle, no shared
// subtree), each split's feature lies below the feature count and each
// tree's output group below the group count.  The engine's older binary
// form carries no such structure that could be checked and is refused.
bool modelImageSound(const void *image, int64_t size);

}  // namespace qkaslib

#endif

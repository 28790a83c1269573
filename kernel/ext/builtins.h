// builtins.h - the kernel's built-in extensions, served by name before any
// lib<name>.so of the module folder.
#ifndef KERNEL_EXT_BUILTINS_H
#define KERNEL_EXT_BUILTINS_H

#include "qkhost.h"

// Ended by an entry whose name is null.
extern "C" const QKBuiltinExt qkBuiltinExtensions[];

#endif

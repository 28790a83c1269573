// Where qk finds the deliverables (the kernel's module folder): the folder
// QK_MODULE_DIR names when it is set; else, for the qk of the build tree,
// the build's lib/; else (an installed qk) the module folder of the
// installation, found relative to the folder qk itself runs from, so that
// an installed prefix can be moved as a whole.
#ifndef HOST_QKMODULEDIR_H
#define HOST_QKMODULEDIR_H

// The module folder for the kernel's start-up configuration, or null when
// the kernel's own choice holds (QK_MODULE_DIR, or the build's lib/).
const char *qk_module_dir();

#endif  // HOST_QKMODULEDIR_H

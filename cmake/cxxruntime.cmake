# qk_static_cxx_runtime(TARGET): TARGET takes the C++ run time (libstdc++ and
# libgcc's unwinder) from the compiler's static archives instead of loading
# the shared libraries.  The shared libstdc++ binds about 1,800 of its own
# symbols (vtables, type information, its own routines) at every process
# start, before main: a third of a one-statement `qk run`.  Linked in, the
# calls are resolved when TARGET is linked.
#
# Only for the process's first objects, qk and libquelix.so, each holding a
# private copy: neither exports it (qk exports nothing, libquelix.so its
# entries only), and no C++ object, exception or type information crosses
# between them (every contract is C), so the two copies never meet.  A
# module that links the shared libstdc++ loads it when it is itself loaded.
# Sanitizer builds keep the shared run time their own libraries expect.
if(QK_SANITIZE OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(QK_STATIC_CXX_RUNTIME OFF)
else()
  set(QK_STATIC_CXX_RUNTIME ON)
endif()
function(qk_static_cxx_runtime target)
  if(QK_STATIC_CXX_RUNTIME)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

# Installation: `cmake --install BUILD [--prefix DIR]` puts qk and the
# programs beside it (qkbridge, pelbrim) into bin/ and the deliverables
# (libquelix.so, the message tables, the procedure modules and the kernel's
# module extensions) into lib/quelix/ of the prefix.  An installed qk finds
# that folder relative to itself (host/qkmoduledir.h), so the prefix may be
# moved as a whole.  The modules built only for the tests (qktest, qkbad,
# qksess, qktsvc) and lib-tests/ are not installed: a user's job cannot
# reach them.
include(GNUInstallDirs)
set(QK_INSTALL_MODULE_DIR "${CMAKE_INSTALL_LIBDIR}/quelix" CACHE STRING
    "Folder of the installed deliverables, relative to the prefix")
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}" OR IS_ABSOLUTE "${QK_INSTALL_MODULE_DIR}")
  message(FATAL_ERROR "CMAKE_INSTALL_BINDIR and QK_INSTALL_MODULE_DIR are folders under the prefix, not absolute paths")
endif()
# The module folder as qk finds it from its own folder, whatever the prefix.
file(RELATIVE_PATH qk_module_reldir "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${QK_INSTALL_MODULE_DIR}")
set_property(SOURCE ${CMAKE_SOURCE_DIR}/host/qkmoduledir.cpp DIRECTORY ${CMAKE_SOURCE_DIR}/host APPEND PROPERTY
             COMPILE_DEFINITIONS QK_BUILD_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
             QK_INSTALL_MODULE_RELDIR="${qk_module_reldir}")

install(TARGETS qk qkbridge pelbrim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET qkcgopt)
  install(TARGETS qkcgopt RUNTIME DESTINATION ${QK_INSTALL_MODULE_DIR})
endif()
set(qk_deliverables quelix lorrim nessack qkkubsf morvane gorwick hestrine tamblet pellith vintaro dravoc)
foreach(target ${qk_deliverables})
  if(TARGET ${target})
    install(TARGETS ${target} LIBRARY DESTINATION ${QK_INSTALL_MODULE_DIR})
  endif()
endforeach()

# Extra build rules of the stand-in kernel (included by kernel/CMakeLists.txt).

# The table of built-in extensions lives directly in ext/, outside the
# ext/*/*.cpp glob.
target_sources(qkkernel PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ext/builtins.cpp)

# A small extension module the loader tests open by name; it lives in its own
# folder (testmod/ beside lib/) so that it never mixes with the deliverables.
set(QK_TEST_MODULE_DIR ${CMAKE_BINARY_DIR}/testmod)
add_library(qkktestext SHARED ${CMAKE_SOURCE_DIR}/tests/unit/kernel/testext/qkktestext.c)
set_target_properties(qkktestext PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${QK_TEST_MODULE_DIR})
target_include_directories(qkktestext PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/include)

# The kernel's unit tests need that module built first.
function(qkk_test_deps)
  if(TARGET unit_kernel)
    add_dependencies(unit_kernel qkktestext)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qkk_test_deps)

# Build-time generated sources of libquelix.
#
# The statement grammar: tools/grammargen reads front/grammar/statements.grammar
# (which includes front/grammar/program.grammar),
# checks it (counts, conflicts, table packing) and writes the tables and the
# grammar getter qkquelixg into ${CMAKE_BINARY_DIR}/generated/qkquelixg.cpp.
# A failed check fails the build.
set(QK_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${QK_GENERATED_DIR})

add_executable(grammargen
  ${CMAKE_SOURCE_DIR}/tools/grammargen/grammargen.cpp
  ${CMAKE_SOURCE_DIR}/tools/grammargen/grammar.cpp)
set_target_properties(grammargen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

add_custom_command(
  OUTPUT ${QK_GENERATED_DIR}/qkquelixg.cpp
  COMMAND grammargen ${CMAKE_SOURCE_DIR}/front/grammar/statements.grammar
          ${QK_GENERATED_DIR}/qkquelixg.cpp qkquelixg
  DEPENDS grammargen ${CMAKE_SOURCE_DIR}/front/grammar/statements.grammar
          ${CMAKE_SOURCE_DIR}/front/grammar/program.grammar
  COMMENT "Checking the statement grammar and generating its tables"
  VERBATIM)
target_sources(quelix_core PRIVATE ${QK_GENERATED_DIR}/qkquelixg.cpp)

# The grammar unit tests run the generator's reader and checks on grammars of
# their own; the test target is made later (tests/), so this runs at the end.
function(qk_grammar_test_sources)
  if(TARGET unit_grammar)
    target_sources(unit_grammar PRIVATE ${CMAKE_SOURCE_DIR}/tools/grammargen/grammar.cpp)
    target_compile_definitions(unit_grammar PRIVATE QK_GRAMMAR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qk_grammar_test_sources)

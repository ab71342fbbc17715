# tw_add_fuzz_target(NAME n SOURCES ... [LIBRARIES ...] [INCLUDES ...]
#                    CORPUS folder [DICT file] [OPTIONS libfuzzer-option...])
#
# A libFuzzer target. In the fuzz build (preset "fuzz": clang, TW_FUZZ) it is
# the fuzzer itself, `n`, run by scripts/fuzz. In every other native build it
# is `n_replay`, the same target with a plain main that feeds it each file of
# its corpus once, registered as the test `n_corpus`: the corpus runs as an
# ordinary test, under the sanitizers in the native-asan build.
function(tw_add_fuzz_target)
  cmake_parse_arguments(F "" "NAME;CORPUS;DICT" "SOURCES;LIBRARIES;INCLUDES;OPTIONS" ${ARGN})
  if(TW_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    set(target ${F_NAME})
    set_property(GLOBAL APPEND PROPERTY TW_FUZZ_TARGETS ${F_NAME})
  else()
    set(target ${F_NAME}_replay)
    add_executable(${target} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    add_test(NAME ${F_NAME}_corpus COMMAND ${target} ${F_CORPUS})
  endif()
  target_include_directories(${target} PRIVATE ${F_INCLUDES})
  target_link_libraries(${target} PRIVATE ${F_LIBRARIES})
  # scripts/fuzz finds each target's corpus, dictionary and options here.
  list(JOIN F_OPTIONS " " options)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz-targets/${F_NAME} "corpus=${F_CORPUS}\ndict=${F_DICT}\noptions=${options}\n")
endfunction()

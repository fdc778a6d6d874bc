# Fuzz targets for the readers of outside input, one libFuzzer entry point
# (LLVMFuzzerTestOneInput) each. In the ordinary build they link FuzzReplay.cpp, a main
# that runs every file of the directories it is given through the target, and CTest
# replays the committed corpus (corpus/<target>/) plus the seeds named in
# <target>.seeds (paths from the source root) in both test passes. scripts/fuzz.sh
# builds them with clang's libFuzzer instead (ZU_FUZZ_ENGINE=libfuzzer) and fuzzes.
set(ZU_FUZZ_ENGINE "replay" CACHE STRING "replay: corpus replay programs; libfuzzer: link clang's libFuzzer")

function(zu_add_fuzz_target name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE zu_test_support)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../objects)
  if(ZU_FUZZ_ENGINE STREQUAL "libfuzzer")
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    return()
  endif()
  target_sources(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/FuzzReplay.cpp)
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/${name}.seeds seeds)
  list(TRANSFORM seeds PREPEND ${CMAKE_SOURCE_DIR}/)
  add_test(NAME ${name}_replay COMMAND ${name} ${CMAKE_CURRENT_LIST_DIR}/corpus/${name} ${seeds})
  # A replay runs the readers tens of thousands of times: the slow unwinding on every
  # allocation that the sanitizer pass asks for (to reach library frames in leak reports)
  # would make it take minutes; these programs open no connections that leak in libraries.
  set_tests_properties(${name}_replay PROPERTIES LABELS fuzz TIMEOUT 600
    ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::fast_unwind_on_malloc=1")
endfunction()

file(GLOB ZU_FUZZ_OBJECT_FAMILIES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../objects/families/*.cpp)
zu_add_fuzz_target(fuzz_data_objects
  ${CMAKE_CURRENT_LIST_DIR}/fuzz_data_objects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../objects/ObjectHarness.cpp
  ${ZU_FUZZ_OBJECT_FAMILIES})
zu_add_fuzz_target(fuzz_config_validator ${CMAKE_CURRENT_LIST_DIR}/fuzz_config_validator.cpp)
zu_add_fuzz_target(fuzz_http_framing ${CMAKE_CURRENT_LIST_DIR}/fuzz_http_framing.cpp)
zu_add_fuzz_target(fuzz_library_reading ${CMAKE_CURRENT_LIST_DIR}/fuzz_library_reading.cpp)

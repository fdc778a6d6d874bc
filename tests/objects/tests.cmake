# Data objects: the field helpers, the generic harness run over every
# registered family (families/*.cpp, fixtures/<Family>/*.json), and the
# targeted tests of each family (test_*.cpp).
file(GLOB ZU_OBJECT_FAMILIES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/families/*.cpp)
file(GLOB ZU_OBJECT_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.cpp)
zu_add_test(test_data_objects
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ObjectHarness.cpp
    ${ZU_OBJECT_TESTS}
    ${ZU_OBJECT_FAMILIES}
  LABELS objects)
target_include_directories(test_data_objects PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# Data objects: the field helpers, the generic harness run over every
# registered family (families/*.cpp, fixtures/<Family>/*.json), targeted tests.
file(GLOB ZU_OBJECT_FAMILIES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/families/*.cpp)
zu_add_test(test_data_objects
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ObjectHarness.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_data_objects.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_field_helpers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_security_objects.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_sub_objects.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_analytics_objects.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_prov_objects.cpp
    ${ZU_OBJECT_FAMILIES}
  LABELS objects)
target_include_directories(test_data_objects PRIVATE ${CMAKE_CURRENT_LIST_DIR})

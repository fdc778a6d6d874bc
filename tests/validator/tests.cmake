zu_add_test(test_json_schema_suite SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_json_schema_suite.cpp
            LABELS validator)
target_compile_definitions(test_json_schema_suite PRIVATE
  ZU_SCHEMA_TEST_SUITE="/usr/share/json-schema-test-suite"
  ZU_VALIDATOR_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/data")

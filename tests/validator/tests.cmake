foreach(test test_json_schema_suite test_json_schema test_bounded_regex test_configuration_validator
             test_validator_formats test_validator_unloaded)
  zu_add_test(${test} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${test}.cpp LABELS validator)
  target_compile_definitions(${test} PRIVATE
    ZU_SCHEMA_TEST_SUITE="/usr/share/json-schema-test-suite"
    ZU_VALIDATOR_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/data")
endforeach()
# "\p{...}" against the Unicode data, on every code point.
zu_add_test(test_unicode_properties SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_unicode_properties.cpp LABELS validator)
target_compile_definitions(test_unicode_properties PRIVATE ZU_VALIDATOR_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/data")

zu_add_test(test_rest_api SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_rest_api.cpp LABELS rest_api)

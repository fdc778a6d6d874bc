zu_add_test(test_utils_helpers SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_helpers.cpp LABELS utils)
zu_add_test(test_utils_download SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_download.cpp LABELS utils)

zu_add_test(test_auth_registry SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_registry.cpp LABELS auth)
zu_add_test(test_auth_requests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_requests.cpp LABELS auth)

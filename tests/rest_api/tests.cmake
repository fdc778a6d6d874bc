zu_add_test(test_rest_api SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_rest_api.cpp LABELS rest_api)
zu_add_test(test_path_bindings SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_path_bindings.cpp LABELS rest_api)
zu_add_test(test_rest_framing SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_request_framing.cpp LABELS rest_api)
zu_add_test(test_slow_clients SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_slow_clients.cpp LABELS rest_api)

zu_add_test(test_rest_tls SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_tls_endpoint.cpp LABELS rest_base)
zu_add_test(test_rest_units SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_rate_limit_accounting.cpp LABELS rest_base)
zu_add_test(test_rest_handler SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_handler_base.cpp LABELS rest_base)
zu_add_test(test_http_framing SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_http_framing.cpp LABELS rest_base)

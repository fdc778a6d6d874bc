zu_add_test(test_daemon_lifecycle SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_lifecycle.cpp LABELS daemon)
zu_add_test(test_misconfiguration SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_misconfiguration.cpp LABELS daemon)
zu_add_test(test_configuration SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_configuration.cpp LABELS daemon)
zu_add_test(test_config_reference SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_config_reference.cpp LABELS daemon)

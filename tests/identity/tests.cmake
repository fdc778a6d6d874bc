zu_add_test(test_identity_daemon SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_identity_daemon.cpp LABELS identity)
zu_add_test(test_identity_app SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_identity_app.cpp LABELS identity)
zu_add_test(test_identity_unit SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_identity_unit.cpp LABELS identity)

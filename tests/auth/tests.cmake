zu_add_test(test_auth_registry SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_registry.cpp LABELS auth)
zu_add_test(test_auth_requests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_requests.cpp LABELS auth)
zu_add_test(test_auth_client SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_authclient.cpp LABELS auth)
zu_add_test(test_auth_rest SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_rest_auth.cpp LABELS auth)
# Over the run's test broker (the fixture of tests/bus).
zu_add_test(test_auth_bus SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_auth_bus.cpp LABELS auth
            FIXTURES kafka_broker
            PROPERTIES ENVIRONMENT ZU_KAFKA_BOOTSTRAP_FILE=${CMAKE_CURRENT_BINARY_DIR}/bus/broker.address)

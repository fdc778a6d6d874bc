# The service bus. One test broker (tools/kafka_test_broker) serves the whole run:
# bus_broker_start starts it detached, bus_broker_stop ends it; the tests read its
# address from tests/bus/broker.address. Outage tests start brokers of their own.
set(ZU_BUS_STATE_DIR ${CMAKE_CURRENT_BINARY_DIR}/bus)
file(MAKE_DIRECTORY ${ZU_BUS_STATE_DIR})
target_compile_definitions(zu_test_support PUBLIC
  ZU_KAFKA_BROKER_BINARY="$<TARGET_FILE:kafka_test_broker>")
add_dependencies(zu_test_support kafka_test_broker)

add_test(NAME bus_broker_start
  COMMAND kafka_test_broker --background ${ZU_BUS_STATE_DIR}/broker.log
          --address-file ${ZU_BUS_STATE_DIR}/broker.address --pid-file ${ZU_BUS_STATE_DIR}/broker.pid)
set_tests_properties(bus_broker_start PROPERTIES FIXTURES_SETUP kafka_broker LABELS bus TIMEOUT 30)
add_test(NAME bus_broker_stop
  COMMAND kafka_test_broker --stop ${ZU_BUS_STATE_DIR}/broker.pid
          --address-file ${ZU_BUS_STATE_DIR}/broker.address)
set_tests_properties(bus_broker_stop PROPERTIES FIXTURES_CLEANUP kafka_broker LABELS bus TIMEOUT 30)

zu_add_test(test_bus_units SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_bus_units.cpp LABELS bus)
zu_add_test(test_bus_daemon SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_bus_daemon.cpp LABELS bus
            FIXTURES kafka_broker
            PROPERTIES ENVIRONMENT ZU_KAFKA_BOOTSTRAP_FILE=${ZU_BUS_STATE_DIR}/broker.address)
zu_add_test(test_bus_outage SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_bus_outage.cpp LABELS bus)

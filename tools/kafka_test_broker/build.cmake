# A throw-away Kafka broker for the tests, built on librdkafka's mock cluster.
add_executable(kafka_test_broker ${CMAKE_CURRENT_LIST_DIR}/kafka_test_broker.c)
target_link_libraries(kafka_test_broker PRIVATE PkgConfig::RDKAFKA Threads::Threads)
target_compile_options(kafka_test_broker PRIVATE -Wall -Wextra)

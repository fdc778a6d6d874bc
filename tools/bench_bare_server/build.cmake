# A bare Poco HTTP(S) server answering the greeting JSON: the baseline of bench/greeting.sh.
add_executable(bench_bare_server EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/bare_server.cpp)
target_link_libraries(bench_bare_server PRIVATE Poco::Net Poco::NetSSL Poco::JSON Poco::Foundation)

# The fake security service of the tests as a program of its own, for black-box tests
# that need a "zusec" peer outside the test process.
add_executable(fake_security
  ${CMAKE_CURRENT_LIST_DIR}/fake_security.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/FakeSecurityService.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/LoopbackHttpServer.cpp)
target_include_directories(fake_security PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(fake_security PRIVATE Poco::Net Poco::NetSSL Poco::JSON Poco::Foundation Threads::Threads)

set(ZU_STORAGE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(ZU_STORAGE_SUPPORT ${ZU_STORAGE_DIR}/StorageTestSupport.cpp)
set(ZU_STORAGE_STATE_DIR ${CMAKE_CURRENT_BINARY_DIR}/storage)
set(ZU_PG_STATE_FILE ${ZU_STORAGE_STATE_DIR}/pg_server.state)
set(ZU_MARIADB_STATE_FILE ${ZU_STORAGE_STATE_DIR}/mariadb_server.state)
file(MAKE_DIRECTORY ${ZU_STORAGE_STATE_DIR})

zu_add_test(test_storage
  SOURCES ${ZU_STORAGE_DIR}/test_storage.cpp ${ZU_STORAGE_SUPPORT}
  LABELS storage)

# One PostgreSQL and one MariaDB server for the whole test run.
foreach(server pg mariadb)
  string(TOUPPER ${server} SERVER)
  add_test(NAME storage_${server}_server_start
           COMMAND bash ${ZU_STORAGE_DIR}/${server}_server.sh start ${ZU_${SERVER}_STATE_FILE})
  add_test(NAME storage_${server}_server_stop
           COMMAND bash ${ZU_STORAGE_DIR}/${server}_server.sh stop ${ZU_${SERVER}_STATE_FILE})
  set_tests_properties(storage_${server}_server_start PROPERTIES
    FIXTURES_SETUP storage_servers LABELS storage TIMEOUT 600)
  set_tests_properties(storage_${server}_server_stop PROPERTIES
    FIXTURES_CLEANUP storage_servers LABELS storage TIMEOUT 120)
endforeach()

zu_add_test(test_storage_servers
  SOURCES ${ZU_STORAGE_DIR}/test_storage_servers.cpp ${ZU_STORAGE_SUPPORT}
  LABELS storage FIXTURES storage_servers)
target_compile_definitions(test_storage_servers PRIVATE
  ZU_PG_STATE_FILE="${ZU_PG_STATE_FILE}" ZU_MARIADB_STATE_FILE="${ZU_MARIADB_STATE_FILE}")

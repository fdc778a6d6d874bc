set(ZU_STORAGE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(ZU_STORAGE_SUPPORT ${ZU_STORAGE_DIR}/StorageTestSupport.cpp)

zu_add_test(test_storage
  SOURCES ${ZU_STORAGE_DIR}/test_storage.cpp ${ZU_STORAGE_SUPPORT}
  LABELS storage)

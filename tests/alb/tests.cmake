zu_add_test(test_alb SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_alb.cpp LABELS alb)

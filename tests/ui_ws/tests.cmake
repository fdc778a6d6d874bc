# The UI websocket server started in-process with websocket clients on loopback.
set(ZU_UI_WS_SUPPORT ${CMAKE_CURRENT_LIST_DIR}/UiWsTestSupport.cpp)
zu_add_test(test_ui_ws SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_ui_ws.cpp ${ZU_UI_WS_SUPPORT} LABELS ui_ws)
# Each of these stops the server, so each runs as a program of its own.
zu_add_test(test_ui_ws_types SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_ui_ws_types.cpp ${ZU_UI_WS_SUPPORT} LABELS ui_ws)
zu_add_test(test_ui_ws_quick_stop SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_ui_ws_quick_stop.cpp ${ZU_UI_WS_SUPPORT}
            LABELS ui_ws)

# panel_fake_driver: the recording stand-in for the four driver operations, which the panel's
# tests and the tick benchmark link in place of libkesto.  Included where it is used, also from a
# build without the tests.
include_guard(GLOBAL)
add_library(panel_fake_driver STATIC EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/fake_driver.cpp
                                                      ${CMAKE_CURRENT_LIST_DIR}/fake_driver.h)
target_include_directories(panel_fake_driver PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(panel_fake_driver PRIVATE kesto_headers)

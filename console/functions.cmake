# The host's functions for the plug-in and the sysop: menu functions 27, 32 and 39, the message base,
# lock-outs and the `messages` and `unlock` commands.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)

add_library(frundak_host_functions STATIC
  menu_functions.cpp
  message_data.cpp
  line_editor.cpp
  message_base.cpp
  message_writer.cpp
  file_name.cpp
  file_send.cpp
  text_show.cpp
  sqlite_statement.cpp
  lockouts.cpp
  admin_commands.cpp
)
target_include_directories(frundak_host_functions PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(frundak_host_functions PUBLIC frundak_codec PkgConfig::SQLITE3)
frundak_warnings(frundak_host_functions)

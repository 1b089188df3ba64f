# Tests of the host's menu functions, message base and lock-outs: on a fake node, and end to end
# through frundak-host with the telnet test client.
add_library(frundak_functions_fake_node STATIC functions_fake_node.cpp)
target_link_libraries(frundak_functions_fake_node PUBLIC frundak_host_functions frundak_test_support)
frundak_warnings(frundak_functions_fake_node)

add_executable(functions_tests
  functions_message_data_test.cpp
  functions_line_editor_test.cpp
  functions_message_base_test.cpp
  functions_lockouts_test.cpp
  functions_text_show_test.cpp
  functions_file_send_test.cpp
  functions_rz_peer.cpp
)
target_link_libraries(functions_tests PRIVATE frundak_functions_fake_node GTest::gtest GTest::gtest_main)
frundak_warnings(functions_tests)
gtest_discover_tests(functions_tests DISCOVERY_TIMEOUT 60)

add_executable(functions_e2e_tests
  functions_e2e_test.cpp
  functions_rz_peer.cpp
)
target_link_libraries(functions_e2e_tests PRIVATE frundak_e2e_support GTest::gtest GTest::gtest_main)
frundak_warnings(functions_e2e_tests)
add_dependencies(functions_e2e_tests frundak-host frundak)
gtest_discover_tests(functions_e2e_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

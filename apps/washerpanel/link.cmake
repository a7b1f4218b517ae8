# The to-do pages' link to the dictation dialog manager: the JSON reading and
# its MQTT transport, as a library that the panel and its tests link.
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Test)
find_package(PahoMqttCpp REQUIRED)

add_library(washerpanel_link STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/jsonmessagehandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/mqttmessagehandler.cpp
)
set_target_properties(washerpanel_link PROPERTIES AUTOMOC ON)
target_include_directories(washerpanel_link PUBLIC ${CMAKE_CURRENT_LIST_DIR}/src)
target_link_libraries(washerpanel_link PUBLIC Qt5::Core PahoMqttCpp::paho-mqttpp3)

if(VOX_BUILD_TESTS)
  add_executable(washerpanel_mqtt_test ${CMAKE_CURRENT_LIST_DIR}/src/mqttmessagehandler_test.cpp)
  set_target_properties(washerpanel_mqtt_test PROPERTIES AUTOMOC ON)
  target_link_libraries(washerpanel_mqtt_test PRIVATE washerpanel_link vox_test_support Qt5::Test)
  add_test(NAME washerpanel_mqtt_test COMMAND washerpanel_mqtt_test)
  set_tests_properties(washerpanel_mqtt_test PROPERTIES TIMEOUT 180 LABELS washerpanel)
endif()

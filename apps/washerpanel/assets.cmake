# Build-time data of the pages: the pictures drawn for them (SVG sources
# under art/, rendered with rsvg-convert), the speech synthesis page's
# recordings (rendered with eSpeak NG) and a short sample video for the
# multimedia page (made with GStreamer). Included by CMakeLists.txt after
# panel_gen and panel_images exist; the pictures join the bundle through
# panel_images.

# ---- pictures --------------------------------------------------------------

# name, width, height: the sizes at which the pages place them.
set(panel_art
  background:210:210 needle:10:80 needle_shadow:18:84 overlay:168:168
  page_torvane_1:800:480 page_torvane_2:800:480 page_torvane_3:800:480 page_torvane_4:800:480)
foreach(entry IN LISTS panel_art)
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 name)
  list(GET parts 1 w)
  list(GET parts 2 h)
  add_custom_command(OUTPUT ${panel_gen}/images/${name}.png
    COMMAND ${WASHERPANEL_RSVG_CONVERT} -w ${w} -h ${h} -o ${panel_gen}/images/${name}.png
            ${CMAKE_CURRENT_SOURCE_DIR}/art/${name}.svg
    DEPENDS art/${name}.svg VERBATIM)
  list(APPEND panel_images images/${name}.png)
endforeach()

# The fridge door is a JPEG: drawn as PNG, then flattened by a small Qt tool.
find_package(Qt5 5.15 COMPONENTS Gui REQUIRED)
add_executable(washerpanel_jpeg_from_png tools/jpeg_from_png.cpp)
target_link_libraries(washerpanel_jpeg_from_png PRIVATE Qt5::Gui)
add_custom_command(OUTPUT ${panel_gen}/images/fridge_bg.jpg
  COMMAND ${WASHERPANEL_RSVG_CONVERT} -w 800 -h 480 -o ${CMAKE_CURRENT_BINARY_DIR}/fridge_bg.png
          ${CMAKE_CURRENT_SOURCE_DIR}/art/fridge_bg.svg
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:washerpanel_jpeg_from_png> ${CMAKE_CURRENT_BINARY_DIR}/fridge_bg.png
          ${panel_gen}/images/fridge_bg.jpg
  DEPENDS art/fridge_bg.svg washerpanel_jpeg_from_png VERBATIM)
list(APPEND panel_images images/fridge_bg.jpg)

# ---- speech synthesis recordings -------------------------------------------

find_program(WASHERPANEL_ESPEAK_NG espeak-ng)
if(NOT WASHERPANEL_ESPEAK_NG)
  message(FATAL_ERROR "washerpanel: espeak-ng not found (espeak-ng)")
endif()
# Laid out as in the panel's working directory, so a panel started in the
# build folder finds them too.
set(panel_tts_demo ${CMAKE_CURRENT_BINARY_DIR}/resources/audio/tts_demo)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/tts_demo.stamp
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tools/render_tts_demo.sh
          ${CMAKE_CURRENT_SOURCE_DIR}/tts_demo/sentences.tsv ${panel_tts_demo}
          ${CMAKE_CURRENT_BINARY_DIR}/tts_demo.stamp
  DEPENDS tts_demo/sentences.tsv tools/render_tts_demo.sh VERBATIM)
add_custom_target(washerpanel_tts_demo ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/tts_demo.stamp)
install(DIRECTORY ${panel_tts_demo}/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/tev-demo/washerpanel/resources/audio/tts_demo)

# ---- media folders ---------------------------------------------------------

# Five seconds of GStreamer's test picture as Ogg Theora, which the
# multimedia page plays through Qt Multimedia's GStreamer back end.
find_program(WASHERPANEL_GST_LAUNCH gst-launch-1.0)
if(WASHERPANEL_GST_LAUNCH)
  set(panel_video ${CMAKE_CURRENT_BINARY_DIR}/videos/sample.ogv)
  add_custom_command(OUTPUT ${panel_video}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/videos
    COMMAND ${WASHERPANEL_GST_LAUNCH} -q -e videotestsrc num-buffers=125 pattern=ball
            ! video/x-raw,width=640,height=360,framerate=25/1 ! theoraenc ! oggmux
            ! filesink location=${panel_video}
    VERBATIM)
  add_custom_target(washerpanel_sample_video ALL DEPENDS ${panel_video})
  install(FILES ${panel_video} DESTINATION /usr/share/torvane-qtdemo/videos)
else()
  message(WARNING "washerpanel: gst-launch-1.0 not found (gstreamer1.0-tools), no sample video")
endif()
# The image viewer starts in the pictures folder: the credits pictures and
# the fridge door give it something to show.
install(FILES ${panel_gen}/images/page_torvane_1.png ${panel_gen}/images/page_torvane_2.png
              ${panel_gen}/images/page_torvane_3.png ${panel_gen}/images/page_torvane_4.png
              ${panel_gen}/images/fridge_bg.jpg
        DESTINATION /usr/share/torvane-qtdemo/images)

# Writes IconFonts.qml, the panel's icon table: the icomoon icons, then every
# icon name of Font Awesome 4.7 (aliases included) from its variables.less,
# whose lines read  @fa-var-angle-left: "\f104";
#
#   cmake -DLESS=<variables.less> -DOUT=<IconFonts.qml> -P make_icon_table.cmake

file(STRINGS "${LESS}" lines REGEX "^@fa-var-")
set(body "")
set(count 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^@fa-var-([a-z0-9-]+): *\"\\\\([0-9a-f]+)\";")
    message(FATAL_ERROR "make_icon_table: cannot read \"${line}\" in ${LESS}")
  endif()
  string(REPLACE "-" "_" name "${CMAKE_MATCH_1}")
  string(APPEND body "    readonly property string fa_${name}: \"\\u${CMAKE_MATCH_2}\"\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "make_icon_table: no icon in ${LESS}")
endif()

file(WRITE "${OUT}.tmp" "import QtQuick 2.9

// The icon table: one-character texts for the font \"icomoon\" and, as fa_
// names, for the font \"FontAwesome\" (${count} names of Font Awesome 4.7).
// Generated at build time from Font Awesome's variables.less.
QtObject {
    readonly property string flow_tree: \"\\ue901\"
    readonly property string hand: \"\\ue900\"
    readonly property string air: \"\\ue902\"
    readonly property string light_bulb: \"\\ue903\"
    readonly property string image: \"\\uf03e\"
    readonly property string photo: \"\\uf03e\"
    readonly property string picture_o: \"\\uf03e\"
    readonly property string bar_chart: \"\\uf080\"
    readonly property string hand_o_up: \"\\uf0a6\"
    readonly property string pie_chart: \"\\uf200\"
    readonly property string line_chart: \"\\uf201\"
    readonly property string checkmark: \"\\uea10\"

${body}}
")
file(RENAME "${OUT}.tmp" "${OUT}")

import QtQuick 2.9
import QtQuick.Layouts 1.3

// Stands in for the page until it is built: the menu bar and the page's name.
ColumnLayout {
    spacing: 0
    Menubar {}
    Text {
        Layout.fillWidth: true
        Layout.fillHeight: true
        text: "PageMultitouch"
        font.pixelSize: 32
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}

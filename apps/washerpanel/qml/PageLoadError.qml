import QtQuick 2.9
import QtQuick.Layouts 1.3
import "content"

// Shown when a page fails to load: the engine has logged why; the menu
// bar (or Escape) leads back to the carousel.
ColumnLayout {
    spacing: 0
    Menubar {}
    Text {
        Layout.fillWidth: true
        Layout.fillHeight: true
        text: "This page could not be loaded."
        font.pixelSize: 28
        color: "#565758"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}

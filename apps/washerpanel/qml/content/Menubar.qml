import QtQuick 2.9
import QtQuick.Controls 2.2
import QtQuick.Layouts 1.3

// The title bar that most pages put on top: the way back to the carousel
// and the name of the page.
Rectangle {
    id: menubar

    color: "#FFFBFF"
    Layout.fillWidth: true
    Layout.preferredHeight: parent ? parent.height / 9 : 0
    implicitWidth: parent ? parent.width : 0
    implicitHeight: parent ? parent.height / 9 : 0

    Button {
        objectName: "menubarBack"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: height
        flat: true
        contentItem: Text {
            text: icons.fa_angle_left
            font.family: "FontAwesome"
            font.pixelSize: menubar.height / 2
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        onClicked: root.exitCurrentItem()
    }

    Label {
        objectName: "menubarTitle"
        anchors.centerIn: parent
        text: client_area.title
        font.pixelSize: menubar.height / 2
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 4
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#FFFBFF" }
            GradientStop { position: 1.0; color: "grey" }
        }
    }
}

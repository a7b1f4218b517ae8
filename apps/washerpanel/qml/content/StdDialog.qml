import QtQuick 2.9
import QtQuick.Controls 2.2

// A message box with a title, an icon and a text, and "Ok" or "Ok" and
// "Cancel"; it fades in and out.
Rectangle {
    id: dialog
    objectName: "stdDialog"

    property string title: ""
    property string text: ""
    property string icon: ""
    property int type: -1
    readonly property int typeOk: 0
    readonly property int typeOkCancel: 1
    readonly property string iconWarning: icons.fa_warning

    signal okClicked()
    signal cancelClicked()

    anchors.centerIn: parent
    width: root.width * 0.3
    height: root.height * 0.3
    color: "lightgrey"
    border.color: "darkgrey"
    border.width: 3
    radius: width * 0.05
    z: 100
    state: "hide"

    states: [
        State { name: "show"; PropertyChanges { target: dialog; opacity: 1.0; visible: true } },
        State { name: "hide"; PropertyChanges { target: dialog; opacity: 0.0; visible: false } }
    ]
    transitions: [
        Transition {
            from: "hide"; to: "show"
            SequentialAnimation {
                PropertyAction { target: dialog; property: "visible" }
                NumberAnimation { property: "opacity"; duration: 300 }
            }
        },
        Transition {
            from: "show"; to: "hide"
            SequentialAnimation {
                NumberAnimation { property: "opacity"; duration: 300 }
                PropertyAction { target: dialog; property: "visible" }
            }
        }
    ]

    function open() {
        state = "show"
    }

    Rectangle {
        id: titleBar
        width: parent.width
        height: parent.height / 5
        radius: dialog.radius
        color: "darkgrey"
        Text {
            anchors.centerIn: parent
            text: dialog.title
            color: "white"
            font.pixelSize: titleBar.height / 2
        }
    }

    Text {
        id: iconText
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.top: titleBar.bottom
        anchors.topMargin: 10
        text: dialog.icon
        font.family: "FontAwesome"
        font.pixelSize: dialog.height / 5
    }

    Text {
        anchors.left: iconText.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.top: titleBar.bottom
        anchors.topMargin: 10
        anchors.bottom: buttons.top
        text: dialog.text
        wrapMode: Text.WordWrap
        elide: Text.ElideRight
        font.pixelSize: dialog.height / 10
    }

    Row {
        id: buttons
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        spacing: 8
        Button {
            objectName: "dialogOk"
            text: "Ok"
            visible: dialog.type === dialog.typeOk || dialog.type === dialog.typeOkCancel
            onClicked: {
                dialog.state = "hide"
                dialog.okClicked()
            }
        }
        Button {
            objectName: "dialogCancel"
            text: "Cancel"
            visible: dialog.type === dialog.typeOkCancel
            onClicked: {
                dialog.state = "hide"
                dialog.cancelClicked()
            }
        }
    }
}

import QtQuick 2.9
import QtQuick.Controls 2.2
import QtQuick.Layouts 1.3
import QtQuick.VirtualKeyboard 2.1

// Text fields of every input kind with the on-screen keyboard.
Item {
    id: page
    objectName: "virtualKeyboardPage"

    Rectangle {
        anchors.fill: parent
        color: "lightgrey"
    }

    Menubar {
        id: menubar
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
    }

    // While the keyboard is up, the fields end above it.
    Flickable {
        id: flickable
        objectName: "fieldsFlickable"
        anchors.top: menubar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: keyboard.active ? keyboard.top : parent.bottom
        clip: true
        flickableDirection: Flickable.VerticalFlick
        contentWidth: width
        contentHeight: content.height + 40
        property real scrollMarginVertical: 20
        ScrollBar.vertical: ScrollBar {}

        // Touching outside the fields takes the focus away, which closes the keyboard.
        MouseArea {
            width: flickable.contentWidth
            height: Math.max(flickable.contentHeight, flickable.height)
            onClicked: page.forceActiveFocus()
        }

        Column {
            id: content
            x: 20
            y: 20
            width: flickable.width - 40
            spacing: 14

            Text {
                text: "Tap fields to enter text"
                font.pixelSize: 22
                color: "#565758"
            }
            TextField {
                id: oneLine
                width: parent.width
                placeholderText: "One line field"
                onAccepted: password.forceActiveFocus()
            }
            TextField {
                id: password
                width: parent.width
                placeholderText: "Password field"
                echoMode: TextInput.Password
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhPreferLowercase | Qt.ImhSensitiveData
                                  | Qt.ImhNoPredictiveText
                onAccepted: upperCase.forceActiveFocus()
            }
            TextField {
                id: upperCase
                width: parent.width
                placeholderText: "Upper case field"
                inputMethodHints: Qt.ImhUppercaseOnly
                onAccepted: lowerCase.forceActiveFocus()
            }
            TextField {
                id: lowerCase
                width: parent.width
                placeholderText: "Lower case field"
                inputMethodHints: Qt.ImhLowercaseOnly
                onAccepted: phone.forceActiveFocus()
            }
            TextField {
                id: phone
                width: parent.width
                placeholderText: "Phone number field"
                inputMethodHints: Qt.ImhDialableCharactersOnly
                validator: RegExpValidator { regExp: /^[0-9\+\-\#\*\ ]{6,}$/ }
            }
            TextField {
                id: formatted
                width: parent.width
                placeholderText: "Formatted number field"
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                onAccepted: digits.forceActiveFocus()
            }
            TextField {
                id: digits
                width: parent.width
                placeholderText: "Digits only field"
                inputMethodHints: Qt.ImhDigitsOnly
                onAccepted: multiLine.forceActiveFocus()
            }
            TextArea {
                id: multiLine
                width: parent.width
                height: Math.max(206, implicitHeight)
                placeholderText: "Multiple lines field"
                wrapMode: TextEdit.Wrap
                background: Rectangle { color: "white" }
            }
        }
    }

    InputPanel {
        id: keyboard
        objectName: "inputPanel"
        z: 99
        x: 0
        y: active ? page.height - height : page.height
        width: page.width
        opacity: active ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 200 } }

        AutoScroller {}
    }
}

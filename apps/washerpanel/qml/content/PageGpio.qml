import QtQuick 2.9
import QtQuick.Controls 2.2
import QtQuick.Layouts 1.3
import Kestrow.ProcessIf 1.0

// The board's three user LEDs, switched through the LED class files.
Item {
    id: page
    objectName: "gpioPage"

    readonly property var ledColours: ["green", "yellow", "red"]
    readonly property var ledConfigured: [led1, led2, led3]

    // Sets LED n (1 to 3) on or off and returns the colour of its dot.
    function switchLed(n, on) {
        var value = on ? 255 : 0
        if (n === 1) ProcessIf.led1 = value
        else if (n === 2) ProcessIf.led2 = value
        else if (n === 3) ProcessIf.led3 = value
        return dotColour(n, on)
    }

    function dotColour(n, on) {
        return on && ledConfigured[n - 1] ? ledColours[n - 1] : "lightgrey"
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Menubar {}

        Item {
            id: area
            Layout.fillWidth: true
            Layout.fillHeight: true

            Column {
                anchors.fill: parent
                anchors.margins: 20
                spacing: area.height * 0.04

                Repeater {
                    model: 3
                    Rectangle {
                        id: row
                        objectName: "ledRow" + (index + 1)
                        readonly property int led: index + 1
                        readonly property bool configured: page.ledConfigured[index]
                        width: parent.width
                        height: (area.height - 40) * 0.2
                        radius: 10
                        color: "#EFF0F1"
                        border.color: "grey"
                        border.width: 2
                        opacity: configured ? 1.0 : 0.5

                        Rectangle {
                            id: ring
                            anchors.left: parent.left
                            anchors.leftMargin: 20
                            anchors.verticalCenter: parent.verticalCenter
                            width: 40
                            height: 40
                            radius: 20
                            color: "white"
                            border.color: "grey"
                            border.width: 2
                            Rectangle {
                                objectName: "ledDot" + row.led
                                anchors.centerIn: parent
                                width: 28
                                height: 28
                                radius: 14
                                color: page.dotColour(row.led, ledSwitch.checked)
                            }
                        }

                        Text {
                            anchors.left: ring.right
                            anchors.leftMargin: 20
                            anchors.verticalCenter: parent.verticalCenter
                            text: "User LED " + row.led
                            font.pixelSize: 22
                        }

                        Switch {
                            id: ledSwitch
                            objectName: "ledSwitch" + row.led
                            anchors.right: parent.right
                            anchors.rightMargin: 20
                            anchors.verticalCenter: parent.verticalCenter
                            checked: true
                            enabled: row.configured
                            // Only a touch switches; opening the page writes nothing.
                            onToggled: page.switchLed(row.led, checked)
                        }
                    }
                }

                Rectangle {
                    width: parent.width
                    height: (area.height - 40) * 0.2
                    radius: 10
                    color: "#EFF0F1"
                    border.color: "grey"
                    border.width: 2
                    Text {
                        anchors.fill: parent
                        anchors.margins: 10
                        verticalAlignment: Text.AlignVCenter
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: "This example shows how to control user leds using the sysfs interface."
                        font.pixelSize: 20
                    }
                }
            }
        }
    }
}

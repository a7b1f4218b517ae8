import QtQuick 2.9
import QtQuick.Layouts 1.3

// A meter set with a slider.
Item {
    id: page
    objectName: "analogMetersPage"

    // The dial's value for a knob position on a bar of the given width.
    function valueAt(knobX, barWidth) {
        return knobX * 100 / (barWidth - 32)
    }

    function maximumKnobX(barWidth) {
        return barWidth - 38 - 2
    }

    Rectangle {
        anchors.fill: parent
        color: "grey"
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Menubar {}

        Item {
            id: dialArea
            Layout.fillWidth: true
            Layout.fillHeight: true
            Dial {
                id: dial
                anchors.centerIn: parent
                scale: Math.min(1.0, Math.min(dialArea.width / width, dialArea.height / height))
                value: page.valueAt(knob.x, bar.width)
            }
        }

        Rectangle {
            id: bar
            objectName: "sliderBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 20
            Layout.margins: 20
            radius: 10
            opacity: 0.7
            gradient: Gradient {
                GradientStop { position: 0.0; color: "gray" }
                GradientStop { position: 1.0; color: "white" }
            }

            // The width last recorded; a layout may report a negative width first.
            property real recordedWidth: -1

            onWidthChanged: {
                if (recordedWidth > 0)
                    knob.x = knob.x * width / recordedWidth
                if (width >= 0)
                    recordedWidth = width
            }

            Rectangle {
                id: knob
                objectName: "knob"
                x: 2
                y: 1
                width: 38
                height: 18
                radius: 6
                gradient: Gradient {
                    GradientStop { position: 0.0; color: "#424242" }
                    GradientStop { position: 1.0; color: "black" }
                }
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -16
                    drag.target: knob
                    drag.axis: Drag.XAxis
                    drag.minimumX: 2
                    drag.maximumX: page.maximumKnobX(bar.width)
                }
            }
        }
    }
}

import QtQuick 2.9
import QtQuick.Layouts 1.3

// A still picture of a spectrum analyser: a fixed spectrum, no audio is read.
Item {
    id: page
    objectName: "audioAnalyzerPage"

    readonly property var spectrum: [1, 2, 3, 2, 4, 1, 1]

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Menubar {}

        Item {
            id: area
            Layout.fillWidth: true
            Layout.fillHeight: true

            Rectangle {
                anchors.centerIn: leftHalf
                width: leftHalf.width - 30
                height: leftHalf.height - 30
                color: "transparent"
                border.color: "darkgrey"
                border.width: 2
                Canvas {
                    id: canvas
                    objectName: "spectrumCanvas"
                    anchors.fill: parent
                    anchors.margins: 2
                    onPaint: {
                        var ctx = getContext("2d")
                        ctx.clearRect(0, 0, width, height)
                        ctx.fillStyle = "#FF0000"
                        for (var i = 0; i < page.spectrum.length; ++i)
                            ctx.fillRect(i * 4, height - page.spectrum[i] * 100, 3, page.spectrum[i] * 100)
                    }
                }
            }
            Item {
                id: leftHalf
                width: area.width / 2
                height: area.height
            }
            Column {
                anchors.left: leftHalf.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: (area.width / 2 - 100) / 2
                spacing: 10
                Rectangle { width: 100; height: 100; color: "green" }
                Rectangle { width: 100; height: 100; color: "red" }
                Rectangle { width: 100; height: 100; color: "blue" }
            }
        }
    }
}

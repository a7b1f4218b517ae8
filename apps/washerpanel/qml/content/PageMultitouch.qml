import QtQuick 2.9
import QtQuick.Controls 2.2
import QtQuick.Layouts 1.3

// Up to five fingers, each with a dot under it; with "forces" on, the idle
// dots are drawn to the fingers and push each other away.
Item {
    id: page
    objectName: "multitouchPage"

    property int presses: 0
    property int releases: 0
    property int active: 0
    property bool forces: true
    // Offsets of dots 1 to 5 from their touch points.
    property var offsets: [Qt.point(0, 0), Qt.point(0, 0), Qt.point(0, 0), Qt.point(0, 0), Qt.point(0, 0)]
    readonly property var dotColours: ["#006E73", "#009EE0", "#FABB00", "#274060", "#C9D200"]
    readonly property string countText: "down/up/active: " + presses + "/" + releases + "/" + active

    function clearCounts() {
        presses = 0
        releases = 0
        var cx = touchArea.width / 2
        var cy = touchArea.height / 2
        if (forces)
            offsets = [Qt.point(cx, cy), Qt.point(cx - 40, cy), Qt.point(cx - 80, cy),
                       Qt.point(cx + 40, cy), Qt.point(cx + 80, cy)]
        else
            offsets = [Qt.point(0, 0), Qt.point(0, 0), Qt.point(0, 0), Qt.point(0, 0), Qt.point(0, 0)]
    }

    function touchesPressed(count) {
        presses += count
        active = activePoints()
        if (forces)
            physicsTimer.start()
    }

    function touchesReleased(count) {
        releases += count
        active = activePoints()
        if (active === 0)
            physicsTimer.stop()
    }

    function activePoints() {
        var n = 0
        for (var i = 0; i < points.length; ++i)
            if (points[i].pressed)
                ++n
        return n
    }

    // One step of the forces, from the points' positions (x, y, pressed)
    // and the current offsets; returns the new offsets.
    function physicsStep(positions, current, activeCount) {
        var next = []
        for (var i = 0; i < 5; ++i)
            next.push(Qt.point(current[i].x, current[i].y))
        for (i = 0; i < 5; ++i) {
            var px = positions[i].x + next[i].x
            var py = positions[i].y + next[i].y
            for (var j = 0; j < 5; ++j) {
                if (j === i || !positions[j].pressed)
                    continue
                var dx = positions[j].x - px
                var dy = positions[j].y - py
                var s = Math.sqrt(dx * dx + dy * dy)
                if (s > 0)
                    next[i] = Qt.point(next[i].x + 0.2 * s * Math.sin(dx / s), next[i].y + 0.2 * s * Math.sin(dy / s))
            }
        }
        for (i = 0; i < 5; ++i) {
            for (j = 0; j < 5; ++j) {
                if (i === j)
                    continue
                dx = (positions[j].x + next[j].x) - (positions[i].x + next[i].x)
                dy = (positions[j].y + next[j].y) - (positions[i].y + next[i].y)
                s = Math.sqrt(dx * dx + dy * dy)
                if (s > 0) {
                    var fx = (1000 / s) * Math.sin(dx / s)
                    var fy = (1000 / s) * Math.sin(dy / s)
                    next[i] = Qt.point(next[i].x - fx, next[i].y - fy)
                    next[j] = Qt.point(next[j].x + fx, next[j].y + fy)
                }
            }
        }
        for (i = 0; i < activeCount && i < 5; ++i)
            next[i] = Qt.point(0, 0)
        return next
    }

    function physics() {
        var positions = []
        for (var i = 0; i < 5; ++i)
            positions.push({ x: points[i].x, y: points[i].y, pressed: points[i].pressed })
        offsets = physicsStep(positions, offsets, activePoints())
    }

    property var points: [p1, p2, p3, p4, p5]

    Timer {
        id: physicsTimer
        interval: 100
        repeat: true
        onTriggered: page.physics()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Menubar {}

        Item {
            id: touchArea
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            MultiPointTouchArea {
                id: touch
                objectName: "touchArea"
                anchors.fill: parent
                maximumTouchPoints: 5
                mouseEnabled: true
                touchPoints: [
                    TouchPoint { id: p1 }, TouchPoint { id: p2 }, TouchPoint { id: p3 },
                    TouchPoint { id: p4 }, TouchPoint { id: p5 }
                ]
                onPressed: page.touchesPressed(touchPoints.length)
                onReleased: page.touchesReleased(touchPoints.length)
            }

            Repeater {
                model: 5
                Rectangle {
                    objectName: "dot" + (index + 1)
                    width: 30
                    height: 30
                    radius: 15
                    color: page.dotColours[index]
                    border.color: "black"
                    border.width: 2
                    x: page.points[index].x + page.offsets[index].x - width / 2
                    y: page.points[index].y + page.offsets[index].y - height / 2
                    Behavior on x { SpringAnimation { spring: 3; damping: 0.3; mass: 1.0 } }
                    Behavior on y { SpringAnimation { spring: 3; damping: 0.3; mass: 1.0 } }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 8
            spacing: 20
            Button {
                objectName: "resetButton"
                text: "reset"
                onClicked: page.clearCounts()
            }
            CheckBox {
                objectName: "forcesBox"
                text: "forces"
                checked: true
                onClicked: {
                    page.forces = checked
                    page.clearCounts()
                }
            }
            Label {
                objectName: "countLabel"
                text: page.countText
                font.pixelSize: 20
            }
        }
    }

    Component.onCompleted: clearCounts()
}

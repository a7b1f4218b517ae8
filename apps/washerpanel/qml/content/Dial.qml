import QtQuick 2.9

// An analog meter: the needle shows value (0 to 100) over 260 degrees.
Item {
    id: dial
    objectName: "dial"

    property real value: 0
    // The needle's angle for the value, kept on the scale.
    readonly property real needleAngle: Math.min(Math.max(value * 2.6 - 130, -130), 133)

    width: 210
    height: 210

    Image {
        source: "qrc:/images/background.png"
    }

    Image {
        x: 96
        y: 35
        source: "qrc:/images/needle_shadow.png"
        transform: Rotation {
            origin.x: 9
            origin.y: 67
            angle: needleRotation.angle
        }
    }

    Image {
        objectName: "needle"
        x: 98
        y: 33
        source: "qrc:/images/needle.png"
        transform: Rotation {
            id: needleRotation
            objectName: "needleRotation"
            origin.x: 5
            origin.y: 65
            angle: dial.needleAngle
            Behavior on angle {
                SpringAnimation { spring: 1.4; damping: 0.15 }
            }
        }
    }

    Image {
        x: 21
        y: 18
        source: "qrc:/images/overlay.png"
    }
}

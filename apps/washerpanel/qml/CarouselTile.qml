import QtQuick 2.9

// One page on the carousel. Scale, opacity, stacking, turn and shade come
// from the carousel's path; the turn and the shade only when expensive
// drawing is on, the mirror image below always.
Item {
    id: tile

    property real itemSize
    property real tileHeight
    property bool expensive
    signal clicked()

    objectName: "tile_" + name
    width: itemSize
    height: tileHeight
    scale: PathView.tileScale
    opacity: PathView.tileOpacity
    z: PathView.stacking

    transform: Rotation {
        objectName: "tileRotation"
        origin.x: tile.PathView.rotationCentre
        origin.y: 0
        axis { x: 0; y: 1; z: 0 }
        angle: tile.expensive ? tile.PathView.tileRotation : 0
    }

    Rectangle {
        anchors.fill: parent
        color: "white"
        radius: tile.height / 10
    }

    Rectangle {
        anchors.centerIn: parent
        width: tile.width - 30
        height: tile.height - 30
        color: "transparent"
        border.width: 5
        border.color: "#006E73"
        radius: tile.height / 10
    }

    Row {
        anchors.centerIn: parent
        spacing: tile.width / 20
        Text {
            text: icon
            font.family: "FontAwesome"
            font.pixelSize: Math.min(tile.height / 8, tile.width / 12)
            color: "#006E73"
        }
        Text {
            objectName: "tileName"
            text: name
            font.pixelSize: Math.min(tile.height / 8, tile.width / 12)
            color: "#006E73"
        }
    }

    // Darkens the side that turns away.
    Rectangle {
        objectName: "tileShade"
        anchors.centerIn: parent
        width: tile.height + 2
        height: tile.width + 2
        radius: tile.height / 10
        visible: tile.expensive
        rotation: tile.PathView.shadeRotation
        opacity: tile.PathView.shadeOpacity
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#000000" }
            GradientStop { position: 1.0; color: "#00000000" }
        }
    }

    Rectangle {
        objectName: "tileMirror"
        x: -1
        y: 1.2 * tile.height
        width: tile.width + 2
        height: tile.height + 2
        rotation: 180
        opacity: 0.1
        gradient: Gradient {
            GradientStop { position: 0.5; color: "#00000000" }
            GradientStop { position: 1.0; color: "#000000" }
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: tile.clicked()
    }
}

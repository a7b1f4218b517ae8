import QtQuick 2.9

// The carousel's path at half the window height. Tiles come small and
// turned away from the left, face the user at the centre and turn away
// again to the right; two stations at one place make a jump (the tile's
// axis moves from its left edge to its right edge at the centre).
Path {
    property real viewWidth
    property real viewHeight
    property real itemSize
    property real itemAngle

    startX: 0
    startY: viewHeight / 2

    // start
    PathAttribute { name: "tileOpacity"; value: 0.2 }
    PathAttribute { name: "tileScale"; value: 0.4 }
    PathAttribute { name: "tileRotation"; value: itemAngle }
    PathAttribute { name: "rotationCentre"; value: 0 }
    PathAttribute { name: "shadeOpacity"; value: 1.0 }
    PathAttribute { name: "shadeRotation"; value: 90 }
    PathAttribute { name: "stacking"; value: 0 }

    // left
    PathLine { x: viewWidth / 2 - itemSize / 3; y: viewHeight / 2 }
    PathAttribute { name: "tileRotation"; value: itemAngle }
    PathAttribute { name: "rotationCentre"; value: 0 }
    PathAttribute { name: "shadeOpacity"; value: 1.0 }
    PathAttribute { name: "shadeRotation"; value: 90 }
    PathAttribute { name: "stacking"; value: 10 }
    PathLine { x: viewWidth / 2 - itemSize / 3; y: viewHeight / 2 }
    PathAttribute { name: "tileScale"; value: 0.8 }
    PathPercent { value: 0.4 }

    // centre
    PathLine { x: viewWidth / 2; y: viewHeight / 2 }
    PathAttribute { name: "tileRotation"; value: 0 }
    PathAttribute { name: "tileScale"; value: 1 }
    PathAttribute { name: "tileOpacity"; value: 1 }
    PathAttribute { name: "stacking"; value: 20 }
    PathAttribute { name: "rotationCentre"; value: 0 }
    PathAttribute { name: "shadeOpacity"; value: 0 }
    PathAttribute { name: "shadeRotation"; value: 90 }
    PathLine { x: viewWidth / 2; y: viewHeight / 2 }
    PathAttribute { name: "rotationCentre"; value: itemSize }
    PathAttribute { name: "shadeRotation"; value: -90 }

    // right
    PathLine { x: viewWidth / 2 + itemSize / 3; y: viewHeight / 2 }
    PathAttribute { name: "tileScale"; value: 1.0 }
    PathPercent { value: 0.6 }
    PathLine { x: viewWidth / 2 + itemSize / 3; y: viewHeight / 2 }
    PathAttribute { name: "tileRotation"; value: -itemAngle }
    PathAttribute { name: "stacking"; value: 10 }
    PathAttribute { name: "shadeOpacity"; value: 1.0 }

    // end
    PathLine { x: viewWidth; y: viewHeight / 2 }
    PathAttribute { name: "tileOpacity"; value: 0.2 }
    PathAttribute { name: "tileScale"; value: 0.4 }
    PathAttribute { name: "tileRotation"; value: -itemAngle }
    PathAttribute { name: "rotationCentre"; value: itemSize }
    PathAttribute { name: "shadeOpacity"; value: 0.8 }
    PathAttribute { name: "shadeRotation"; value: -90 }
    PathAttribute { name: "stacking"; value: 0 }
    PathPercent { value: 1.0 }
}

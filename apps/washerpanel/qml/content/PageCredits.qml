import QtQuick 2.9
import QtQuick.Controls 2.2

// Who made what: four pictures, one at a time.
Item {
    id: page
    objectName: "creditsPage"

    function showPicture(index) {
        pager.currentIndex = index
    }

    ListView {
        id: pager
        objectName: "creditsPager"
        anchors.fill: parent
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        flickDeceleration: 2000
        highlightMoveDuration: 500
        clip: true
        model: 4
        delegate: Image {
            width: pager.width
            height: pager.height
            source: "qrc:/images/page_torvane_" + (index + 1) + ".png"
            fillMode: Image.PreserveAspectFit
        }
    }

    Repeater {
        model: [
            { icon: icons.fa_angle_left, step: -1 },
            { icon: icons.fa_angle_right, step: 1 }
        ]
        Button {
            id: stepButton
            anchors.verticalCenter: parent.verticalCenter
            x: modelData.step < 0 ? 10 : page.width - width - 10
            flat: true
            hoverEnabled: true
            opacity: hovered ? 0.5 : 0
            Behavior on opacity { NumberAnimation { duration: 200 } }
            contentItem: Text {
                text: modelData.icon
                font.family: "FontAwesome"
                font.pixelSize: 64
            }
            onClicked: page.showPicture(Math.max(0, Math.min(3, pager.currentIndex + modelData.step)))
        }
    }

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        spacing: 10
        Repeater {
            model: 4
            Rectangle {
                objectName: "creditsSquare" + index
                width: 16
                height: 16
                color: pager.currentIndex === index ? "green" : "white"
                border.color: "grey"
                MouseArea {
                    anchors.fill: parent
                    onClicked: page.showPicture(index)
                }
            }
        }
    }
}

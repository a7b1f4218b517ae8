import QtQuick 2.9
import QtQuick.Controls 2.2
import QtQuick.Layouts 1.3
import Qt.labs.folderlistmodel 2.1

// Pictures of a folder as a strip of thumbnails; the chosen one can be
// pinched, turned and dragged.
Item {
    id: page
    objectName: "imageViewerPage"

    readonly property string picturesFolder: "file:///usr/share/torvane-qtdemo/images"
    readonly property var patterns: ["*.png", "*.jpg", "*.JPG"]

    function showPicture(url) {
        picture.source = url
        picture.scale = 1
        picture.rotation = 0
        picture.x = 0
        picture.y = 0
    }

    function pictureChosen(url) {
        strip.folderModel.folder = chooser.folder
        showPicture(url)
        strip.currentIndex = -1
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Menubar {}

        Rectangle {
            id: view
            Layout.fillWidth: true
            Layout.preferredHeight: (page.height - page.height / 9) * 4 / 5
            color: "grey"
            clip: true

            Image {
                id: picture
                objectName: "picture"
                width: view.width
                height: view.height
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                PinchArea {
                    anchors.fill: parent
                    pinch.target: picture
                    pinch.minimumScale: 0.5
                    pinch.maximumScale: 3.0
                    pinch.minimumRotation: -3600
                    pinch.maximumRotation: 3600
                    pinch.dragAxis: Pinch.XAndYAxis
                }
            }

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                anchors.topMargin: 20
                width: hint.width + 24
                height: hint.height + 12
                radius: 8
                color: "#80000000"
                Text {
                    id: hint
                    anchors.centerIn: parent
                    text: "Pinch Zoom The Image"
                    color: "white"
                    font.pixelSize: 20
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 10

            Button {
                objectName: "folderButton"
                Layout.preferredWidth: page.width / 8
                Layout.fillHeight: true
                flat: true
                contentItem: Text {
                    text: icons.fa_folder_open_o
                    font.family: "FontAwesome"
                    font.pixelSize: parent.height / 2
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: chooser.open()
            }

            ListView {
                id: strip
                objectName: "thumbnails"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: 6
                orientation: ListView.Horizontal
                spacing: 10
                clip: true
                property alias folderModel: thumbnailModel
                model: FolderListModel {
                    id: thumbnailModel
                    folder: page.picturesFolder
                    nameFilters: page.patterns
                    showDirs: false
                }
                delegate: Rectangle {
                    height: strip.height
                    width: height * 4 / 3
                    color: "white"
                    border.color: ListView.isCurrentItem ? "lightgrey" : "white"
                    border.width: 3
                    Image {
                        anchors.fill: parent
                        anchors.margins: 4
                        source: fileURL
                        sourceSize.height: 96
                        fillMode: Image.PreserveAspectFit
                        asynchronous: true
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            page.showPicture(fileURL)
                            strip.currentIndex = index
                        }
                    }
                }
            }
        }
    }

    FileOpenBox {
        id: chooser
        anchors.centerIn: parent
        anchors.margins: 16
        nameFilters: page.patterns
        folder: thumbnailModel.folder
        onOkClicked: page.pictureChosen("file:" + selectedFilePath)
    }
}

import QtQuick 2.9
import QtQuick.Controls 2.2
import QtQuick.Layouts 1.3
import QtMultimedia 5.0

// A video player: choose a file, then stop, pause and play it.
Item {
    id: page
    objectName: "multimediaPage"

    readonly property string videosFolder: "file:///usr/share/torvane-qtdemo/videos"

    function titleText() {
        return String(mediaPlayer.source) === "" ? "Please select a file... " : String(mediaPlayer.source)
    }

    function chooseFile(path) {
        mediaPlayer.source = "file:" + path
        console.log("set mediaPlayer.source = " + path)
    }

    function showError(text) {
        errorBox.title = "Media Player Error"
        errorBox.text = text
        errorBox.icon = errorBox.iconWarning
        errorBox.type = errorBox.typeOk
        errorBox.open()
    }

    MediaPlayer {
        id: mediaPlayer
        objectName: "mediaPlayer"
        autoPlay: true
        onError: page.showError(errorString)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Menubar {}

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Rectangle {
                anchors.fill: parent
                color: "black"
            }
            VideoOutput {
                anchors.fill: parent
                source: mediaPlayer
            }
            Text {
                objectName: "sourceText"
                anchors.top: parent.top
                anchors.topMargin: 8
                anchors.horizontalCenter: parent.horizontalCenter
                width: parent.width - 16
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideMiddle
                text: page.titleText()
                font.bold: true
                font.pixelSize: 20
                color: "grey"
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: page.height / 12
            color: "lightgrey"
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                spacing: 8
                Repeater {
                    model: [
                        { icon: icons.fa_folder_open, name: "open" },
                        { icon: icons.fa_stop, name: "stop" },
                        { icon: icons.fa_pause, name: "pause" },
                        { icon: icons.fa_play, name: "play" }
                    ]
                    Button {
                        objectName: modelData.name + "Button"
                        flat: true
                        Layout.fillHeight: true
                        contentItem: Text {
                            text: modelData.icon
                            font.family: "FontAwesome"
                            font.pixelSize: page.height / 12 / 2
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        onClicked: {
                            if (modelData.name === "open") chooser.open()
                            else if (modelData.name === "stop") mediaPlayer.stop()
                            else if (modelData.name === "pause") mediaPlayer.pause()
                            else mediaPlayer.play()
                        }
                    }
                }
                ProgressBar {
                    Layout.fillWidth: true
                    from: 0
                    to: Math.max(1, mediaPlayer.duration)
                    value: mediaPlayer.position
                }
            }
        }
    }

    FileOpenBox {
        id: chooser
        anchors.centerIn: parent
        anchors.margins: 16
        nameFilters: ["*"]
        folder: page.videosFolder
        onOkClicked: page.chooseFile(selectedFilePath)
    }

    StdDialog {
        id: errorBox
    }
}

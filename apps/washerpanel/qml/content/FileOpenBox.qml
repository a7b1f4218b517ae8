import QtQuick 2.9
import QtQuick.Controls 2.2
import Qt.labs.folderlistmodel 2.1
import Kestrow.FileIO 1.0

// The file chooser of the media pages: folders first, then the files that
// match nameFilters; a double-click or "Ok" enters a folder or picks a file.
Rectangle {
    id: box
    objectName: "fileOpenBox"

    property string selectedFilePath: ""
    property string selectedFileURL: ""
    property string selectedFileName: ""
    property alias folder: folderModel.folder
    property alias nameFilters: folderModel.nameFilters
    property alias currentIndex: list.currentIndex
    readonly property alias count: list.count

    signal okClicked(string selectedFilePath)
    signal cancelClicked()

    width: parent ? parent.width * 0.7 : 560
    height: parent ? parent.height * 0.7 : 336
    color: "lightgrey"
    clip: true
    state: "NOTVISIBLE"

    states: [
        State { name: "VISIBLE"; PropertyChanges { target: box; visible: true } },
        State { name: "NOTVISIBLE"; PropertyChanges { target: box; visible: false } }
    ]

    function open() {
        state = "VISIBLE"
    }

    function close() {
        state = "NOTVISIBLE"
    }

    // The size column: kilobytes with two decimals.
    function sizeText(bytes) {
        return (bytes / 1024).toFixed(2) + " kB"
    }

    function parentFolder(address) {
        var text = String(address)
        var cut = text.lastIndexOf("/")
        var parent = text.substring(0, cut)
        return parent === "file://" ? "file:///" : parent
    }

    function childFolder(address, name) {
        var text = String(address)
        return text === "file:///" ? text + name : text + "/" + name
    }

    function evalSelection(index) {
        var current = String(folderModel.folder)
        if (!fileIO.dirExists(current)) {
            console.warn("WARNING: Directory  '" + current + "' does NOT exists! Setting to 'file:///'")
            folderModel.folder = "file:///"
            return
        }
        if (index < 0 || index >= folderModel.count)
            return
        var name = folderModel.get(index, "fileName")
        var isFolder = folderModel.get(index, "fileIsDir")
        if (name === "..") {
            if (current !== "file:///")
                folderModel.folder = parentFolder(current)
        } else if (name === ".") {
            // stays
        } else if (isFolder) {
            var next = childFolder(current, name)
            console.log("new folder: " + next)
            folderModel.folder = next
        } else {
            selectedFilePath = folderModel.get(index, "filePath")
            selectedFileURL = String(folderModel.get(index, "fileURL"))
            selectedFileName = name
            okClicked(selectedFilePath)
            close()
        }
    }

    FileIO { id: fileIO }

    FolderListModel {
        id: folderModel
        showDirs: true
        showDirsFirst: true
        showDotAndDotDot: true
        showOnlyReadable: true
    }

    Rectangle {
        id: header
        width: parent.width
        height: 32
        color: "darkgray"
        Text {
            anchors.fill: parent
            anchors.leftMargin: 8
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideLeft
            text: String(folderModel.folder)
            color: "white"
            font.pixelSize: 16
        }
    }

    ListView {
        id: list
        objectName: "fileList"
        anchors.top: header.bottom
        width: parent.width
        height: 480 - 32 - 120
        clip: true
        model: folderModel
        highlight: Rectangle { color: "#303040" }
        highlightMoveDuration: 0
        delegate: Item {
            id: row
            width: list.width
            height: 32
            readonly property bool current: ListView.isCurrentItem
            Row {
                anchors.fill: parent
                anchors.leftMargin: 8
                Text {
                    width: 32
                    anchors.verticalCenter: parent.verticalCenter
                    text: fileIsDir ? icons.fa_folder_o : icons.fa_file_o
                    font.family: "FontAwesome"
                    font.pixelSize: 20
                    color: row.current ? "white" : "black"
                }
                Text {
                    width: (list.width - 40) * 0.66
                    anchors.verticalCenter: parent.verticalCenter
                    text: fileName
                    elide: Text.ElideRight
                    font.pixelSize: 18
                    color: row.current ? "white" : "black"
                }
                Text {
                    width: (list.width - 40) * 0.33
                    anchors.verticalCenter: parent.verticalCenter
                    text: fileIsDir ? "" : box.sizeText(fileSize)
                    horizontalAlignment: Text.AlignRight
                    font.pixelSize: 18
                    color: row.current ? "white" : "black"
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: {
                    list.currentIndex = index
                    console.log("Clicked " + fileName)
                    console.log("Current folder: " + folderModel.folder)
                }
                onDoubleClicked: box.evalSelection(index)
            }
        }
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 24
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        spacing: 8
        Button {
            objectName: "okButton"
            width: 84
            height: 48
            text: "Ok"
            background: Rectangle { color: "darkgrey" }
            onClicked: box.evalSelection(list.currentIndex)
        }
        Button {
            objectName: "cancelButton"
            width: 84
            height: 48
            text: "Cancel"
            background: Rectangle { color: "darkgrey" }
            onClicked: {
                box.close()
                box.cancelClicked()
            }
        }
    }
}

import QtQuick 2.9
import QtQuick.Controls 2.2
import QtGraphicalEffects 1.0
import halvorn.ns.qt.message_handler 1.0

// A sticky note on the fridge door that fills with what the user dictates
// to the to-do dialog manager; every language's page fills in its texts.
Item {
    id: page
    objectName: "toDoListPage"

    // ---- filled in by each language's page ----
    property string noteTitle: ""
    property var printedEntries: []
    property string otherTodoService: ""   // stopped last
    property string ownTodoService: ""     // restarted

    readonly property color idleColour: "#006e73"
    readonly property color listeningColour: "#cc1f2f"
    // Dictated entries on the note now; the fourth starts a new list.
    property int entryCount: 0

    function audioloopCommands() {
        var services = ["tev-demo-wm-enu.service", "tev-demo-wm-frf.service", "tev-demo-wm-ged.service",
                        "tev-demo-wm-mkm.service", "tev-demo-wm-eng.service", "tev-demo-wm-mnc.service",
                        otherTodoService]
        var commands = []
        for (var i = 0; i < services.length; ++i)
            commands.push("systemctl stop " + services[i])
        commands.push("systemctl restart " + ownTodoService)
        return commands
    }

    function resetAudioloop() {
        qprocess.call_system("killall aplay 2> /dev/null")
        var commands = audioloopCommands()
        for (var i = 0; i < commands.length; ++i)
            qprocess.launch(commands[i])
    }

    function listening_update(state) {
        title.color = state ? listeningColour : idleColour
    }

    // A dictated word may carry its sense after a backslash, and a
    // multi-word token joins its words with "_": the note shows the words.
    function process_dictation_message(message) {
        var words = message.split(" ")
        for (var i = 0; i < words.length; ++i) {
            var word = words[i]
            var sense = word.indexOf("\\")
            if (sense >= 0)
                word = word.substring(0, sense)
            words[i] = word.split("_").join(" ")
        }
        return words.join(" ")
    }

    function dictation_update(message) {
        var entry = "- " + process_dictation_message(message)
        if (entryCount === 0 || entryCount === 3) {
            dictated.text = entry
            entryCount = 1
        } else {
            dictated.text = dictated.text + "\n" + entry
            entryCount += 1
        }
    }

    JsonMessageHandler {
        id: link
        objectName: "link"
        onListeningStateUpdate: page.listening_update(state)
        onDictationIntentUpdate: page.dictation_update(message)
    }

    Image {
        anchors.fill: parent
        z: -2
        source: "qrc:/images/fridge_bg.jpg"
        fillMode: Image.Stretch
    }

    Column {
        anchors.fill: parent

        Item {
            width: parent.width
            height: page.height / 9
            Button {
                objectName: "backButton"
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: height
                flat: true
                contentItem: Text {
                    text: icons.fa_arrow_circle_left
                    font.family: "FontAwesome"
                    font.pixelSize: page.height / 9 / 2
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: root.exitCurrentItem()
            }
        }
    }

    Rectangle {
        id: note
        objectName: "note"
        anchors.centerIn: parent
        width: page.width / 1.7
        height: page.height / 1.7
        color: "#fff4c0"

        readonly property real side: Math.min(width, height)
        readonly property real fontSize: side * 0.08

        Column {
            anchors.fill: parent
            anchors.margins: note.side * 0.05

            Text {
                id: title
                objectName: "noteTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                padding: note.side * 0.05
                text: "\"" + page.noteTitle + "\""
                color: page.idleColour
                font.family: "Indie Flower"
                font.pixelSize: note.fontSize
                font.bold: true
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
            }

            Text {
                id: printed
                objectName: "printedEntries"
                width: parent.width
                text: page.printedEntries.join("\n")
                font.family: "Indie Flower"
                font.pixelSize: note.fontSize
                font.strikeout: true
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
            }

            ScrollView {
                width: parent.width
                height: parent.height - title.height - printed.height
                clip: true
                TextArea {
                    id: dictated
                    objectName: "dictatedEntries"
                    readOnly: true
                    // Any client of the broker can publish a dictation: it is
                    // shown as the words it is, never read as markup.
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.WordWrap
                    font.family: "Indie Flower"
                    font.pixelSize: note.fontSize
                    color: "black"
                    activeFocusOnPress: false
                    padding: 0
                    background: null
                    text: ""
                }
            }
        }
    }

    DropShadow {
        anchors.fill: note
        source: note
        horizontalOffset: 0
        verticalOffset: 20
        radius: 12
        samples: 17
        color: "#7a7a7a"
        z: -1
    }

    Component.onCompleted: resetAudioloop()
}

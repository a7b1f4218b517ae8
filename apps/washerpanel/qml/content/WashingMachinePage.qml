import QtQuick 2.9
import QtQuick.Controls 2.2
import QtQuick.Extras 1.4
import QtQuick.Layouts 1.3
import halvorn.ns.qt.message_handler 1.0
import halvorn.ns.qt.launcher 1.0

// The washing-machine control that every language's page fills in: six
// spinning columns (programme, temperature, spin speed, extras, hours,
// minutes) that the washer recogniser sets by voice over the command
// channel. The page restarts its recogniser service when it opens.
Item {
    id: page
    objectName: "washingMachinePage"

    // ---- filled in by each language's page ----
    property string heading: ""                 // the wake phrase
    property string ownService: ""              // language code of the own recogniser
    property var stoppedServices: []            // codes of the other recognisers, in stopping order
    property var programmes: []
    property int programmeLetters: 10
    property var temperatures: ["0°", "30°", "40°", "60°", "90°"]
    property int temperatureLetters: 3
    property var spinSpeeds: ["0", "600", "800", "1000", "1200"]
    property int spinSpeedLetters: 3
    property var extras: []
    property int extraLetters: 8

    readonly property var hourEntries: numbers(24)
    readonly property var minuteEntries: numbers(60)
    readonly property real designScale: width / 800
    readonly property color idleColour: "black"
    readonly property color listeningColour: "cyan"
    readonly property color pressedColour: "red"

    // Every line the page logs, for whoever watches the page.
    signal logged(string line)

    function note(line) {
        console.log(line)
        logged(line)
    }

    function numbers(count) {
        var list = []
        for (var i = 0; i < count; ++i)
            list.push(String(i))
        return list
    }

    function columnWidth(letters) {
        return letterWidth.advanceWidth * (letters + 1.5)
    }

    function serviceName(code) {
        return "tev-demo-wm-" + code + ".service"
    }

    // The service commands, in the order they run.
    function audioloopCommands() {
        var commands = ["systemctl stop tev-demo-todo-ged.service", "systemctl stop tev-demo-todo-enu.service"]
        for (var i = 0; i < stoppedServices.length; ++i)
            commands.push("systemctl stop " + serviceName(stoppedServices[i]))
        commands.push("systemctl restart " + serviceName(ownService))
        return commands
    }

    function resetAudioloop() {
        launcher.call_system("killall aplay 2> /dev/null")
        var commands = audioloopCommands()
        for (var i = 0; i < commands.length; ++i)
            launcher.launch(commands[i])
    }

    function moveColumn(column, index) {
        tumbler.setCurrentIndexAt(column, index, 200)
    }

    function programSelection(program, temp, speed, extra, hours, minutes) {
        if (program > 0) moveColumn(0, program - 1); else note("program not set")
        if (temp > 0) moveColumn(1, temp - 1); else note("temperature not set")
        if (speed > 0) moveColumn(2, speed - 1); else note("spinspeed not set")
        if (extra > 0) moveColumn(3, extra - 1); else note("extra not set")
        if (hours !== -1) moveColumn(4, hours); else note("hours not set")
        if (minutes !== -1) moveColumn(5, minutes); else note("minutes not set")
    }

    function columnIndex(column) {
        return tumbler.currentIndexAt(column)
    }

    // The remaining time is what the hour and minute columns show now,
    // also while they still turn.
    function statusAnswer() {
        return [columnIndex(4), columnIndex(5)]
    }

    function statusRequest() {
        var time = statusAnswer()
        handler.statusResponse(time[0], time[1])
    }

    function micState(state) {
        headingText.color = state === 0 ? listeningColour : idleColour
    }

    function ipAddressChanged() {
        addressLine.text = networkdata.getIPAddress()
    }

    function headingPressed() {
        headingText.color = pressedColour
        note("Reset audioloop")
        resetAudioloop()
    }

    function headingReleased() {
        headingText.color = idleColour
    }

    Launcher { id: launcher }

    MessageHandler {
        id: handler
        onProgramSelection: page.programSelection(program, temp, speed, extra, hours, minutes)
        onStatusRequest: page.statusRequest()
        onMicState: page.micState(state)
        onIpAddressChanged: page.ipAddressChanged()
    }

    TextMetrics {
        id: letterWidth
        font.bold: true
        text: "M"
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: page.designScale * 20

        Menubar {}

        Label {
            text: " "
            scale: 2.3
            Layout.alignment: Qt.AlignHCenter
        }

        Text {
            id: headingText
            objectName: "heading"
            Layout.alignment: Qt.AlignHCenter
            text: "\"" + page.heading + "\""
            color: page.idleColour
            scale: page.designScale * 2.3
            MouseArea {
                objectName: "headingArea"
                anchors.fill: parent
                onPressed: page.headingPressed()
                onReleased: page.headingReleased()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Tumbler {
                id: tumbler
                objectName: "tumbler"
                anchors.centerIn: parent
                scale: page.designScale
                TumblerColumn { model: page.programmes; width: page.columnWidth(page.programmeLetters) }
                TumblerColumn { model: page.temperatures; width: page.columnWidth(page.temperatureLetters) }
                TumblerColumn { model: page.spinSpeeds; width: page.columnWidth(page.spinSpeedLetters) }
                TumblerColumn { model: page.extras; width: page.columnWidth(page.extraLetters) }
                TumblerColumn { model: page.hourEntries; width: page.columnWidth(2) }
                TumblerColumn { model: page.minuteEntries; width: page.columnWidth(2) }
            }
        }
    }

    Text {
        id: addressLine
        objectName: "addressLine"
        anchors.left: parent.left
        anchors.leftMargin: page.width * 0.04
        anchors.bottom: parent.bottom
        color: "grey"
        font.pixelSize: 0.030 * Math.min(page.width, page.height)
        text: networkdata.getIPAddress()
    }

    Component.onCompleted: {
        resetAudioloop()
        handler.startNetworkMonitoring()
    }
}

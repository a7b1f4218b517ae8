import QtQuick 2.9
import QtTest 1.2
import halvorn.ns.qt.networkdata 1.0

// The six washing-machine pages over their one design: service commands,
// column moves and their log lines, the status answer, the heading colours.
PanelFixture {
    name: "WasherPages"

    SignalSpy { id: logSpy; signalName: "logged" }
    NetworkData { id: network }

    function loggedLines() {
        var lines = []
        for (var i = 0; i < logSpy.count; ++i)
            lines.push(logSpy.signalArguments[i][0])
        return lines
    }

    function indexes(page) {
        var list = []
        for (var c = 0; c < 6; ++c)
            list.push(page.columnIndex(c))
        return list
    }

    function test_serviceCommands_data() {
        return [
            { tag: "US", name: "Washer", own: "enu", stopped: ["eng", "frf", "ged", "mkm", "mnc"],
              heading: "\"Hey washer...\"" },
            { tag: "DE", name: "Waschmaschine", own: "ged", stopped: ["enu", "eng", "frf", "mkm", "mnc"],
              heading: "\"Hallo Waschmaschine...\"" },
            { tag: "EN", name: "Washing Machine", own: "eng", stopped: ["enu", "frf", "ged", "mkm", "mnc"],
              heading: "\"Hello washing machine...\"" },
            { tag: "FR", name: "Lave-linge", own: "frf", stopped: ["enu", "eng", "ged", "mkm", "mnc"],
              heading: "\"Allô lave-linge...\"" },
            { tag: "MK", name: "Перење", own: "mkm", stopped: ["enu", "eng", "frf", "ged", "mnc"],
              heading: "\"Еј Тедо...\"" },
            { tag: "ZH", name: "洗衣机", own: "mnc", stopped: ["enu", "frf", "ged", "mkm", "eng"],
              heading: "\"嘿，小特朵...\"" }
        ]
    }

    function test_serviceCommands(data) {
        var page = openPage(data.name)
        compare(child(page, "heading").text, data.heading)
        var expected = ["killall aplay", "systemctl stop tev-demo-todo-ged.service",
                        "systemctl stop tev-demo-todo-enu.service"]
        for (var i = 0; i < data.stopped.length; ++i)
            expected.push("systemctl stop tev-demo-wm-" + data.stopped[i] + ".service")
        expected.push("systemctl restart tev-demo-wm-" + data.own + ".service")
        compare(panelTest.commands(), expected)
    }

    function test_columnsOfEachLanguage_data() {
        return [
            { tag: "US", name: "Washer", first: ["Whites", "tap cold", "No Spin", "none"], letters: [8, 4, 5, 6] },
            { tag: "DE", name: "Waschmaschine", first: ["Koch / Bunt", "0°", "0", "keine"], letters: [10, 3, 3, 8] },
            { tag: "MK", name: "Перење", first: ["памук", "0°", "0", "без"], letters: [13, 2, 3, 6] },
            { tag: "ZH", name: "洗衣机", first: ["棉麻织物/混合", "0°", "0", "无"], letters: [10, 3, 3, 8] }
        ]
    }

    function test_columnsOfEachLanguage(data) {
        var page = openPage(data.name)
        var tumbler = child(page, "tumbler")
        compare(tumbler.columnCount, 6)
        var models = [page.programmes, page.temperatures, page.spinSpeeds, page.extras]
        for (var c = 0; c < 4; ++c)
            compare(models[c][0], data.first[c])
        compare(page.hourEntries.length, 24)
        compare(page.minuteEntries.length, 60)
        var m = page.columnWidth(0) / 1.5
        verify(m > 0)
        for (c = 0; c < 4; ++c)
            compare(tumbler.getColumn(c).width, m * (data.letters[c] + 1.5))
        compare(tumbler.getColumn(4).width, m * 3.5)
        compare(tumbler.getColumn(5).width, m * 3.5)
    }

    function test_programSelection_data() {
        return [
            { tag: "some columns", args: [2, 0, 3, 0, -1, -1], moved: [1, 0, 2, 0, 0, 0],
              logged: ["temperature not set", "extra not set", "hours not set", "minutes not set"] },
            { tag: "cancel", args: [1, 1, 1, 1, 0, 0], moved: [0, 0, 0, 0, 0, 0], logged: [] },
            { tag: "everything", args: [5, 4, 3, 2, 1, 45], moved: [4, 3, 2, 1, 1, 45], logged: [] },
            { tag: "nothing", args: [0, 0, 0, 0, -1, -1], moved: [0, 0, 0, 0, 0, 0],
              logged: ["program not set", "temperature not set", "spinspeed not set", "extra not set",
                       "hours not set", "minutes not set"] }
        ]
    }

    function test_programSelection(data) {
        var page = openPage("Washer")
        logSpy.target = page
        logSpy.clear()
        page.programSelection(data.args[0], data.args[1], data.args[2], data.args[3], data.args[4], data.args[5])
        compare(loggedLines(), data.logged)
        compare(indexes(page), data.moved)
    }

    function test_unsetColumnsKeepTheirPlace() {
        var page = openPage("Washer")
        page.programSelection(3, 2, 4, 3, 7, 30)
        page.programSelection(0, 5, 0, 0, -1, 15)
        compare(indexes(page), [2, 4, 3, 2, 7, 15])
    }

    function test_statusAnswerIsTheTimeShown() {
        var page = openPage("Washer")
        compare(page.statusAnswer(), [0, 0]) // before any selection
        page.programSelection(0, 0, 0, 0, 1, 25)
        compare(page.statusAnswer(), [1, 25]) // at once, while the columns still turn
        wait(400)
        compare(page.statusAnswer(), [1, 25])
    }

    function test_headingColours() {
        var page = openPage("Washer")
        var heading = child(page, "heading")
        compare(String(heading.color), "#000000")
        page.micState(0)
        compare(String(heading.color), "#00ffff")
        page.micState(1)
        compare(String(heading.color), "#000000")
        page.micState(0)
        panelTest.clearCommands()
        logSpy.target = page
        logSpy.clear()
        mousePress(heading, heading.width / 2, heading.height / 2)
        compare(String(heading.color), "#ff0000")
        compare(loggedLines(), ["Reset audioloop"])
        compare(panelTest.commands()[0], "killall aplay")
        compare(panelTest.commands()[8], "systemctl restart tev-demo-wm-enu.service")
        mouseRelease(heading, heading.width / 2, heading.height / 2)
        compare(String(heading.color), "#000000")
    }

    function test_addressLineFollowsTheNetwork() {
        var page = openPage("Washer")
        var line = child(page, "addressLine")
        compare(line.text, networkdataAddress())
        line.text = ""
        page.ipAddressChanged()
        compare(line.text, networkdataAddress())
    }

    function networkdataAddress() {
        return network.getIPAddress()
    }
}

import QtQuick 2.9
import QtTest 1.2

// The whole demonstration in one window: the panel's pages start the washer
// and to-do programs through the PATH systemctl, synthesised speech goes
// into their sound cards, and the pages show what the programs heard. The
// cases run in name order and build on each other: one main window, the
// services that its pages started keep running from case to case.
TestCase {
    id: testCase
    name: "PanelChain"
    when: windowShown

    readonly property string washer: "tev-demo-wm-enu.service"
    readonly property string britishWasher: "tev-demo-wm-eng.service"
    readonly property string todo: "tev-demo-todo-enu.service"
    // Carousel positions of the pages offered here.
    readonly property int washerPosition: 0
    readonly property int britishPosition: 1
    readonly property int todoPosition: 2

    property var panel: null

    function initTestCase() {
        chain.keepPanelMessages()
        chain.setEnabledPages(["Washer", "Washing Machine", "To-Do List"])
        chain.clearCalls()
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        panel = component.createObject(null)
        verify(panel !== null)
        panel.requestActivate()
        tryCompare(panel, "active", true)
    }

    function cleanupTestCase() {
        if (panel !== null)
            panel.destroy()
        wait(0)
        chain.stopServices()
    }

    function currentPage() {
        var loader = findChild(panel.contentItem, "pageLoader")
        tryCompare(loader, "status", Loader.Ready, 10000)
        verify(loader.item !== null)
        return loader.item
    }

    function child(parentItem, name) {
        var found = findChild(parentItem, name)
        verify(found !== null, name)
        return found
    }

    function openPage(position) {
        panel.exitCurrentItem()
        wait(100)
        panel.selectItem(position)
        return currentPage()
    }

    function outputHas(unit, text, from) {
        return chain.output(unit, from).indexOf(text) >= 0
    }

    // The program of the unit prints its start-up line after the byte `from`.
    function waitStarted(unit, text, from) {
        tryVerify(function() { return outputHas(unit, text, from) }, 90000,
                  unit + " did not start:\n" + chain.output(unit, from))
    }

    function stopAndRestart(stopped, restarted) {
        var expected = ["killall aplay"]
        for (var i = 0; i < stopped.length; ++i)
            expected.push("systemctl stop " + stopped[i])
        expected.push("systemctl restart " + restarted)
        return expected
    }

    function washerServices(codes) {
        var units = []
        for (var i = 0; i < codes.length; ++i)
            units.push("tev-demo-wm-" + codes[i] + ".service")
        return units
    }

    function columns(page) {
        var list = []
        for (var c = 0; c < 6; ++c)
            list.push(page.columnIndex(c))
        return list
    }

    function sameColumns(page, expected) {
        var now = columns(page)
        for (var c = 0; c < expected.length; ++c)
            if (expected[c] !== null && now[c] !== expected[c])
                return false
        return true
    }

    // The wake-up phrase and a command to a washer; the heading turns cyan
    // while the dialogue is open and black once it has closed. The
    // synthetic voice is not always heard as said, so each attempt
    // ([voice, wake-up phrase, command, words per minute]) is said in turn
    // until the washer prints `expected`. Returns the washer's output of the
    // dialogue that did.
    function speakToWasher(page, unit, attempts, expected) {
        var heading = child(page, "heading")
        var said = ""
        for (var i = 0; i < attempts.length; ++i) {
            var a = attempts[i]
            var from = chain.outputSize(unit)
            verify(chain.say(unit, a[0], a[1], 0.3, 0.8, a[3]))
            verify(chain.say(unit, a[0], a[2], 0.0, 1.5, a[3]))
            tryVerify(function() { return Qt.colorEqual(heading.color, "cyan") }, 20000,
                      "the heading did not turn cyan:\n" + chain.output(unit, from))
            tryVerify(function() { return outputHas(unit, "sending event: mic_state_change,1", from) }, 25000,
                      "the dialogue did not close:\n" + chain.output(unit, from))
            tryVerify(function() { return Qt.colorEqual(heading.color, "black") }, 5000)
            tryVerify(function() { return chain.spoken(unit) }, 10000)
            said = chain.output(unit, from)
            if (said.indexOf(expected) >= 0)
                return said
            console.log("not heard as " + expected + " (" + a + "), saying it again:\n" + said)
        }
        fail("not heard as " + expected + ":\n" + said)
    }

    // The voice's own speed, then slower, then faster.
    function atThreeSpeeds(voice, wakeUp, command) {
        return [[voice, wakeUp, command, 0], [voice, wakeUp, command, 150], [voice, wakeUp, command, 190]]
    }

    function commandSelects(page, unit, voice, wakeUp, command, frame, expectedColumns) {
        speakToWasher(page, unit, atThreeSpeeds(voice, wakeUp, command), "serialised command: " + frame)
        tryVerify(function() { return sameColumns(page, expectedColumns) }, 5000,
                  "columns " + columns(page) + ", expected " + expectedColumns)
    }

    function test_a_washerPageSetsItsColumnsByVoiceAndAnswersTheTimeQuestion() {
        var page = currentPage()
        compare(child(page, "heading").text, "\"Hey washer...\"")
        compare(chain.calls(), stopAndRestart(["tev-demo-todo-ged.service", "tev-demo-todo-enu.service"]
                                              .concat(washerServices(["eng", "frf", "ged", "mkm", "mnc"])), washer))
        waitStarted(washer, "audio I/O running", 0)
        verify(Qt.colorEqual(child(page, "heading").color, "black"))

        commandSelects(page, washer, "en-us", "hey washer", "whites hot", "program_selection,1,5,0,0,-1,-1",
                       [0, 4, 0, 0, 0, 0])
        commandSelects(page, washer, "en-us", "hey washer", "jeans more spin", "program_selection,4,0,4,0,-1,-1",
                       [3, 4, 3, 0, 0, 0])
        commandSelects(page, washer, "en-us", "hey washer", "wool tap cold and extra rinse",
                       "program_selection,3,1,0,4,-1,-1", [2, 0, 3, 3, 0, 0])
        commandSelects(page, washer, "en-us", "hey washer", "wool finished at quarter to eight",
                       "program_selection,3,0,0,0,7,45", [2, 0, 3, 3, 7, 45])

        // The time question is answered from the hour and minute columns,
        // and the washer announces that time.
        chain.clearPlayback(washer)
        // Asked by three speakers: measured, these are heard best.
        var said = speakToWasher(page, washer, [["en-us+m5", "hey washer", "when will it be finished", 0],
                                                ["en-us+f3", "hey washer", "when will it be done", 0],
                                                ["en-us", "hey washer", "when will it be finished", 190]],
                                 "got response status_reply")
        var reply = /got response status_reply,(-?\d+),(-?\d+)/.exec(said)
        verify(reply !== null, "no reply reached the washer:\n" + said)
        compare([Number(reply[1]), Number(reply[2])], [page.columnIndex(4), page.columnIndex(5)])
        compare([Number(reply[1]), Number(reply[2])], [7, 45])
        tryVerify(function() { return chain.announced(washer, "enu", 7, 45) }, 20000,
                  "the announcement of 7:45 was not played")
    }

    function test_b_leavingAWasherPageFreesThePortForTheNext() {
        var mark = chain.panelMessages().length
        chain.clearCalls()
        var page = openPage(britishPosition)
        compare(chain.calls(), ["killall aplay"].concat(stopAndRestart(
            ["tev-demo-todo-ged.service", "tev-demo-todo-enu.service"]
            .concat(washerServices(["enu", "frf", "ged", "mkm", "mnc"])), britishWasher)))
        var messages = chain.panelMessages().slice(mark)
        var stopped = messages.indexOf("Zmq server stopped.")
        var bound = messages.indexOf("Socket bound.")
        verify(stopped >= 0 && bound > stopped, "messages: " + messages.join(" | "))
        verify(messages.join("\n").indexOf("status == 0") < 0, "the bind failed: " + messages.join(" | "))

        waitStarted(britishWasher, "audio I/O running", 0)
        commandSelects(page, britishWasher, "en-gb", "hello washing machine", "wool done in two hours",
                       "program_selection,3,0,0,0,2,0", [2, 0, 0, 0, 2, 0])
    }

    function test_c_messagesQueuedWhileNoPageIsBoundArriveWhenOneBinds() {
        panel.exitCurrentItem()
        tryVerify(function() { return chain.panelMessages().indexOf("Zmq server stopped.") >= 0 })
        // The British washer still runs and now talks to nobody.
        var from = chain.outputSize(britishWasher)
        verify(chain.say(britishWasher, "en-gb", "hello washing machine", 0.3, 0.8))
        verify(chain.say(britishWasher, "en-gb", "wool", 0.0, 1.5))
        tryVerify(function() { return outputHas(britishWasher, "sending event: mic_state_change,1", from) }, 30000,
                  chain.output(britishWasher, from))
        verify(outputHas(britishWasher, "serialised command: program_selection,3,0,0,0,-1,-1", from),
               chain.output(britishWasher, from))

        // A page's command channel binds: what was queued comes in, in order.
        var events = []
        var channel = Qt.createQmlObject("import halvorn.ns.qt.message_handler 1.0; MessageHandler {}",
                                         testCase, "queuedChannel")
        channel.micState.connect(function(state) { events.push("mic_state_change," + state) })
        channel.programSelection.connect(function(p, t, s, e, h, m) {
            events.push(["program_selection", p, t, s, e, h, m].join(","))
        })
        tryVerify(function() { return events.length >= 3 }, 5000, "arrived: " + events)
        compare(events, ["mic_state_change,0", "program_selection,3,0,0,0,-1,-1", "mic_state_change,1"])
        channel.destroy()
        tryVerify(function() {
            var messages = chain.panelMessages()
            return messages.lastIndexOf("Zmq server stopped.") > messages.lastIndexOf("Socket bound.")
        })
    }

    function test_d_aKilledWasherComesBackWhenTheHeadingIsTouched() {
        var from = chain.outputSize(washer)
        var page = openPage(washerPosition)
        waitStarted(washer, "audio I/O running", from)
        var first = chain.servicePid(washer)
        verify(chain.killService(washer))
        tryVerify(function() { return !chain.serviceRunning(washer) }, 5000)

        // The panel goes on: the same page, still bound, nothing reported.
        var mark = chain.panelMessages().length
        wait(3000)
        compare(currentPage(), page)
        compare(chain.panelMessages().slice(mark).indexOf("Zmq server stopped."), -1)

        chain.clearCalls()
        from = chain.outputSize(washer)
        var heading = child(page, "heading")
        var area = child(page, "headingArea")
        mousePress(area)
        verify(Qt.colorEqual(heading.color, "red"))
        verify(chain.panelMessages().slice(mark).join("\n").indexOf("Reset audioloop") >= 0)
        mouseRelease(area)
        verify(Qt.colorEqual(heading.color, "black"))
        compare(chain.calls(), stopAndRestart(["tev-demo-todo-ged.service", "tev-demo-todo-enu.service"]
                                              .concat(washerServices(["eng", "frf", "ged", "mkm", "mnc"])), washer))
        tryVerify(function() { return chain.serviceRunning(washer) }, 5000)
        verify(chain.servicePid(washer) !== first)
        waitStarted(washer, "audio I/O running", from)
        commandSelects(page, washer, "en-us", "hey washer", "jeans", "program_selection,4,0,0,0,-1,-1",
                       [3, 0, 0, 0, 0, 0])
    }

    // Wake-up phrase and a note; the title is red while the dialog manager
    // listens. The note then shows the words that the dialog manager
    // published (what it heard of the synthetic voice), cleaned of their
    // sense marks. Returns the dictated entries and the words heard.
    function dictate(page, words) {
        var title = child(page, "noteTitle")
        var dictated = child(page, "dictatedEntries")
        var before = chain.dictations().length
        var from = chain.outputSize(todo)
        verify(chain.say(todo, "en-us", "hello assistant", 0.3, 1.0))
        verify(chain.say(todo, "en-us", words, 0.3, 1.5))
        tryVerify(function() { return Qt.colorEqual(title.color, "#cc1f2f") }, 20000,
                  "the title did not turn red:\n" + chain.output(todo, from))
        tryVerify(function() { return chain.dictations().length > before }, 45000,
                  "no dictation:\n" + chain.output(todo, 0))
        var heard = chain.dictations()[before]
        tryVerify(function() { return dictated.text.endsWith("- " + page.process_dictation_message(heard)) }, 5000,
                  "the note shows: " + dictated.text)
        tryVerify(function() { return Qt.colorEqual(title.color, "#006e73") }, 20000)
        tryVerify(function() { return chain.spoken(todo) }, 10000)
        return { note: dictated.text, heard: page.process_dictation_message(heard) }
    }

    function test_e_toDoPageShowsDictationsAlsoAfterTheBrokerRestarts() {
        chain.dictations()
        chain.clearCalls()
        var from = chain.outputSize(todo)
        var page = openPage(todoPosition)
        compare(chain.calls(), ["killall aplay"].concat(stopAndRestart(
            washerServices(["enu", "frf", "ged", "mkm", "eng", "mnc"]).concat(["tev-demo-todo-ged.service"]), todo)))
        verify(!chain.serviceRunning(washer))
        verify(!chain.serviceRunning(britishWasher))
        waitStarted(todo, "The Dialog Manager is Ready.", from)
        tryVerify(function() { return chain.brokerConnections("tevctl_ind_demo") >= 1 }, 20000)

        var first = dictate(page, "call the dentist on monday")
        verify(first.heard.length > 0)
        compare(first.note, "- " + first.heard)

        var panelConnections = chain.brokerConnections("tevctl_ind_demo")
        var todoConnections = chain.brokerConnections("taskdialog-enu")
        verify(chain.restartBroker())
        tryVerify(function() {
            return chain.brokerConnections("tevctl_ind_demo") > panelConnections &&
                   chain.brokerConnections("taskdialog-enu") > todoConnections
        }, 90000, "the panel and the to-do build did not connect again")
        wait(1000)
        var second = dictate(page, "call the dentist on monday")
        compare(second.note, "- " + first.heard + "\n- " + second.heard)
    }
}

import QtQuick 2.9
import QtTest 1.2

// The two to-do pages over their one design: service commands, the
// listening colours, and what the note makes of the dialog manager's
// messages (fed to the page's own link, as the broker would deliver them).
PanelFixture {
    name: "ToDoPages"

    function intent(orthography) {
        return JSON.stringify({ header: { source: "dm", type: "intent", version: "1.6.0" },
                                content: { intent: "dictation", orthography: orthography } })
    }

    function listening(value) {
        return JSON.stringify({ header: { type: "event" }, content: { name: "listening", value: value } })
    }

    function test_serviceCommands_data() {
        return [
            { tag: "DE", name: "To-Do-Liste", other: "tev-demo-todo-enu.service", own: "tev-demo-todo-ged.service",
              title: "\"Notiz hinzufügen...\"", printed: "- Die Reinigung abholen\n- Steaks und Bier für die Grillparty kaufen" },
            { tag: "EN", name: "To-Do List", other: "tev-demo-todo-ged.service", own: "tev-demo-todo-enu.service",
              title: "\"Add note...\"", printed: "- pick up dry cleaning\n- buy steaks and beer for the BBQ" }
        ]
    }

    function test_serviceCommands(data) {
        var page = openPage(data.name)
        compare(child(page, "noteTitle").text, data.title)
        compare(child(page, "printedEntries").text, data.printed)
        verify(child(page, "printedEntries").font.strikeout)
        compare(child(page, "dictatedEntries").text, "")
        var expected = ["killall aplay"]
        var washers = ["enu", "frf", "ged", "mkm", "eng", "mnc"]
        for (var i = 0; i < washers.length; ++i)
            expected.push("systemctl stop tev-demo-wm-" + washers[i] + ".service")
        expected.push("systemctl stop " + data.other)
        expected.push("systemctl restart " + data.own)
        compare(panelTest.commands(), expected)
    }

    function test_listeningColours() {
        var page = openPage("To-Do List")
        var link = child(page, "link")
        var title = child(page, "noteTitle")
        compare(String(title.color), "#006e73")
        link.handleJsonMessage(listening(true))
        compare(String(title.color), "#cc1f2f")
        // A text instead of a bool is refused; the colour stays.
        link.handleJsonMessage(listening("false"))
        compare(String(title.color), "#cc1f2f")
        link.handleJsonMessage(listening(false))
        compare(String(title.color), "#006e73")
    }

    function test_dictationCleaning_data() {
        return [
            { tag: "plain", message: "buy milk", entry: "- buy milk" },
            { tag: "senses", message: "a\\determiner green\\adjective apple\\noun", entry: "- a green apple" },
            { tag: "joined words", message: "call_the_plumber today", entry: "- call the plumber today" },
            { tag: "sense after joined words", message: "New_York\\city trip", entry: "- New York trip" },
            { tag: "markup", message: "<b>x</b>", entry: "- <b>x</b>" }
        ]
    }

    function test_dictationCleaning(data) {
        var page = openPage("To-Do List")
        child(page, "link").handleJsonMessage(intent(data.message))
        var dictated = child(page, "dictatedEntries")
        compare(dictated.text, data.entry)
        // Shown as plain text: every character of the entry is on the note.
        compare(dictated.textFormat, TextEdit.PlainText)
        compare(dictated.length, data.entry.length)
    }

    function test_fourthDictationStartsANewList() {
        var page = openPage("To-Do-Liste")
        var link = child(page, "link")
        var dictated = child(page, "dictatedEntries")
        link.handleJsonMessage(intent("eins"))
        link.handleJsonMessage(intent("zwei"))
        link.handleJsonMessage(intent("drei"))
        compare(dictated.text, "- eins\n- zwei\n- drei")
        compare(page.entryCount, 3)
        link.handleJsonMessage(intent("vier"))
        compare(dictated.text, "- vier")
        compare(page.entryCount, 1)
        link.handleJsonMessage(intent("fünf"))
        compare(dictated.text, "- vier\n- fünf")
    }

    function test_messagesThatChangeNothing_data() {
        return [
            { tag: "not JSON", message: "listening=true" },
            { tag: "response", message: JSON.stringify({ header: { type: "response" }, content: {} }) },
            { tag: "other intent", message: JSON.stringify({ header: { type: "intent" },
                                                             content: { intent: "wash", orthography: "x" } }) },
            { tag: "no orthography", message: JSON.stringify({ header: { type: "intent" },
                                                               content: { intent: "dictation" } }) },
            { tag: "other event", message: JSON.stringify({ header: { type: "event" },
                                                            content: { name: "playing", value: true } }) }
        ]
    }

    function test_messagesThatChangeNothing(data) {
        var page = openPage("To-Do List")
        var link = child(page, "link")
        link.handleJsonMessage(intent("first"))
        link.handleJsonMessage(data.message)
        compare(child(page, "dictatedEntries").text, "- first")
        compare(String(child(page, "noteTitle").color), "#006e73")
        compare(page.entryCount, 1)
    }
}

import QtQuick 2.9
import QtTest 1.2

// The main window over the real bundle: the configured group, opening and
// leaving pages, the keys, taps on tiles and the two ways of drawing.
TestCase {
    id: testCase
    name: "Carousel"
    when: windowShown

    property var panel: null

    readonly property var defaultOrder: ["Washer", "Waschmaschine", "Washing Machine", "Lave-linge",
        "洗衣机", "To-Do-Liste", "To-Do List", "Speech Synthesis"]

    function openPanel(pages, expensive) {
        panelTest.setEnabledPages(pages)
        panelTest.setDrawExpensively(expensive)
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        panel = component.createObject(null)
        verify(panel !== null)
        panel.requestActivate()
        tryCompare(panel, "active", true)
        return panel
    }

    function item(name) {
        var found = findChild(panel.contentItem, name)
        verify(found !== null, name)
        return found
    }

    function waitForPage(url, title) {
        var area = item("clientArea")
        compare(area.clientUrl.toString(), url)
        compare(area.title, title)
        tryCompare(item("pageLoader"), "status", Loader.Ready)
        verify(!item("spinner").visible)
        verify(area.visible)
        verify(!item("carousel").visible)
        compare(String(panel.color), "#ffffff")
    }

    // The names of the carousel's tiles, position by position.
    function tileNames() {
        var view = item("carousel")
        var names = []
        for (var i = 0; i < view.count; ++i) {
            view.currentIndex = i
            names.push(view.currentItem.objectName.replace(/^tile_/, ""))
        }
        view.currentIndex = 0
        return names
    }

    function cleanup() {
        if (panel !== null) {
            panel.destroy()
            panel = null
        }
        panelTest.clearCommands()
    }

    function test_defaultSettingsOfferTheEightPagesInListOrder() {
        compare(defaultEnabledPages.length, 8)
        openPanel(defaultEnabledPages, true)
        waitForPage("qrc:/content/PageWashingMachine_US.qml", "Washer")
        compare(panel.model_index_map, [0, 1, 2, 3, 5, 6, 7, 8])
        compare(tileNames(), defaultOrder)
    }

    function test_configuredGroup_data() {
        return [
            { tag: "analog meters only", pages: ["Analog Meters"], tiles: ["Analog Meters"],
              url: "qrc:/content/PageAnalogMeters.qml" },
            { tag: "unknown and doubled names", pages: ["Nothing", "Multitouch", "Multitouch"],
              tiles: ["Multitouch"], url: "qrc:/content/PageMultitouch.qml" },
            { tag: "qrc sources", pages: ["Hardware Control", "Virtual Keyboard"],
              tiles: ["Virtual Keyboard", "Hardware Control"], url: "qrc:/content/PageVirtualKeyboard.qml" },
            { tag: "Macedonian", pages: ["Перење", "To-Do List"], tiles: ["Перење", "To-Do List"],
              url: "qrc:/content/PageWashingMachine_MK.qml" },
        ]
    }

    function test_configuredGroup(data) {
        openPanel(data.pages, true)
        waitForPage(data.url, data.tiles[0])
        compare(tileNames(), data.tiles)
    }

    function test_noConfiguredPageOpensNothing() {
        openPanel([], true)
        compare(item("carousel").count, 0)
        compare(item("clientArea").clientUrl.toString(), "")
        verify(!item("clientArea").visible)
        verify(item("carousel").visible)
        compare(String(panel.color), "#808080")
    }

    function test_exitReturnsToTheCarouselAndStopsPlayback() {
        openPanel(defaultEnabledPages, true)
        waitForPage("qrc:/content/PageWashingMachine_US.qml", "Washer")
        panelTest.clearCommands() // the page's own service commands
        panel.exitCurrentItem()
        compare(item("clientArea").clientUrl.toString(), "")
        verify(!item("clientArea").visible)
        verify(item("carousel").visible)
        verify(item("carousel").activeFocus)
        compare(String(panel.color), "#808080")
        compare(item("pageLoader").status, Loader.Null)
        // Also when nothing plays, every time.
        panel.exitCurrentItem()
        compare(panelTest.commands(), ["killall aplay", "killall aplay"])
    }

    function test_keysMoveOpenAndLeave() {
        openPanel(defaultEnabledPages, true)
        waitForPage("qrc:/content/PageWashingMachine_US.qml", "Washer")
        panelTest.clearCommands() // the page's own service commands
        keyClick(Qt.Key_Escape)
        verify(item("carousel").visible)
        compare(panelTest.commands(), ["killall aplay"])
        keyClick(Qt.Key_Right)
        keyClick(Qt.Key_Right)
        tryCompare(item("carousel"), "currentIndex", 2)
        keyClick(Qt.Key_Left)
        tryCompare(item("carousel"), "currentIndex", 1)
        keyClick(Qt.Key_Return)
        waitForPage("qrc:/content/PageWashingMachine_DE.qml", "Waschmaschine")
        panelTest.clearCommands()
        keyClick(Qt.Key_Escape)
        verify(item("carousel").visible)
        compare(panelTest.commands(), ["killall aplay"])
    }

    function test_tapOnAnyTileOpensTheCentreOne() {
        openPanel(defaultEnabledPages, true)
        waitForPage("qrc:/content/PageWashingMachine_US.qml", "Washer")
        panel.exitCurrentItem()
        var side = item("tile_Waschmaschine")
        var centre = item("carousel").currentItem
        verify(side !== centre)
        // The side tile's outer edge, which the centre tile does not cover.
        mouseClick(side, side.width * 0.9, side.height / 2)
        waitForPage("qrc:/content/PageWashingMachine_US.qml", "Washer")
    }

    function test_menuBarLeadsBack() {
        openPanel(["Speech Synthesis"], true)
        waitForPage("qrc:/content/PageTtsDemo.qml", "Speech Synthesis")
        compare(item("menubarTitle").text, "Speech Synthesis")
        mouseClick(item("menubarBack"))
        tryCompare(item("carousel"), "visible", true)
        compare(item("clientArea").clientUrl.toString(), "")
    }

    function test_pageThatFailsToLoadLeadsBack() {
        openPanel(["Multitouch"], true)
        waitForPage("qrc:/content/PageMultitouch.qml", "Multitouch")
        verify(!item("pageLoadError").visible)
        ignoreWarning(/NoSuchPage\.qml/)
        item("clientArea").clientUrl = "qrc:/content/NoSuchPage.qml"
        tryCompare(item("pageLoader"), "status", Loader.Error)
        verify(item("clientArea").visible)
        verify(!item("spinner").visible)
        verify(!item("carousel").visible)
        verify(item("pageLoadError").visible)
        mouseClick(findChild(item("pageLoadError"), "menubarBack"))
        tryCompare(item("carousel"), "visible", true)
        compare(item("clientArea").clientUrl.toString(), "")
    }

    function test_drawing_data() {
        return [ { tag: "expensive", expensive: true }, { tag: "flat", expensive: false } ]
    }

    function test_drawing(data) {
        openPanel(defaultEnabledPages, data.expensive)
        panel.exitCurrentItem()
        compare(item("backgroundGradient").visible, data.expensive)
        var side = item("tile_Waschmaschine")
        var turn = side.transform[0]
        if (data.expensive)
            verify(Math.abs(turn.angle) > 1, "a side tile turns: " + turn.angle)
        else
            compare(turn.angle, 0)
        compare(findChild(side, "tileShade").visible, data.expensive)
        verify(findChild(side, "tileMirror").visible)
        compare(findChild(side, "tileMirror").opacity, 0.1)
    }

    function test_spinnerPicture() {
        openPanel([], true)
        compare(item("spinner").status, Image.Ready)
        verify(item("spinner").sourceSize.width > 0)
    }
}

import QtQuick 2.9
import QtTest 1.2

// Opens the main window with some pages enabled and hands out the page
// that opens first; closes it again after each test.
TestCase {
    id: fixture
    when: windowShown

    property var panel: null

    function openPage(name) {
        panelTest.clearCommands()
        panelTest.setEnabledPages([name])
        panelTest.setDrawExpensively(false)
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        panel = component.createObject(null)
        verify(panel !== null)
        panel.requestActivate()
        tryCompare(panel, "active", true)
        var loader = findChild(panel.contentItem, "pageLoader")
        tryCompare(loader, "status", Loader.Ready)
        verify(loader.item !== null)
        // Positioners and layouts place their items when they are next
        // polished, before the next frame; until then a Column's rows lie on
        // top of each other, and a click meant for the first row's switch
        // went to the second's.
        tryVerify(function() { return !polishPending(loader.item) }, 5000,
                  "the page is laid out")
        return loader.item
    }

    function polishPending(item) {
        if (isPolishScheduled(item))
            return true
        for (var i = 0; i < item.children.length; ++i) {
            if (polishPending(item.children[i]))
                return true
        }
        return false
    }

    function child(parentItem, name) {
        var found = findChild(parentItem, name)
        verify(found !== null, name)
        return found
    }

    function cleanup() {
        if (panel !== null) {
            panel.destroy()
            panel = null
            wait(0)
        }
        panelTest.clearCommands()
    }
}

import QtQuick 2.9
import QtTest 1.2

// Not a test: scripts/screenshots.sh runs it to picture the credits page,
// which the carousel does not offer, inside the real main window.
TestCase {
    name: "CreditsScreenshot"
    when: windowShown

    function test_credits() {
        panelTest.setEnabledPages([])
        var component = Qt.createComponent("qrc:/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        var panel = component.createObject(null)
        panel.requestActivate()
        tryCompare(panel, "active", true)
        var area = findChild(panel.contentItem, "clientArea")
        area.title = "Credits"
        area.clientUrl = "qrc:/content/PageCredits.qml"
        tryCompare(findChild(panel.contentItem, "pageLoader"), "status", Loader.Ready)
        wait(700)
        var folder = panelTest.environment("SCREENSHOT_FOLDER")
        verify(folder !== "")
        grabImage(panel.contentItem).save(folder + "/page-credits.png")
        panel.destroy()
    }
}

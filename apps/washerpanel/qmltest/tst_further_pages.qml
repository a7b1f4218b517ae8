import QtQuick 2.9
import QtTest 1.2
import Kestrow.FileIO 1.0

// The demonstration pages beside the speech pages and their shared
// components: touch counting, the file chooser, the meter, the dialog.
PanelFixture {
    name: "FurtherPages"

    FileIO { id: files }

    function test_multitouchCounting() {
        var page = openPage("Multitouch")
        var area = child(page, "touchArea")
        var label = child(page, "countLabel")
        compare(label.text, "down/up/active: 0/0/0")
        mousePress(area, 100, 100)
        compare(label.text, "down/up/active: 1/0/1")
        mouseRelease(area, 100, 100)
        compare(label.text, "down/up/active: 1/1/0")
        var touch = touchEvent(area)
        touch.press(0, area, 50, 50).press(1, area, 150, 50).commit()
        compare(label.text, "down/up/active: 3/1/2")
        touch.release(0, area, 50, 50).release(1, area, 150, 50).commit()
        compare(label.text, "down/up/active: 3/3/0")
        mouseClick(child(page, "resetButton"))
        compare(label.text, "down/up/active: 0/0/0")
    }

    function test_idleDotsGatherInTheMiddle() {
        var page = openPage("Multitouch")
        var area = child(page, "touchArea")
        var cx = area.width / 2, cy = area.height / 2
        compare(page.offsets[0], Qt.point(cx, cy))
        compare(page.offsets[2], Qt.point(cx - 80, cy))
        compare(page.offsets[4], Qt.point(cx + 80, cy))
        page.forces = false
        page.clearCounts()
        compare(page.offsets[1], Qt.point(0, 0))
    }

    function test_physicsStep() {
        var page = openPage("Multitouch")
        var idle = { x: 0, y: 0, pressed: false }
        // No finger: two idle dots 10 pixels apart push each other away.
        var offsets = [Qt.point(100, 100), Qt.point(110, 100), Qt.point(5000, 5000), Qt.point(-5000, 5000),
                       Qt.point(5000, -5000)]
        var next = page.physicsStep([idle, idle, idle, idle, idle], offsets, 0)
        verify(next[1].x - next[0].x > 10, "pushed apart: " + (next[1].x - next[0].x))
        fuzzyCompare(next[0].y, 100, 1)
        // A finger on dot 1: its dot sits under it whatever the forces.
        next = page.physicsStep([{ x: 100, y: 100, pressed: true }, idle, idle, idle, idle], offsets, 1)
        compare(next[0], Qt.point(0, 0))
    }

    function openChooser() {
        var page = openPage("Multimedia")
        var box = child(page, "fileOpenBox")
        box.open()
        verify(box.visible)
        return box
    }

    function indexOfName(box, name) {
        var list = child(box, "fileList")
        for (var i = 0; i < list.count; ++i)
            if (list.model.get(i, "fileName") === name)
                return i
        return -1
    }

    function test_chooserAtTheRootStaysThere() {
        var box = openChooser()
        box.folder = "file:///"
        tryVerify(function() { return indexOfName(box, "..") >= 0 })
        box.evalSelection(indexOfName(box, ".."))
        compare(String(box.folder), "file:///")
        box.evalSelection(indexOfName(box, "."))
        compare(String(box.folder), "file:///")
        tryVerify(function() { return indexOfName(box, "usr") >= 0 })
        box.evalSelection(indexOfName(box, "usr"))
        compare(String(box.folder), "file:///usr")
        tryVerify(function() { return indexOfName(box, "..") >= 0 })
        box.evalSelection(indexOfName(box, ".."))
        compare(String(box.folder), "file:///")
    }

    function test_chooserLeavesAMissingFolder() {
        var box = openChooser()
        box.folder = "file:///no/such/folder"
        ignoreWarning("WARNING: Directory  'file:///no/such/folder' does NOT exists! Setting to 'file:///'")
        box.evalSelection(0)
        compare(String(box.folder), "file:///")
    }

    function test_chooserPicksAFile() {
        var box = openChooser()
        var folder = panelTest.scratchFolder()
        files.source = folder + "/clip.ogv"
        verify(files.write(new Array(2049).join("x"))) // 2048 bytes
        box.folder = "file://" + folder
        tryVerify(function() { return indexOfName(box, "clip.ogv") >= 0 })
        compare(box.sizeText(2048), "2.00 kB")
        compare(box.sizeText(1000), "0.98 kB")
        var spy = signalSpy.createObject(null, { target: box, signalName: "okClicked" })
        box.evalSelection(indexOfName(box, "clip.ogv"))
        compare(spy.count, 1)
        compare(spy.signalArguments[0][0], folder + "/clip.ogv")
        compare(box.selectedFileName, "clip.ogv")
        compare(box.selectedFilePath, folder + "/clip.ogv")
        verify(!box.visible)
        spy.destroy()
    }

    Component { id: signalSpy; SignalSpy {} }

    function test_meterValueAndNeedle() {
        var page = openPage("Analog Meters")
        compare(page.valueAt(page.maximumKnobX(832), 832), 99)
        var dial = child(page, "dial")
        dial.value = 99
        compare(dial.needleAngle, 127.4)
        dial.value = 120
        compare(dial.needleAngle, 133)
        dial.value = -10
        compare(dial.needleAngle, -130)
        tryCompare(child(dial, "needleRotation"), "angle", -130, 5000)
    }

    function test_knobDragMovesTheNeedle() {
        var page = openPage("Analog Meters")
        var knob = child(page, "knob")
        var bar = child(page, "sliderBar")
        var dial = child(page, "dial")
        mouseDrag(knob, knob.width / 2, knob.height / 2, bar.width, 0)
        compare(knob.x, page.maximumKnobX(bar.width))
        compare(dial.value, page.valueAt(knob.x, bar.width))
        verify(dial.value > 90)
    }

    function test_errorBox() {
        var page = openPage("Multimedia")
        var box = child(page, "stdDialog")
        verify(!box.visible)
        page.showError("no decoder")
        compare(box.title, "Media Player Error")
        compare(box.text, "no decoder")
        compare(box.icon, box.iconWarning)
        verify(box.visible)
        verify(child(box, "dialogOk").visible)
        verify(!child(box, "dialogCancel").visible)
        mouseClick(child(box, "dialogOk"))
        tryCompare(box, "visible", false)
    }

    function test_hardwareControlLeds() {
        var page = openPage("Hardware Control")
        var folder = panelTest.scratchFolder()
        files.source = folder + "/led1"
        compare(files.read(), "7") // opening the page writes nothing
        compare(child(page, "ledRow1").opacity, 1.0)
        compare(String(child(page, "ledDot1").color), "#008000")
        compare(String(child(page, "ledDot2").color), "#ffff00")
        // No file for LED 3: its row is dimmed and its switch cannot be used.
        compare(child(page, "ledRow3").opacity, 0.5)
        verify(!child(page, "ledSwitch3").enabled)
        compare(String(child(page, "ledDot3").color), "#d3d3d3")

        var ledSwitch = child(page, "ledSwitch1")
        mouseClick(ledSwitch)
        verify(!ledSwitch.checked)
        compare(files.read(), "0")
        compare(String(child(page, "ledDot1").color), "#d3d3d3")
        mouseClick(ledSwitch)
        compare(files.read(), "255")
        compare(String(child(page, "ledDot1").color), "#008000")
        files.source = folder + "/led2"
        compare(files.read(), "7")
    }

    function test_multimediaPlaysTheSampleVideo() {
        var video = panelTest.environment("WASHERPANEL_SAMPLE_VIDEO")
        if (video === "")
            skip("no sample video in this build")
        var page = openPage("Multimedia")
        var player = child(page, "mediaPlayer")
        compare(child(page, "sourceText").text, "Please select a file... ")
        page.chooseFile(video)
        compare(String(player.source), "file://" + video)
        compare(child(page, "sourceText").text, "file://" + video)
        tryVerify(function() { return player.duration > 4000 }, 10000)
        tryVerify(function() { return player.position > 0 }, 10000)
        player.stop()
    }
}

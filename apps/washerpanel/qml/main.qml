import QtQuick 2.9
import QtQml.Models 2.2
import QtQuick.Window 2.0
import halvorn.ns.qt.launcher 1.0
import halvorn.ns.qt.networkdata 1.0
import "content"

Window {
    id: root
    objectName: "root"

    property real itemAngle: 55
    property real itemSize: 0.4 * width
    // Carousel position i shows entry model_index_map[i] of the page list.
    property var model_index_map: []

    // A fixed size: the two-dimensional renderer on the frame buffer needs it.
    width: 800
    height: 480
    visible: true
    color: "grey"

    function selectItem(position) {
        var entry = page_model.get(model_index_map[position])
        client_area.clientUrl = entry.source
        client_area.title = entry.name
        root.color = "white"
        carousel.visible = false
    }

    function selectCurrentItem() {
        selectItem(carousel.currentIndex)
    }

    function exitCurrentItem() {
        client_area.clientUrl = ""
        root.color = "grey"
        carousel.visible = true
        carousel.forceActiveFocus()
        // Ends any playback that the speech synthesis page started.
        qprocess.call_system("killall aplay 2> /dev/null")
    }

    // The configured group: the page list's entries whose name is enabled,
    // in page-list order; names that match no entry are ignored.
    function buildConfiguredPages() {
        var map = []
        for (var i = 0; i < page_model.count; ++i) {
            var name = page_model.get(i).name
            for (var j = 0; j < enabledPages.length; ++j) {
                if (enabledPages[j] === name) {
                    visual_model.items.addGroups(i, 1, "configuredPages")
                    map.push(i)
                    break
                }
            }
        }
        model_index_map = map
        if (map.length > 0)
            selectItem(0)
    }

    Component.onCompleted: {
        showFullScreen()
        // On some platforms the first frame stays empty otherwise.
        update()
    }

    Launcher { id: qprocess }
    IconFonts { id: icons }
    NetworkData { id: networkdata }

    PageList { id: page_model }

    DelegateModel {
        id: visual_model
        model: page_model
        groups: [ DelegateModelGroup { name: "configuredPages" } ]
        filterOnGroup: "configuredPages"
        delegate: CarouselTile {
            itemSize: root.itemSize
            tileHeight: root.height / 2
            expensive: doExpensiveDrawOperations
            onClicked: root.selectCurrentItem()
        }
        Component.onCompleted: root.buildConfiguredPages()
    }

    Rectangle {
        id: background_gradient
        objectName: "backgroundGradient"
        anchors.fill: parent
        visible: doExpensiveDrawOperations && carousel.visible
        gradient: Gradient {
            GradientStop { position: 0.0; color: "black" }
            GradientStop { position: 1.0; color: "grey" }
        }
    }

    PathView {
        id: carousel
        objectName: "carousel"
        anchors.fill: parent
        model: visual_model
        focus: true
        preferredHighlightBegin: 0.5
        preferredHighlightEnd: 0.5
        highlightRangeMode: PathView.StrictlyEnforceRange
        snapMode: PathView.SnapToItem

        Keys.onLeftPressed: decrementCurrentIndex()
        Keys.onRightPressed: incrementCurrentIndex()
        Keys.onReturnPressed: root.selectCurrentItem()
        Keys.onEscapePressed: root.exitCurrentItem()

        path: CarouselPath {
            viewWidth: root.width
            viewHeight: root.height
            itemSize: root.itemSize
            itemAngle: root.itemAngle
        }
    }

    Item {
        id: client_area
        objectName: "clientArea"

        property url clientUrl: ""
        property string title: ""

        anchors.fill: parent
        visible: clientUrl.toString() !== ""
        clip: true

        // Nothing reaches the hidden carousel while a page is shown.
        MouseArea {
            anchors.fill: parent
            onPressed: mouse.accepted = true
        }

        Loader {
            id: page_loader
            objectName: "pageLoader"
            anchors.fill: parent
            asynchronous: true
            focus: true
            source: client_area.clientUrl
            Keys.onEscapePressed: root.exitCurrentItem()
        }

        PageLoadError {
            objectName: "pageLoadError"
            anchors.fill: parent
            visible: page_loader.status === Loader.Error
        }
    }

    Image {
        id: spinner
        objectName: "spinner"
        anchors.centerIn: parent
        source: "qrc:/images/icon_loading.png"
        visible: page_loader.status === Loader.Loading
        RotationAnimation on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: spinner.visible
        }
    }
}

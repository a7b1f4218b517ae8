import QtQuick 2.9
import QtQuick.VirtualKeyboard 2.1

// Keeps the text cursor of the focused field visible above the on-screen
// keyboard: scrolls the field's nearest enclosing flickable and the next one out.
Item {
    id: scroller

    property var innerFlickable
    property var outerFlickable
    property var inputItem: InputContext.priv.inputItem

    onInputItemChanged: {
        innerFlickable = null
        outerFlickable = null
        if (inputItem !== null) {
            var parentItem = inputItem.parent
            while (parentItem) {
                if (parentItem.maximumFlickVelocity) {
                    if (innerFlickable) {
                        outerFlickable = parentItem
                        break
                    } else {
                        innerFlickable = parentItem
                    }
                }
                parentItem = parentItem.parent
            }
            delayedLoading.restart()
        }
    }

    function ensureVisible(flickable) {
        if (Qt.inputMethod.visible && inputItem && flickable && flickable.visible && flickable.interactive) {
            var verticallyFlickable = (flickable.flickableDirection === Flickable.HorizontalAndVerticalFlick
                                       || flickable.flickableDirection === Flickable.VerticalFlick
                                       || (flickable.flickableDirection === Flickable.AutoFlickDirection
                                           && flickable.contentHeight > flickable.height))
            var horizontallyFlickable = (flickable.flickableDirection === Flickable.HorizontalAndVerticalFlick
                                         || flickable.flickableDirection === Flickable.HorizontalFlick
                                         || (flickable.flickableDirection === Flickable.AutoFlickDirection
                                             && flickable.contentWidth > flickable.width))
            if ((!verticallyFlickable && !horizontallyFlickable) || !inputItem.hasOwnProperty("cursorRectangle"))
                return
            var cursorRectangle = flickable.contentItem.mapFromItem(inputItem, inputItem.cursorRectangle.x,
                                                                    inputItem.cursorRectangle.y)
            var oldContentY = flickable.contentY
            if (verticallyFlickable) {
                var scrollMarginVertical = (flickable && flickable.scrollMarginVertical)
                        ? flickable.scrollMarginVertical : 10
                if (flickable.contentY >= cursorRectangle.y - scrollMarginVertical)
                    flickable.contentY = Math.max(0, cursorRectangle.y - scrollMarginVertical)
                else if (flickable.contentY + flickable.height
                         <= cursorRectangle.y + inputItem.cursorRectangle.height + scrollMarginVertical)
                    flickable.contentY = Math.min(flickable.contentHeight - flickable.height,
                                                  cursorRectangle.y + inputItem.cursorRectangle.height
                                                  - flickable.height + scrollMarginVertical)
            }
            if (horizontallyFlickable) {
                var scrollMarginHorizontal = (flickable && flickable.scrollMarginHorizontal)
                        ? flickable.scrollMarginHorizontal : 10
                if (flickable.contentX >= cursorRectangle.x - scrollMarginHorizontal)
                    flickable.contentX = Math.max(0, cursorRectangle.x - scrollMarginHorizontal)
                else if (flickable.contentX + flickable.width
                         <= cursorRectangle.x + inputItem.cursorRectangle.width + scrollMarginHorizontal)
                    flickable.contentX = Math.min(flickable.contentWidth - flickable.width,
                                                  cursorRectangle.x + inputItem.cursorRectangle.width
                                                  - flickable.width + scrollMarginHorizontal)
            }
        }
    }

    Timer {
        id: delayedLoading
        interval: 10
        onTriggered: {
            scroller.ensureVisible(scroller.innerFlickable)
            scroller.ensureVisible(scroller.outerFlickable)
        }
    }

    Connections {
        ignoreUnknownSignals: true
        target: Qt.inputMethod
        function onKeyboardRectangleChanged() { delayedLoading.restart() }
    }

    Connections {
        ignoreUnknownSignals: true
        target: scroller.inputItem
        enabled: scroller.inputItem && !Qt.inputMethod.animating
        function onCursorRectangleChanged() { delayedLoading.restart() }
    }
}

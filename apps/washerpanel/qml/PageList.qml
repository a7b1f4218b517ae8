import QtQuick 2.9

// Every page the carousel can offer, in carousel order: its name, its icon
// (a Font Awesome code point) and its source, relative to main.qml.
ListModel {
    ListElement { name: "Washer"; icon: "\uf130"; source: "content/PageWashingMachine_US.qml" }
    ListElement { name: "Waschmaschine"; icon: "\uf130"; source: "content/PageWashingMachine_DE.qml" }
    ListElement { name: "Washing Machine"; icon: "\uf130"; source: "content/PageWashingMachine_EN.qml" }
    ListElement { name: "Lave-linge"; icon: "\uf130"; source: "content/PageWashingMachine_FR.qml" }
    // The longer Macedonian name does not fit a tile.
    ListElement { name: "Перење"; icon: "\uf130"; source: "content/PageWashingMachine_MK.qml" }
    ListElement { name: "洗衣机"; icon: "\uf130"; source: "content/PageWashingMachine_ZH.qml" }
    ListElement { name: "To-Do-Liste"; icon: "\uf130"; source: "content/PageToDoList_DE.qml" }
    ListElement { name: "To-Do List"; icon: "\uf130"; source: "content/PageToDoList_EN.qml" }
    ListElement { name: "Speech Synthesis"; icon: "\uf028"; source: "content/PageTtsDemo.qml" }
    ListElement { name: "Multitouch"; icon: "\uf0a6"; source: "content/PageMultitouch.qml" }
    ListElement { name: "Virtual Keyboard"; icon: "\uf11c"; source: "qrc:/content/PageVirtualKeyboard.qml" }
    ListElement { name: "Hardware Control"; icon: "\uf085"; source: "qrc:/content/PageGpio.qml" }
    ListElement { name: "Multimedia"; icon: "\uf16a"; source: "content/PageMultimedia.qml" }
    ListElement { name: "Audio Analyzer"; icon: "\uf130"; source: "content/PageAudioAnalyzer.qml" }
    ListElement { name: "Image Viewer"; icon: "\uf03e"; source: "content/PageImageViewer.qml" }
    ListElement { name: "Analog Meters"; icon: "\uf0e4"; source: "content/PageAnalogMeters.qml" }
}

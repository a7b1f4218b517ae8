import QtQuick 2.9

// The washing machine in this page's language; the design is WashingMachinePage.qml.
WashingMachinePage {
    heading: "Еј Тедо..."
    ownService: "mkm"
    stoppedServices: ["enu", "eng", "frf", "ged", "mnc"]
    programmes: ["памук", "деликатни", "волна", "плакнење", "центрифугирање"]
    programmeLetters: 13
    temperatureLetters: 2
    extras: ["без", "брзо", "претп.", "плакнење+"]
    extraLetters: 6
}

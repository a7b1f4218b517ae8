import QtQuick 2.9

// The washing machine in this page's language; the design is WashingMachinePage.qml.
WashingMachinePage {
    heading: "Allô lave-linge..."
    ownService: "frf"
    stoppedServices: ["enu", "eng", "ged", "mkm", "mnc"]
    programmes: ["coton / divers", "délicat", "laine / à main", "rinçage", "essorage"]
    programmeLetters: 10
    extras: ["aucun", "rapide", "prélavage", "rinçage extra"]
    extraLetters: 8
}

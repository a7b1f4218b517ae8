import QtQuick 2.9

// The washing machine in this page's language; the design is WashingMachinePage.qml.
WashingMachinePage {
    heading: "Hallo Waschmaschine..."
    ownService: "ged"
    stoppedServices: ["enu", "eng", "frf", "mkm", "mnc"]
    programmes: ["Koch / Bunt", "Feinwäsche", "Wolle / Hand", "Spülen", "Schleudern"]
    programmeLetters: 10
    extras: ["keine", "Kurzwäsche", "Vorwäsche", "Extra Spülen"]
    extraLetters: 8
}
